# The browser build's toolchain: Debian's emscripten, with node finding Debian's own JavaScript
# modules. Emscripten's optimizer (run at every link) needs acorn from /usr/share/nodejs, which
# a node installed from elsewhere does not search; the link step therefore runs with NODE_PATH
# set, whatever the environment of the build (a preset, cpack, a plain `cmake --build`). The
# toolchain file, node and its modules come from DebianPaths.cmake (ZV_EMSCRIPTEN_TOOLCHAIN,
# ZV_NODE, ZV_NODE_MODULES).
include(${CMAKE_CURRENT_LIST_DIR}/DebianPaths.cmake)
include(${ZV_EMSCRIPTEN_TOOLCHAIN})
set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=${ZV_NODE_MODULES})
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env NODE_PATH=${ZV_NODE_MODULES} ${ZV_NODE})
