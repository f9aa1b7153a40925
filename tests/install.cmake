# The Debian packages: install.package makes the source package and the
# .deb in package/ of this build, from a copy of the tracked files
# (packaging/debian-build.sh, as a release does); the others check them:
# what the .deb holds (install.deb), the source package (install.source),
# lintian's verdict (install.lintian), a second build somewhere else giving
# the same bytes (install.reproducible), the hardening of the programs
# (install.hardening), and the package installed into this machine, played
# and removed again (install.play: dpkg, one at a time, and never beside an
# apt-get of another test).
set(MOWER_DEB_DIR ${CMAKE_BINARY_DIR}/package)
set(MOWER_INSTALL_ENV
  "MOWER_DEB_DIR=${MOWER_DEB_DIR};MOWER_VERSION=${PROJECT_VERSION};MOWER_APP_ID=${MOWER_APP_ID}"
  "MOWER_RELEASE_DATE=${MOWER_RELEASE_DATE};MOWER_HOMEPAGE=${MOWER_HOMEPAGE}"
  "MOWER_BIN=$<TARGET_FILE:mower>;MOWER_PATCHES=${CMAKE_BINARY_DIR}/patches.dat"
  "MOWER_TOOLS=$<TARGET_FILE:make_assets>:$<TARGET_FILE:make_icons>:$<TARGET_FILE:patch_index>"
  "MOWER_ASSETS=${PROJECT_SOURCE_DIR}/assets;MOWER_SOURCE=${PROJECT_SOURCE_DIR}"
  "${MOWER_PYTHONPATH}")

add_test(NAME install.package
  COMMAND sh ${PROJECT_SOURCE_DIR}/packaging/debian-build.sh ${MOWER_DEB_DIR})
set_tests_properties(install.package PROPERTIES FIXTURES_SETUP deb TIMEOUT 600)

foreach(name deb source lintian hardening)
  add_test(NAME install.${name} COMMAND ${MOWER_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/install/test_${name}.py)
  set_tests_properties(install.${name} PROPERTIES
    FIXTURES_REQUIRED deb ENVIRONMENT "${MOWER_INSTALL_ENV}" TIMEOUT 300)
endforeach()

add_test(NAME install.reproducible COMMAND ${MOWER_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/install/test_reproducible.py)
set_tests_properties(install.reproducible PROPERTIES
  FIXTURES_REQUIRED deb ENVIRONMENT "${MOWER_INSTALL_ENV}" TIMEOUT 900)

add_test(NAME install.play COMMAND ${MOWER_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/install/test_play.py)
set_tests_properties(install.play PROPERTIES
  FIXTURES_REQUIRED deb ENVIRONMENT "${MOWER_INSTALL_ENV}" RESOURCE_LOCK apt TIMEOUT 180)
