# The browser build's toolchain: Debian's emscripten, with node finding Debian's own JavaScript
# modules. Emscripten's optimizer (run at every link) needs acorn from /usr/share/nodejs, which
# a node installed from elsewhere does not search; the link step therefore runs with NODE_PATH
# set, whatever the environment of the build (a preset, cpack, a plain `cmake --build`).
set(ZV_EMSCRIPTEN_TOOLCHAIN /usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake
    CACHE FILEPATH "Debian's emscripten toolchain file")
set(ZV_NODE_MODULES /usr/share/nodejs CACHE PATH "Where Debian installs node's modules (acorn)")
set(ZV_NODE /usr/bin/node CACHE FILEPATH "node, which runs the unit tests built with em++")
include(${ZV_EMSCRIPTEN_TOOLCHAIN})
set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=${ZV_NODE_MODULES})
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env NODE_PATH=${ZV_NODE_MODULES} ${ZV_NODE})
