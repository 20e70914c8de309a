# Cross build for 64-bit Windows with Debian's mingw-w64 (g++-mingw-w64-x86-64-posix): the posix
# thread model, so std::thread and friends work; -static links libstdc++, libgcc and winpthread
# into the exe, which then imports system DLLs only. The compilers and the root come from
# DebianPaths.cmake (ZV_MINGW_*).
include(${CMAKE_CURRENT_LIST_DIR}/DebianPaths.cmake)
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER ${ZV_MINGW_CC})
set(CMAKE_CXX_COMPILER ${ZV_MINGW_CXX})
set(CMAKE_RC_COMPILER ${ZV_MINGW_WINDRES})

set(CMAKE_FIND_ROOT_PATH ${ZV_MINGW_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
