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
# The coverage-guided fuzzing targets, one a kind of file, built with clang
# and its libFuzzer, with the address and undefined-behaviour sanitizers of
# their own (so not in a sanitizer build of the game). Each uses one of the
# game's checks and leaves the other two. A short fixed run of each is in the
# quick tier; campaigns run by hand (coverage_fuzz.py's header, the README).
if(NOT MOWER_SANITIZE)
  find_program(MOWER_CLANGXX clang++)
  foreach(kind bmp wav mid)
    if(MOWER_CLANGXX)
      add_custom_command(OUTPUT fuzz_${kind}
        COMMAND ${MOWER_CLANGXX} -std=c++17 -g -O1 -Wall -Wextra -Wno-unused-function
                -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
                ${ALLEGRO_CFLAGS} ${CMAKE_CURRENT_SOURCE_DIR}/robustness/fuzz_${kind}.cpp ${ALLEGRO_LDFLAGS}
                -o fuzz_${kind}
        DEPENDS robustness/fuzz_${kind}.cpp robustness/fuzz_game.h ${PROJECT_SOURCE_DIR}/src/AssetFile.h
                ${PROJECT_SOURCE_DIR}/src/AssetFormats.h ${PROJECT_SOURCE_DIR}/src/Player.h
                ${PROJECT_SOURCE_DIR}/src/Tile.h
        COMMAND_EXPAND_LISTS VERBATIM)
      add_custom_target(fuzzing_target_${kind} ALL DEPENDS fuzz_${kind})
      add_test(NAME robustness.fuzz_${kind}
               COMMAND ${MOWER_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/robustness/coverage_fuzz.py
                       ${CMAKE_CURRENT_BINARY_DIR} --kinds ${kind} --runs 5000 --seed 1)
    else()
      add_test(NAME robustness.fuzz_${kind}
               COMMAND sh -c "echo 'no clang++ here: scripts/setup.sh test installs clang and its libFuzzer'; exit 1")
    endif()
    set_tests_properties(robustness.fuzz_${kind} PROPERTIES ENVIRONMENT "${MOWER_PYTHONPATH}" LABELS quick)
  endforeach()
  # The campaign docs/maintaining.md gives, for a few seconds: Debian's
  # source of the library fetched and built with the sanitizers, the first
  # time (about a minute).
  add_test(NAME robustness.fuzz_campaign
           COMMAND ${MOWER_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/robustness/test_fuzz_campaign.py)
  set_tests_properties(robustness.fuzz_campaign PROPERTIES
                       ENVIRONMENT "MOWER_FUZZ_TARGETS=${CMAKE_CURRENT_BINARY_DIR};${MOWER_PYTHONPATH}")
endif()
# (a million ticks, scripted: the quick tier's longest)
mower_game_test(robustness.long_runs robustness/test_long_runs.py quick)
# Only a thread-sanitizer build has something to show here (test.sh makes one).
if(MOWER_SANITIZE MATCHES thread)
  mower_game_test(robustness.threads robustness/test_threads.py realtime)
endif()
# Files saved by common programs: the library's loader alone and the game agree.
mower_game_test(robustness.common_tools robustness/test_common_tools.py quick)
set_property(TEST robustness.common_tools APPEND PROPERTY ENVIRONMENT "MOWER_LOAD_ASSET=$<TARGET_FILE:load_asset>")
