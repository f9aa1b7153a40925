# Bad asset files: the check before loading, the fuzzing target, the
# regression corpus, and the game on long runs.
add_executable(load_asset robustness/load_asset.cpp)
target_link_libraries(load_asset PRIVATE PkgConfig::ALLEGRO)
# The fuzzing target always runs under the address and undefined-behaviour
# sanitizers (unless the whole build has the thread sanitizer instead).
if(NOT MOWER_SANITIZE MATCHES thread)
  target_compile_options(load_asset PRIVATE -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(load_asset PRIVATE -fsanitize=address,undefined)
endif()

mower_game_test(robustness.bad_assets robustness/test_bad_assets.py quick dh_auto_test)
# A short fuzzing run with a fixed seed; longer campaigns run by hand
# (see fuzz.py's header).
add_test(NAME robustness.fuzz_short
         COMMAND ${MOWER_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/robustness/fuzz.py
                 $<TARGET_FILE:load_asset> ${PROJECT_SOURCE_DIR}/assets
                 --seeds ${CMAKE_CURRENT_SOURCE_DIR}/robustness/pictures --count 500 --seed 10)
set_tests_properties(robustness.fuzz_short PROPERTIES ENVIRONMENT "${MOWER_PYTHONPATH}" LABELS quick)
# (slow: a million ticks, scripted, about half a minute)
mower_game_test(robustness.long_runs robustness/test_long_runs.py slow quick)
# Only a thread-sanitizer build has something to show here (test.sh makes one).
if(MOWER_SANITIZE MATCHES thread)
  mower_game_test(robustness.threads robustness/test_threads.py realtime)
endif()
# Files saved by common programs: the library's loader alone and the game agree.
mower_game_test(robustness.common_tools robustness/test_common_tools.py quick)
set_property(TEST robustness.common_tools APPEND PROPERTY ENVIRONMENT "MOWER_LOAD_ASSET=$<TARGET_FILE:load_asset>")
