# The arm64 package, for Raspberry Pi-class machines. arm64.package cross
# builds it into package-arm64/ of this build (packaging/debian-build.sh -a
# arm64; the first time on a machine it also makes the Debian system it is
# built in, about a minute). arm64.deb compares it with the amd64 package of
# package.build; arm64.smoke plays its program under qemu beside this
# build's.
set(MOWER_ARM64_DIR ${CMAKE_BINARY_DIR}/package-arm64)

add_test(NAME arm64.package
  COMMAND sh ${PROJECT_SOURCE_DIR}/packaging/debian-build.sh -a arm64 ${MOWER_ARM64_DIR})
set_tests_properties(arm64.package PROPERTIES FIXTURES_SETUP deb_arm64 TIMEOUT 1800)

set(MOWER_ARM64_ENV
  "MOWER_ARM64_DIR=${MOWER_ARM64_DIR};MOWER_DEB_DIR=${MOWER_DEB_DIR};MOWER_VERSION=${PROJECT_VERSION}"
  "MOWER_SOURCE=${PROJECT_SOURCE_DIR};MOWER_ASSETS=${PROJECT_SOURCE_DIR}/assets"
  "${MOWER_PYTHONPATH}")

add_test(NAME arm64.deb COMMAND ${MOWER_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/arm64/test_deb.py)
set_tests_properties(arm64.deb PROPERTIES
  FIXTURES_REQUIRED "deb;deb_arm64" ENVIRONMENT "${MOWER_ARM64_ENV}" TIMEOUT 300)

# Both programs by the real clock and the X keyboard: with the tests that
# want the machine to themselves. (The test command runs those without
# their fixtures: the arm64 package is the one made before. The amd64
# program is this build's.)
add_test(NAME arm64.smoke COMMAND ${MOWER_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/arm64/test_smoke.py)
set_tests_properties(arm64.smoke PROPERTIES
  FIXTURES_REQUIRED deb_arm64 ENVIRONMENT "${MOWER_ARM64_ENV};MOWER_BIN=$<TARGET_FILE:mower>"
  TIMEOUT 600 LABELS realtime)
