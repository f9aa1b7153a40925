# Installing in the Debian games layout (the Debian package, debian/,
# installs with this too):
#   games/mower               the launcher: goes to the assets and runs the program
#   lib/games/mower/          the program and default.cfg, the index of freepats'
#                             instruments (DIGMID looks beside the program)
#   share/games/mower/        the four assets, read from the working directory
#   share/applications/, share/icons/hicolor/, share/metainfo/: the menu entry
#   share/man/man6/mower.6    the manual page
#   (the licence, share/doc/mower/copyright, is the package's own: debian/copyright)
include(GNUInstallDirs)

set(MOWER_APP_ID org.example.Mower CACHE STRING "AppStream id, also the desktop entry's name")
set(MOWER_HOMEPAGE https://example.org/mower/ CACHE STRING "home page; the screenshot is docs/screenshot.png below it")
set(MOWER_GAMES_DIR games)
set(MOWER_PROGRAM_DIR lib/games/mower)
set(MOWER_ASSETS_DIR ${CMAKE_INSTALL_DATADIR}/games/mower)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS mower RUNTIME DESTINATION ${MOWER_PROGRAM_DIR})
# The instruments stay freepats' own files, where the freepats package puts
# them (a dependency): the game gets an index of them, not a copy.
install(FILES ${MOWER_PATCH_SET} DESTINATION ${MOWER_PROGRAM_DIR})
install(FILES assets/tileset.bmp assets/player.bmp assets/mower.wav assets/airborneRPGM2k3.mid
        DESTINATION ${MOWER_ASSETS_DIR})

# The launcher, the menu entry and the manual name full paths, and
# `cmake --install --prefix` may choose another prefix than the one the
# build was configured with, so they are filled in at install time.
set(staged ${CMAKE_BINARY_DIR}/packaging)
install(CODE "
  set(MOWER_ASSETS_PATH \"\${CMAKE_INSTALL_PREFIX}/${MOWER_ASSETS_DIR}\")
  set(MOWER_PROGRAM_PATH \"\${CMAKE_INSTALL_PREFIX}/${MOWER_PROGRAM_DIR}/mower\")
  set(MOWER_PATCHES_PATH \"\${CMAKE_INSTALL_PREFIX}/${MOWER_PROGRAM_DIR}/default.cfg\")
  set(MOWER_LAUNCHER_PATH \"\${CMAKE_INSTALL_PREFIX}/${MOWER_GAMES_DIR}/mower\")
  set(MOWER_DOC_PATH \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DOCDIR}\")
  set(PROJECT_VERSION ${PROJECT_VERSION})
  set(MOWER_WINDOW_CLASS ${MOWER_WINDOW_CLASS})
  set(MOWER_RELEASE_DATE ${MOWER_RELEASE_DATE})
  configure_file(\"${CMAKE_SOURCE_DIR}/packaging/mower.sh.in\" \"${staged}/mower\" @ONLY)
  configure_file(\"${CMAKE_SOURCE_DIR}/packaging/mower.desktop.in\" \"${staged}/${MOWER_APP_ID}.desktop\" @ONLY)
  configure_file(\"${CMAKE_SOURCE_DIR}/packaging/mower.6.in\" \"${staged}/mower.6\" @ONLY)
")
install(PROGRAMS ${staged}/mower DESTINATION ${MOWER_GAMES_DIR})
install(FILES ${staged}/${MOWER_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${staged}/mower.6 DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)

foreach(size ${MOWER_ICON_SIZES})
  install(FILES ${MOWER_ICON_DIR}/${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME mower.png)
endforeach()
configure_file(packaging/mower.metainfo.xml.in ${staged}/${MOWER_APP_ID}.metainfo.xml @ONLY)
install(FILES ${staged}/${MOWER_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
