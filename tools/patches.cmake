# Builds patches.dat, the DIGMID patch set holding just the instruments
# the victory tune plays, from Debian's freepats. Run as a script:
#   cmake [-DEMULATOR=...] -DPATCH_INDEX=... -DPAT2DAT=... -DFREEPATS_CFG=...
#         -DTUNE=... -DSTAGE=... -DOUTPUT=... -P patches.cmake
# EMULATOR, in a cross build, runs both programs (they are the target's).

file(REMOVE_RECURSE "${STAGE}")
execute_process(
  COMMAND ${EMULATOR} "${PATCH_INDEX}" "${TUNE}" "${FREEPATS_CFG}" "${STAGE}"
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cannot find the tune's instruments in ${FREEPATS_CFG}")
endif()

# pat2dat warns about every General MIDI sound the index lacks; the index
# lists only what the tune needs, so that chatter goes to a log.
file(REMOVE "${OUTPUT}")
execute_process(
  COMMAND ${EMULATOR} "${PAT2DAT}" -8 -c -o "${OUTPUT}" default.cfg
  WORKING_DIRECTORY "${STAGE}"
  RESULT_VARIABLE result
  OUTPUT_FILE pat2dat.log
  ERROR_FILE pat2dat.log)
if(NOT result EQUAL 0 OR NOT EXISTS "${OUTPUT}")
  file(READ "${STAGE}/pat2dat.log" log)
  message(FATAL_ERROR "pat2dat failed:\n${log}")
endif()
