# The real game on Wayland desktops, headless, through Xwayland: GNOME's
# compositor as it comes and with its settings for Xwayland's grabs, sway,
# and weston and KWin each inside an X server of its own. Keys and clicks
# go through the compositor, by the real clock. A run that skipped a check
# (what a desktop's version is known to get wrong) and failed none ends with
# 77, a skip to ctest; its output ends with what was skipped, and why.
function(mower_desktop_test name)
  add_test(NAME desktop.${name}
    COMMAND ${MOWER_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/desktop/test_wayland.py ${ARGN})
  set_tests_properties(desktop.${name} PROPERTIES
    LABELS realtime TIMEOUT 300 SKIP_RETURN_CODE 77
    ENVIRONMENT "MOWER_SOURCE=${PROJECT_SOURCE_DIR};MOWER_BIN=$<TARGET_FILE:mower>;MOWER_HARNESS=$<TARGET_FILE:replay>;MOWER_ASSETS=${PROJECT_SOURCE_DIR}/assets;MOWER_PRELOAD_FIRST=${MOWER_PRELOAD_FIRST};${MOWER_PYTHONPATH}")
endfunction()

mower_desktop_test(gnome TheDocumentsGiveTheSettings GnomeDefault GnomeWithGrabs
  GnomeWithAnotherXProgram)
mower_desktop_test(sway SwayDesktop)
mower_desktop_test(weston WestonDesktop)
mower_desktop_test(kwin KWinDesktop)
