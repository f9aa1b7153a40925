# The Windows program, cross built by windows/build.sh and run under Wine.
# windows.build makes the exe and the zip in its own folder of this build;
# windows.wine makes a Wine prefix there. The Wine tests share that prefix
# (one wineserver), so they take turns.
set(MOWER_WIN_BUILD ${CMAKE_BINARY_DIR}/windows)
set(MOWER_WIN_PREFIX ${MOWER_WIN_BUILD}/wineprefix)
set(MOWER_WIN_TESTS ${CMAKE_SOURCE_DIR}/tests/windows)

add_test(NAME windows.build
  COMMAND bash ${CMAKE_SOURCE_DIR}/windows/build.sh ${MOWER_WIN_BUILD})
set_tests_properties(windows.build PROPERTIES
  FIXTURES_SETUP windows_build TIMEOUT 3600 RESOURCE_LOCK apt)

# The tests are unittests like the other groups'; they find the build's
# folder and the prefix through the environment (mowertest.wine reads it).
set(MOWER_WIN_ENV "MOWER_WIN_BUILD=${MOWER_WIN_BUILD};MOWER_WIN_PREFIX=${MOWER_WIN_PREFIX};${MOWER_PYTHONPATH}")

# The build takes only the Allegro tarball and patches windows/SHA256SUMS pins.
add_test(NAME windows.pinned_sources COMMAND ${MOWER_PYTHON} ${MOWER_WIN_TESTS}/test_pinned_sources.py)
set_tests_properties(windows.pinned_sources PROPERTIES ENVIRONMENT "${MOWER_PYTHONPATH}")

# Makes the prefix (a fixture, not a test of the game).
add_test(NAME windows.wine COMMAND ${MOWER_PYTHON} ${MOWER_WIN_TESTS}/wine_prefix.py)
set_tests_properties(windows.wine PROPERTIES
  FIXTURES_SETUP windows_wine TIMEOUT 1800 RESOURCE_LOCK "apt;windows_wine"
  ENVIRONMENT "${MOWER_WIN_ENV}")

# (patches.dat of this build: the zip's must be the same; the icons of this
# build: the program's must be the same picture)
add_test(NAME windows.package COMMAND ${MOWER_PYTHON} ${MOWER_WIN_TESTS}/test_package.py)
set_tests_properties(windows.package PROPERTIES
  FIXTURES_REQUIRED windows_build TIMEOUT 120
  ENVIRONMENT "${MOWER_WIN_ENV};MOWER_LINUX_PATCHES=${CMAKE_BINARY_DIR}/patches.dat;MOWER_LINUX_ICONS=${MOWER_ICON_DIR};MOWER_VERSION=${PROJECT_VERSION}")

foreach(name game missing_asset highmem)
  add_test(NAME windows.${name} COMMAND ${MOWER_PYTHON} ${MOWER_WIN_TESTS}/test_${name}.py)
  set_tests_properties(windows.${name} PROPERTIES
    FIXTURES_REQUIRED "windows_build;windows_wine" RESOURCE_LOCK windows_wine TIMEOUT 1200
    ENVIRONMENT "${MOWER_WIN_ENV}")
endforeach()
# It drives the mower by the real 90 Hz clock: best run on a quiet machine.
set_tests_properties(windows.game PROPERTIES LABELS realtime)

# The sound, captured through a clocked ALSA sink while the lawn is mowed
# three times by held keys (with patches.dat, with a tune of a player's
# own, and without patches.dat): about 4 minutes of
# real time, and like the game test best on a quiet machine. It measures
# the sound with the Linux sound test's tools (mowertest.sound).
add_test(NAME windows.sound COMMAND ${MOWER_PYTHON} ${MOWER_WIN_TESTS}/test_sound.py)
set_tests_properties(windows.sound PROPERTIES
  FIXTURES_REQUIRED "windows_build;windows_wine" RESOURCE_LOCK windows_wine TIMEOUT 900
  LABELS realtime
  ENVIRONMENT "${MOWER_WIN_ENV};MOWER_ASSETS=${CMAKE_SOURCE_DIR}/assets")
