# The command that runs anything, the test command first, in a fresh Debian
# system of any release (scripts/on-debian.sh): about a minute.
add_test(NAME debian.on_debian COMMAND ${MOWER_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/debian/test_on_debian.py)
set_tests_properties(debian.on_debian PROPERTIES
  ENVIRONMENT "MOWER_SOURCE=${PROJECT_SOURCE_DIR}" TIMEOUT 1800)
