# The documents a player reads, held against what the game's source says.
add_test(NAME docs.facts COMMAND ${MOWER_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/docs/test_documents.py)
set_tests_properties(docs.facts PROPERTIES ENVIRONMENT "${MOWER_PYTHONPATH}" LABELS "quick;dh_auto_test")
# The README's victory picture against the frame the game draws (with PIL).
mower_game_test(docs.pictures docs/test_pictures.py quick)
# The README's ./play.sh, started as a player starts it: it runs set-up and
# cmake in this build's folder, so with the tests that want the machine alone.
mower_game_test(docs.play_command docs/test_play_command.py realtime)
# The frame rate the flashing's rate is reckoned from, on the real clock.
mower_game_test(docs.frame_rate docs/test_frame_rate.py realtime)
