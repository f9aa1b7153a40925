# The game's four asset files and the patch set built beside the program.
set(MOWER_ASSETS ${CMAKE_SOURCE_DIR}/assets)

add_executable(check_assets assets/check_assets.cpp)
target_link_libraries(check_assets PRIVATE PkgConfig::ALLEGRO)

# Their names, as the game's source loads them (the pictures in the order
# tiles, mower); a change there configures again.
set(game_source ${PROJECT_SOURCE_DIR}/src/main.cpp)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${game_source})
file(STRINGS ${game_source} loads REGEX "load_(picture|sound|tune)\\(\"")
foreach(line ${loads})
  string(REGEX MATCH "load_(picture|sound|tune)\\(\"([^\"]+)\"" found "${line}")
  list(APPEND asset_${CMAKE_MATCH_1} ${MOWER_ASSETS}/${CMAKE_MATCH_2})
endforeach()

add_test(NAME assets.layouts COMMAND check_assets layouts ${asset_picture})
add_test(NAME assets.engine COMMAND check_assets engine ${asset_sound})
add_test(NAME assets.tune COMMAND check_assets tune ${asset_tune} ${CMAKE_BINARY_DIR}/patches.dat)
add_test(NAME assets.headers COMMAND ${MOWER_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/assets/check_headers.py ${MOWER_ASSETS}
         $<TARGET_FILE:load_asset>)
set_tests_properties(assets.headers PROPERTIES ENVIRONMENT "${MOWER_PYTHONPATH}" LABELS quick)
add_test(NAME assets.regenerate
         COMMAND ${CMAKE_COMMAND} -DGENERATOR=$<TARGET_FILE:make_assets> -DASSETS=${MOWER_ASSETS}
                 -DOUT=${CMAKE_CURRENT_BINARY_DIR}/regenerated -P ${CMAKE_CURRENT_SOURCE_DIR}/assets/regenerate.cmake)
# (assets.headers reads the tune with mido: not in the package's build)
set_tests_properties(assets.layouts assets.engine assets.tune assets.regenerate PROPERTIES
  LABELS "quick;dh_auto_test")
