# The Debian package: install.package makes it with cpack in package/ of
# this build; install.deb checks what is inside; install.play installs it
# into this machine, plays it and removes it again (dpkg: one at a time,
# and never beside an apt-get of another test).
set(MOWER_DEB_DIR ${CMAKE_BINARY_DIR}/package)
set(MOWER_INSTALL_ENV
  "MOWER_DEB_DIR=${MOWER_DEB_DIR};MOWER_VERSION=${PROJECT_VERSION};MOWER_APP_ID=${MOWER_APP_ID}"
  "MOWER_BIN=$<TARGET_FILE:mower>;MOWER_PATCHES=${CMAKE_BINARY_DIR}/patches.dat"
  "MOWER_ASSETS=${PROJECT_SOURCE_DIR}/assets;MOWER_SOURCE=${PROJECT_SOURCE_DIR}"
  "PYTHONPATH=${CMAKE_CURRENT_SOURCE_DIR}/harness")

add_test(NAME install.package
  COMMAND ${CMAKE_CPACK_COMMAND} -G DEB --config ${CMAKE_BINARY_DIR}/CPackConfig.cmake -B ${MOWER_DEB_DIR})
set_tests_properties(install.package PROPERTIES FIXTURES_SETUP deb TIMEOUT 300)

add_test(NAME install.deb COMMAND ${MOWER_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/install/test_deb.py)
set_tests_properties(install.deb PROPERTIES
  FIXTURES_REQUIRED deb ENVIRONMENT "${MOWER_INSTALL_ENV}" TIMEOUT 120)

add_test(NAME install.play COMMAND ${MOWER_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/install/test_play.py)
set_tests_properties(install.play PROPERTIES
  FIXTURES_REQUIRED deb ENVIRONMENT "${MOWER_INSTALL_ENV}" RESOURCE_LOCK apt TIMEOUT 180)
