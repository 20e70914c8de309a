# The compiler and linker flags of the project's own targets (each links zv_flags privately):
# warnings, paths that do not depend on where the tree lies, the hardening a distribution asks
# for, and the packager's preprocessor flags. Third-party code (GoogleTest, Google Benchmark)
# keeps its own. Included by the top-level CMakeLists.txt before any target is made.
include(CheckCXXCompilerFlag)
include(CheckPIESupported)

add_library(zv_flags INTERFACE)
target_compile_options(zv_flags INTERFACE -Wall -Wextra $<$<BOOL:${ZV_WERROR}>:-Werror>)

# --- The packager's flags ----------------------------------------------------------------------
# CMake takes CXXFLAGS and LDFLAGS from the environment at the first configure, but not
# CPPFLAGS; they are taken the same way here, so that a packager's preprocessor flags
# (dpkg-buildflags: -Wdate-time -D_FORTIFY_SOURCE=2) reach every compile.
set(ZV_CPPFLAGS "$ENV{CPPFLAGS}" CACHE STRING
    "Preprocessor flags for every C++ compile (default: CPPFLAGS at the first configure)")
if(ZV_CPPFLAGS)
  string(APPEND CMAKE_CXX_FLAGS " ${ZV_CPPFLAGS}")
endif()

# --- The same bytes from any checkout -----------------------------------------------------------
# Debug information and __FILE__ name the source tree "." and the build tree "build", whatever
# their paths: two checkouts of one commit build the same objects, hence the same build IDs.
# Where the build tree lies inside the source tree both maps match; the later one wins.
target_compile_options(zv_flags INTERFACE -ffile-prefix-map=${PROJECT_SOURCE_DIR}=.
                                          -ffile-prefix-map=${PROJECT_BINARY_DIR}=build)
if(WIN32)
  # The link time in the exe's header is the release's time, not the clock's (GNU ld takes
  # SOURCE_DATE_EPOCH from its environment): the launcher of every C++ link made after this.
  set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${ZV_SOURCE_DATE_EPOCH})
endif()

# --- Hardening ---------------------------------------------------------------------------------
option(ZV_HARDEN "Build with the stack protector, FORTIFY, full RELRO and the other hardening flags" ON)
set(zv_harden ${ZV_HARDEN})
if(ZV_SANITIZE OR ZV_FUZZ)
  # The sanitizers bring their own checks and interceptors, which FORTIFY's wrappers hide.
  set(zv_harden OFF)
elseif(EMSCRIPTEN)
  set(zv_harden OFF)  # WebAssembly has no native stack or relocations to protect
endif()

if(zv_harden)
  # -D_FORTIFY_SOURCE needs the optimizer; the packager's own level wins where they give one.
  if(NOT "${CMAKE_CXX_FLAGS} ${ZV_CPPFLAGS}" MATCHES "_FORTIFY_SOURCE")
    target_compile_options(zv_flags INTERFACE
      "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=3>")
  endif()
  target_compile_options(zv_flags INTERFACE -fstack-protector-strong -Wformat
                                            -Werror=format-security)
  if(WIN32)
    # The stack protector's run time (libssp, linked statically: its guard comes from
    # advapi32.dll); address space layout randomisation with a 64-bit range, a relocatable
    # image and a non-executable stack and heap, marked in the PE header.
    target_link_options(zv_flags INTERFACE -fstack-protector-strong -Wl,--dynamicbase
                                           -Wl,--high-entropy-va -Wl,--nxcompat)
  else()
    check_cxx_compiler_flag(-fstack-clash-protection ZV_HAVE_STACK_CLASH_PROTECTION)
    if(ZV_HAVE_STACK_CLASH_PROTECTION)
      target_compile_options(zv_flags INTERFACE -fstack-clash-protection)
    endif()
    check_cxx_compiler_flag(-fcf-protection ZV_HAVE_CF_PROTECTION)
    if(ZV_HAVE_CF_PROTECTION)
      target_compile_options(zv_flags INTERFACE -fcf-protection)
    endif()
    # Position-independent executables, and every relocation resolved and made read-only
    # before the program runs (full RELRO with BIND_NOW). Per target, not project-wide: every
    # target linking zv_flags gets POSITION_INDEPENDENT_CODE from it (-fPIC for the libraries,
    # -fPIE and, as check_pie_supported found the linker takes it, -pie for the programs);
    # third-party code keeps its own.
    check_pie_supported()
    set_target_properties(zv_flags PROPERTIES INTERFACE_POSITION_INDEPENDENT_CODE ON)
    target_link_options(zv_flags INTERFACE -Wl,-z,relro -Wl,-z,now)
  endif()
endif()

# --- The game's C++ runtime --------------------------------------------------------------------
# Loading the shared libstdc++ makes any C++ program resident in more pages than a C one (the
# dynamic loader reads most of libstdc++'s symbol tables to bind its own relocations, and runs
# libm's resolvers): most of what the game's peak memory has beside a bare C window
# (docs/performance.md, "Memory"). With this on,
# zozu-velko links libstdc++ and libgcc statically (the few objects it uses: operator new,
# exceptions, the clock), and only the libraries it calls: libm is not loaded at all. Off by
# default, as a distribution builds (a fix to libstdc++6 then reaches the game without a
# rebuild); on in the project's own presets (CMakePresets.json), as Debian's own g++ links its
# compiler programs. docs/packaging.md says what a packager chooses between.
option(ZV_STATIC_CXX_RUNTIME
       "Link zozu-velko with libstdc++ and libgcc statically, and only the libraries it uses" OFF)

# zv_link_cxx_runtime(TARGET): the C++ runtime for a Linux program as ZV_STATIC_CXX_RUNTIME says.
# Not with the sanitizers, whose run time wants the shared one.
function(zv_link_cxx_runtime target)
  if(ZV_STATIC_CXX_RUNTIME AND NOT ZV_SANITIZE AND NOT ZV_FUZZ)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc LINKER:--as-needed)
  endif()
endfunction()

# zv_drop_comment_section(TARGET): removes the .comment section (the compiler's version string,
# which every object adds) from the linked ELF file, as a distribution's strip step does.
function(zv_drop_comment_section target)
  if(CMAKE_OBJCOPY AND CMAKE_EXECUTABLE_FORMAT STREQUAL "ELF")
    add_custom_command(TARGET ${target} POST_BUILD
                       COMMAND ${CMAKE_OBJCOPY} --remove-section=.comment $<TARGET_FILE:${target}>
                       VERBATIM)
  endif()
endfunction()
