# Installing in the Debian games layout, and the .deb (cpack -G DEB):
#   games/mower               the launcher: goes to the assets and runs the program
#   lib/games/mower/          the program and patches.dat (DIGMID looks beside it)
#   share/games/mower/        the four assets, read from the working directory
#   share/applications/, share/icons/hicolor/, share/metainfo/: the menu entry
#   share/doc/mower/copyright
include(GNUInstallDirs)

set(MOWER_APP_ID org.example.Mower CACHE STRING "AppStream id, also the desktop entry's name")
set(MOWER_HOMEPAGE https://example.org/mower/ CACHE STRING "home page; the screenshot is docs/screenshot.png below it")
set(MOWER_GAMES_DIR games)
set(MOWER_PROGRAM_DIR lib/games/mower)
set(MOWER_ASSETS_DIR ${CMAKE_INSTALL_DATADIR}/games/mower)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS mower RUNTIME DESTINATION ${MOWER_PROGRAM_DIR})
install(FILES ${CMAKE_BINARY_DIR}/patches.dat DESTINATION ${MOWER_PROGRAM_DIR})
install(FILES assets/tileset.bmp assets/player.bmp assets/mower.wav assets/airborneRPGM2k3.mid
        DESTINATION ${MOWER_ASSETS_DIR})

# The launcher and the menu entry name full paths, and cpack installs under
# its own prefix (/usr), so they are filled in at install time.
set(staged ${CMAKE_BINARY_DIR}/packaging)
install(CODE "
  set(MOWER_ASSETS_PATH \"\${CMAKE_INSTALL_PREFIX}/${MOWER_ASSETS_DIR}\")
  set(MOWER_PROGRAM_PATH \"\${CMAKE_INSTALL_PREFIX}/${MOWER_PROGRAM_DIR}/mower\")
  set(MOWER_LAUNCHER_PATH \"\${CMAKE_INSTALL_PREFIX}/${MOWER_GAMES_DIR}/mower\")
  configure_file(\"${CMAKE_SOURCE_DIR}/packaging/mower.sh.in\" \"${staged}/mower\" @ONLY)
  configure_file(\"${CMAKE_SOURCE_DIR}/packaging/mower.desktop.in\" \"${staged}/${MOWER_APP_ID}.desktop\" @ONLY)
")
install(PROGRAMS ${staged}/mower DESTINATION ${MOWER_GAMES_DIR})
install(FILES ${staged}/${MOWER_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

foreach(size ${MOWER_ICON_SIZES})
  install(FILES ${MOWER_ICON_DIR}/${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME mower.png)
endforeach()
configure_file(packaging/mower.metainfo.xml.in ${staged}/${MOWER_APP_ID}.metainfo.xml @ONLY)
install(FILES ${staged}/${MOWER_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME mower)
set(CPACK_PACKAGE_VENDOR "The mower developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "drive a lawn mower over every tile of the lawn")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "A small single-screen game: mow a lawn of long grass tile by tile while the
engine drones. Cut the last patch and a victory tune plays while the credits
roll. Steer with W, A, S, D or the arrow keys; Esc quits.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The mower developers <mower@example.org>")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${MOWER_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
