# The replay harness and the tests that drive the real game through it.
add_library(replay SHARED harness/replay.cpp)
target_link_libraries(replay PRIVATE PkgConfig::ALLEGRO ${CMAKE_DL_LIBS})
# The harness is test equipment: never built with the game's sanitizers.
target_compile_options(replay PRIVATE -fno-sanitize=all)
target_link_options(replay PRIVATE -fno-sanitize=all)

# mower_game_test(NAME file.py [LABELS ...]): a Python test of the real game.
function(mower_game_test name file)
  if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${file})
    message(FATAL_ERROR "${name}: no ${file}")
  endif()
  add_test(NAME ${name} COMMAND ${MOWER_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/${file})
  set_tests_properties(${name} PROPERTIES
    LABELS "${ARGN}"
    ENVIRONMENT "MOWER_BIN=$<TARGET_FILE:mower>;MOWER_HARNESS=$<TARGET_FILE:replay>;MOWER_ASSETS=${PROJECT_SOURCE_DIR}/assets;MOWER_PRELOAD_FIRST=${MOWER_PRELOAD_FIRST};${MOWER_PYTHONPATH}")
endfunction()

mower_game_test(game.startup game/test_startup.py quick dh_auto_test)
mower_game_test(game.loop game/test_loop.py quick dh_auto_test)
mower_game_test(game.lawn game/test_lawn.py quick dh_auto_test)
mower_game_test(game.mower game/test_mower.py quick dh_auto_test)
mower_game_test(game.victory game/test_victory.py quick dh_auto_test)
mower_game_test(game.failures game/test_failures.py quick dh_auto_test)
mower_game_test(game.real_keyboard game/test_real_keyboard.py realtime)
mower_game_test(game.endings game/test_endings.py realtime)
# Load two cores themselves, so they run with the tests that want the machine alone.
mower_game_test(harness.keys_under_load harness/test_keys_under_load.py load)
# (about a minute and a half: 200 starts)
mower_game_test(game.starts_under_load game/test_starts_under_load.py load)
