# The scripts below scripts/ that a maintainer runs: the one that runs
# anything, the test command first, in a fresh Debian system of any release
# (scripts/on-debian.sh: about a minute), and the one that removes what
# builds and killed runs leave (scripts/clean.sh, tried in such a system).
foreach(name on_debian clean)
  add_test(NAME scripts.${name} COMMAND ${MOWER_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/scripts/test_${name}.py)
  set_tests_properties(scripts.${name} PROPERTIES
    ENVIRONMENT "MOWER_SOURCE=${PROJECT_SOURCE_DIR};${MOWER_PYTHONPATH}" TIMEOUT 1800)
endforeach()
