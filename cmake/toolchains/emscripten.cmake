# WebAssembly with Debian's emscripten (apt-get install emscripten), whose system libraries come
# prebuilt. SDL2 is not emscripten's port (-sUSE_SDL=2 downloads it) but Debian's SDL2 source built
# by build-scripts/build-sdl.sh web; pass its prefix as SDL2_DIR, or find_package(SDL2) finds emscripten's
# stub config, which means the port.
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)
# Linking at -O1 and above runs emscripten's JavaScript optimiser, which needs Debian's node
# modules (acorn) on NODE_PATH.
set(CMAKE_C_LINKER_LAUNCHER env NODE_PATH=/usr/share/nodejs)
set(CMAKE_CXX_LINKER_LAUNCHER env NODE_PATH=/usr/share/nodejs)
