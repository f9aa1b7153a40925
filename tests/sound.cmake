# The game's real sound, captured through ALSA on a machine with no sound card.
add_library(soundtrace SHARED sound/soundtrace.c)
target_link_libraries(soundtrace PRIVATE ${CMAKE_DL_LIBS})
target_compile_options(soundtrace PRIVATE -fno-sanitize=all)
target_link_options(soundtrace PRIVATE -fno-sanitize=all)

function(mower_sound_test name file)
  mower_game_test(${name} ${file} ${ARGN})
  set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT
    "MOWER_SOUNDTRACE=$<TARGET_FILE:soundtrace>" "MOWER_PATCH_SET=${MOWER_PATCH_SET}"
    "MOWER_FREEPATS_CFG=${FREEPATS_CFG}")
endfunction()

# Plays sound in real time: about 80 s.
mower_sound_test(sound.capture sound/test_capture.py realtime)
mower_sound_test(sound.silent sound/test_silent.py)
# A tune of a player's own, with the pack and with the index of freepats'
# files: about 50 s each.
mower_sound_test(sound.own_tune sound/test_own_tune.py realtime)
# The instruments both sets hold, and what plays for those freepats lacks.
mower_sound_test(sound.patches sound/test_patches.py)
# How the tests read a tune, on small tunes made with mido.
add_test(NAME sound.tune_reading COMMAND ${MOWER_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/sound/test_tune_reading.py)
set_tests_properties(sound.tune_reading PROPERTIES ENVIRONMENT "${MOWER_PYTHONPATH}")
