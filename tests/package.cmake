# The Debian packages: package.build makes the source package and the
# .deb in package/ of this build, from a copy of the tracked files
# (packaging/debian-build.sh, as a release does); the others check them:
# what the .deb holds (package.deb), the source package (package.source),
# lintian's verdict (package.lintian), a second build somewhere else giving
# the same bytes (package.reproducible), the hardening of the programs
# (package.hardening), the packaged game's window under a window manager,
# its icon and its class against the menu entry's (package.window); and,
# each in a fresh Debian system of this machine's release, never in this
# machine's own dpkg: the package installed with apt-get as a player does,
# played, and purged to nothing (package.play), and the package's own
# tests run by autopkgtest (package.autopkgtest).
set(MOWER_DEB_DIR ${CMAKE_BINARY_DIR}/package)
set(MOWER_PACKAGE_ENV
  "MOWER_DEB_DIR=${MOWER_DEB_DIR};MOWER_VERSION=${PROJECT_VERSION};MOWER_APP_ID=${MOWER_APP_ID}"
  "MOWER_RELEASE_DATE=${MOWER_RELEASE_DATE};MOWER_HOMEPAGE=${MOWER_HOMEPAGE}"
  "MOWER_BIN=$<TARGET_FILE:mower>;MOWER_PATCH_SET=${MOWER_PATCH_SET}"
  "MOWER_TOOLS=$<TARGET_FILE:make_assets>:$<TARGET_FILE:make_icons>:$<TARGET_FILE:patch_index>"
  "MOWER_ASSETS=${PROJECT_SOURCE_DIR}/assets;MOWER_SOURCE=${PROJECT_SOURCE_DIR}"
  "${MOWER_PYTHONPATH}")

add_test(NAME package.build
  COMMAND sh ${PROJECT_SOURCE_DIR}/packaging/debian-build.sh ${MOWER_DEB_DIR})
set_tests_properties(package.build PROPERTIES FIXTURES_SETUP deb TIMEOUT 600)

foreach(name deb source lintian hardening window)
  add_test(NAME package.${name} COMMAND ${MOWER_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/package/test_${name}.py)
  set_tests_properties(package.${name} PROPERTIES
    FIXTURES_REQUIRED deb ENVIRONMENT "${MOWER_PACKAGE_ENV}" TIMEOUT 300)
endforeach()

# (it asks this build which tests the package's build runs)
add_test(NAME package.reproducible COMMAND ${MOWER_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/package/test_reproducible.py)
set_tests_properties(package.reproducible PROPERTIES
  FIXTURES_REQUIRED deb ENVIRONMENT "${MOWER_PACKAGE_ENV};MOWER_BUILD=${CMAKE_BINARY_DIR}" TIMEOUT 900)

# Each in a fresh Debian system of this machine's release (scripts/on-debian.sh).
foreach(name play autopkgtest)
  add_test(NAME package.${name} COMMAND ${MOWER_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/package/test_${name}.py)
  set_tests_properties(package.${name} PROPERTIES
    FIXTURES_REQUIRED deb ENVIRONMENT "${MOWER_PACKAGE_ENV}" TIMEOUT 1800)
endforeach()
