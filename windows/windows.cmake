# The Windows program: a GUI executable with Allegro linked in statically,
# so a player needs nothing beside mower.exe but Windows' own DLLs.
# windows/build.sh builds that Allegro and passes its install folder here.
set(MOWER_ALLEGRO_WINDOWS "" CACHE PATH
    "install folder of the static Allegro 4 built for Windows (windows/build.sh)")

set(_mower_alleg_lib "${MOWER_ALLEGRO_WINDOWS}/lib/liballeg.a")
if(NOT EXISTS "${_mower_alleg_lib}")
  message(FATAL_ERROR
    "No static Allegro for Windows at '${MOWER_ALLEGRO_WINDOWS}': "
    "build with windows/build.sh, or set MOWER_ALLEGRO_WINDOWS.")
endif()

add_library(mower_allegro_static STATIC IMPORTED)
set_target_properties(mower_allegro_static PROPERTIES
  IMPORTED_LOCATION "${_mower_alleg_lib}"
  INTERFACE_INCLUDE_DIRECTORIES "${MOWER_ALLEGRO_WINDOWS}/include"
  # Without it the headers declare the library's data as DLL imports.
  INTERFACE_COMPILE_DEFINITIONS ALLEGRO_STATICLINK
  # What the Windows drivers of the library call into.
  INTERFACE_LINK_LIBRARIES
    "kernel32;user32;gdi32;comdlg32;ole32;dinput;ddraw;dxguid;winmm;dsound")

target_link_libraries(mower PRIVATE mower_allegro_static)

set_target_properties(mower PROPERTIES
  # -mwindows: PE subsystem 2, no console window beside the game's.
  WIN32_EXECUTABLE ON
  OUTPUT_NAME mower
  SUFFIX .exe)

# The compiler's runtime goes into the exe instead of beside it as DLLs.
target_link_options(mower PRIVATE -static-libgcc -static-libstdc++ -static)
# What a player gets needs no symbol table.
target_link_options(mower PRIVATE $<$<CONFIG:Release>:-s>)
# No link time in the header: the same sources make the same program.
target_link_options(mower PRIVATE -Wl,--no-insert-timestamp)

# The program's resources, compiled by the resource compiler (windres): the
# icon Allegro gives its window, which the taskbar and Explorer show too,
# and the version information. The icon is the one tools/make_icons draws,
# made by the Linux build's tools on this machine (windows/build.sh names it
# here); the copyright and the licence's name are LICENSE's own lines.
set(MOWER_WINDOWS_ICON "" CACHE FILEPATH
    "the program's icon, mower.ico as tools/make_icons draws it (windows/build.sh)")
if(NOT EXISTS "${MOWER_WINDOWS_ICON}")
  message(FATAL_ERROR
    "No icon at '${MOWER_WINDOWS_ICON}': build with windows/build.sh, or set MOWER_WINDOWS_ICON.")
endif()
enable_language(RC)
file(STRINGS ${CMAKE_SOURCE_DIR}/LICENSE MOWER_LICENCE LIMIT_COUNT 1)
file(STRINGS ${CMAKE_SOURCE_DIR}/LICENSE MOWER_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)
configure_file(${CMAKE_SOURCE_DIR}/windows/mower.rc.in ${CMAKE_BINARY_DIR}/mower.rc @ONLY)
target_sources(mower PRIVATE ${CMAKE_BINARY_DIR}/mower.rc)
set_source_files_properties(${CMAKE_BINARY_DIR}/mower.rc PROPERTIES OBJECT_DEPENDS ${MOWER_WINDOWS_ICON})
