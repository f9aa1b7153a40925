# The game's four asset files and the patch set built beside the program.
set(MOWER_ASSETS ${CMAKE_SOURCE_DIR}/assets)

add_executable(check_assets assets/check_assets.cpp)
target_link_libraries(check_assets PRIVATE PkgConfig::ALLEGRO)

add_test(NAME assets.layouts COMMAND check_assets layouts ${MOWER_ASSETS})
add_test(NAME assets.engine COMMAND check_assets engine ${MOWER_ASSETS})
add_test(NAME assets.tune COMMAND check_assets tune ${MOWER_ASSETS} ${CMAKE_BINARY_DIR}/patches.dat)
add_test(NAME assets.headers COMMAND ${MOWER_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/assets/check_headers.py ${MOWER_ASSETS}
         $<TARGET_FILE:load_asset>)
set_tests_properties(assets.headers PROPERTIES ENVIRONMENT "${MOWER_PYTHONPATH}")
add_test(NAME assets.regenerate
         COMMAND ${CMAKE_COMMAND} -DGENERATOR=$<TARGET_FILE:make_assets> -DASSETS=${MOWER_ASSETS}
                 -DOUT=${CMAKE_CURRENT_BINARY_DIR}/regenerated -P ${CMAKE_CURRENT_SOURCE_DIR}/assets/regenerate.cmake)
