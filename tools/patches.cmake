# Builds patches.dat, the DIGMID patch set holding every General MIDI
# instrument of Debian's freepats (the programs it lacks as the nearest of
# their family), for the builds that carry the instruments with the game
# (build/, the Windows zip). Run as a script:
#   cmake -DPATCH_INDEX=... -DPAT2DAT=... -DFREEPATS_CFG=... -DSTAGE=...
#         -DOUTPUT=... -P patches.cmake

file(REMOVE_RECURSE "${STAGE}")
execute_process(
  COMMAND "${PATCH_INDEX}" pack "${FREEPATS_CFG}" "${STAGE}"
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cannot index the instruments of ${FREEPATS_CFG}")
endif()

# pat2dat packs what everything.mid asks for, each patch once, with the
# samples cut to 8 bits, and not compressed: DIGMID reads the few a tune
# plays as it starts (and the piano, which it always loads, 1.3 MB) within
# the won frame only if it need not unpack them, and the zip's deflate
# makes less of the plain patches than pat2dat's own compression does.
file(REMOVE "${OUTPUT}")
execute_process(
  COMMAND "${PAT2DAT}" -8 -o "${OUTPUT}" default.cfg everything.mid
  WORKING_DIRECTORY "${STAGE}"
  RESULT_VARIABLE result
  OUTPUT_FILE pat2dat.log
  ERROR_FILE pat2dat.log)
file(READ "${STAGE}/pat2dat.log" log)
if(NOT result EQUAL 0 OR NOT EXISTS "${OUTPUT}" OR log MATCHES "Warning: can't find instrument")
  message(FATAL_ERROR "pat2dat failed:\n${log}")
endif()
