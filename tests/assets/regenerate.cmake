# Runs the asset generator into a fresh folder and compares every file it
# makes byte for byte with the committed one of the same name.
file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}")
execute_process(COMMAND "${GENERATOR}" "${OUT}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the generator failed: ${result}")
endif()
file(GLOB made RELATIVE "${OUT}" "${OUT}/*")
if(NOT made)
  message(FATAL_ERROR "the generator made no file")
endif()
set(differ "")
foreach(name ${made})
  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${OUT}/${name}" "${ASSETS}/${name}"
                  RESULT_VARIABLE same)
  if(NOT same EQUAL 0)
    list(APPEND differ "${name}")
  endif()
endforeach()
if(differ)
  message(FATAL_ERROR "committed assets that are not what tools/make_assets makes: ${differ} "
          "(a file made another way goes with a change to the generator: tools/README.md)")
endif()
