# Where Debian 12 puts what the build and its tests take from outside the tree: one cache
# variable each, its docstring naming the Debian package that installs it. On another system,
# give the other places with -D. Where a test's program or file is missing, the test is left out
# or skips (exit 77), as it says.
#
# Included by the top-level CMakeLists.txt and by the toolchain files (cmake/emscripten.cmake,
# cmake/mingw-w64-x86_64.cmake), which CMake reads first and which take their own entries from
# here. The end-to-end harness gets the programs it starts through its environment
# (tests/e2e/, tests/web/); run by hand, it falls back to these same places.

# --- The browser build: emscripten and node ----------------------------------------------------
set(ZV_EMSCRIPTEN_TOOLCHAIN /usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake
    CACHE FILEPATH "emscripten's CMake toolchain file (Debian: emscripten)")
set(ZV_NODE_MODULES /usr/share/nodejs CACHE PATH
    "Where node's modules are, acorn among them, which emscripten's optimizer loads (Debian: node-acorn)")
set(ZV_NODE /usr/bin/node CACHE FILEPATH
    "node, which runs the unit tests built with em++ and the page's tick test (Debian: nodejs)")

# --- The Windows build: mingw-w64 with the posix thread model ----------------------------------
set(ZV_MINGW_ROOT /usr/x86_64-w64-mingw32 CACHE PATH
    "mingw-w64's headers and libraries for 64-bit Windows (Debian: mingw-w64-x86-64-dev)")
set(ZV_MINGW_CC /usr/bin/x86_64-w64-mingw32-gcc-posix CACHE FILEPATH
    "mingw-w64's C compiler, posix threads (Debian: gcc-mingw-w64-x86-64-posix)")
set(ZV_MINGW_CXX /usr/bin/x86_64-w64-mingw32-g++-posix CACHE FILEPATH
    "mingw-w64's C++ compiler, posix threads; the native build makes its Wine test tools with it (Debian: g++-mingw-w64-x86-64-posix)")
set(ZV_MINGW_WINDRES /usr/bin/x86_64-w64-mingw32-windres CACHE FILEPATH
    "mingw-w64's resource compiler (Debian: binutils-mingw-w64-x86-64)")
set(ZV_MINGW_OBJDUMP /usr/bin/x86_64-w64-mingw32-objdump CACHE FILEPATH
    "mingw-w64's objdump, which reads the Windows exe's header and imports (Debian: binutils-mingw-w64-x86-64)")
# The notices of what the exe links statically, which its ZIP carries (packaging/windows/).
set(ZV_MINGW_RUNTIME_COPYRIGHT /usr/share/doc/mingw-w64-x86-64-dev/copyright CACHE FILEPATH
    "The licences of mingw-w64's runtime and winpthreads, linked into the exe (Debian: mingw-w64-x86-64-dev)")
set(ZV_MINGW_GCC_COPYRIGHT /usr/share/doc/g++-mingw-w64-x86-64-posix/copyright CACHE FILEPATH
    "The licences of GCC's libgcc, libssp and libstdc++, linked into the exe (Debian: g++-mingw-w64-x86-64-posix)")

# --- What the tests use ------------------------------------------------------------------------
set(ZV_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH
    "GoogleTest's sources, built with em++ for the browser build's unit tests (Debian: googletest, which libgtest-dev brings)")
set(ZV_FONT_FILE /usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf CACHE FILEPATH
    "The font file the committed label-font tables were baked from (Debian: fonts-liberation2 2.1.5)")
set(ZV_PYTHON3_DEBIAN /usr/bin/python3 CACHE FILEPATH
    "Debian's python3, which runs the build's scripts and the tests (standard library only); else python3 from PATH (Debian: python3)")
# The one python3 of the build: the one-file page, the reproducible ZIPs, the layer check, the
# end-to-end harness and the benchmarks' checks. Where it is missing, what needs it says so.
find_program(ZV_PYTHON3 NAMES ${ZV_PYTHON3_DEBIAN} python3)
set(ZV_WINE64 /usr/lib/wine/wine64 CACHE FILEPATH
    "wine64, which runs the Windows exe in the Wine cases; Debian puts no `wine` on PATH (Debian: wine64)")
set(ZV_WINESERVER /usr/lib/wine/wineserver CACHE FILEPATH
    "wineserver, which the Wine cases keep up for their prefix (Debian: libwine, which wine64 brings)")
set(ZV_CHROMIUM /usr/bin/chromium CACHE FILEPATH
    "Chromium, which plays the page headless in the web.chromium cases (Debian: chromium)")
set(ZV_FIREFOX /usr/bin/firefox-esr CACHE FILEPATH
    "Firefox ESR, which plays the page headless in the web.firefox cases (Debian: firefox-esr)")
# WebKitWebDriver starts MiniBrowser from the library's folder, which has the multiarch triplet.
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(zv_multiarch ${CMAKE_LIBRARY_ARCHITECTURE})
else()
  set(zv_multiarch x86_64-linux-gnu)  # read by a toolchain file, before any compiler is known
endif()
set(ZV_WEBKIT_DRIVER /usr/bin/WebKitWebDriver CACHE FILEPATH
    "WebKitWebDriver, which drives WebKitGTK in the web.webkit cases (Debian: webkit2gtk-driver)")
set(ZV_MINIBROWSER /usr/lib/${zv_multiarch}/webkit2gtk-4.1/MiniBrowser CACHE FILEPATH
    "WebKitGTK's MiniBrowser, which plays the page in the web.webkit cases (Debian: libwebkit2gtk-4.1-0, which webkit2gtk-driver brings)")
