# Test script: checks the control fields, files and changelog of the .deb in DEB_DIR (made by
# build_deb.cmake).
#
# cmake -DDEB_DIR=... -DWORK_DIR=... -DDPKG_DEB=... -DDPKG_PARSECHANGELOG=... -DVERSION=...
#       -DEXE_NAME=... -DAPP_ID=... -P check_deb.cmake
cmake_minimum_required(VERSION 3.25)

set(problems "")
macro(problem text)
  list(APPEND problems "${text}")
endmacro()

file(GLOB deb ${DEB_DIR}/*.deb)
list(LENGTH deb debs)
if(NOT debs EQUAL 1)
  message(FATAL_ERROR "expected one package in ${DEB_DIR}, found: ${deb}")
endif()
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE arch
                OUTPUT_STRIP_TRAILING_WHITESPACE)

# --- Control fields ---
function(field name out)
  execute_process(COMMAND ${DPKG_DEB} --field ${deb} ${name} OUTPUT_VARIABLE value
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(${out} "${value}" PARENT_SCOPE)
endfunction()
field(Package package)
field(Version version)
field(Architecture architecture)
field(Section section)
field(Maintainer maintainer)
field(Depends depends)
field(Recommends recommends)
field(Description description)
if(NOT package STREQUAL "zozu-velko")
  problem("Package: ${package}")
endif()
if(NOT version STREQUAL VERSION)
  problem("Version: ${version}, the project is ${VERSION}")
endif()
if(NOT architecture STREQUAL arch)
  problem("Architecture: ${architecture} on a ${arch} build")
endif()
if(NOT section STREQUAL "games")
  problem("Section: ${section}")
endif()
if(NOT maintainer MATCHES "^[^<]+ <[^@ ]+@[^> ]+>$")
  problem("Maintainer is not 'Name <address>': ${maintainer}")
endif()
if(NOT description MATCHES "^[^\n]+\n .+")
  problem("Description lacks a summary line and a long text:\n${description}")
endif()
# dpkg-shlibdeps must have found the shared libraries the program links: both desktop backends'
# and the C++ runtime.
foreach(lib libx11-6 libwayland-client0 libdecor-0-0 libxkbcommon0 libstdc\\+\\+6 libc6)
  if(NOT depends MATCHES "(^|, )${lib}( |,|$)")
    problem("Depends does not name ${lib}: ${depends}")
  endif()
endforeach()
# libdecor's plugin, which it loads at run time, draws the title bar where the compositor does not.
if(NOT recommends STREQUAL "libdecor-0-plugin-1-cairo")
  problem("Recommends is '${recommends}', not libdecor-0-plugin-1-cairo")
endif()

# --- Contents: the same files as `cmake --install`, under /usr, owned by root ---
execute_process(COMMAND ${DPKG_DEB} --contents ${deb} OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "dpkg-deb --contents failed")
endif()
string(REPLACE "\n" ";" listing "${listing}")
set(files "")
foreach(line IN LISTS listing)
  if(line MATCHES "^([-dlrwxst]+) ([^ ]+) +[0-9]+ [0-9-]+ [0-9:]+ \\./(.*)$")
    set(mode ${CMAKE_MATCH_1})
    set(owner ${CMAKE_MATCH_2})
    set(path ${CMAKE_MATCH_3})
    if(NOT owner STREQUAL "root/root")
      problem("${path} is owned by ${owner}")
    endif()
    if(mode MATCHES "^-")
      list(APPEND files ${path})
      # Programs executable by all, data readable by all, nothing writable but by root.
      if(path MATCHES "^usr/games/")
        set(want_mode -rwxr-xr-x)
      else()
        set(want_mode -rw-r--r--)
      endif()
      if(NOT mode STREQUAL want_mode)
        problem("${path} has mode ${mode}, not ${want_mode}")
      endif()
    endif()
  elseif(NOT line STREQUAL "")
    problem("unexpected dpkg-deb --contents line: ${line}")
  endif()
endforeach()
# Debian's layout for a game: programs in /usr/games, manual pages in section 6, the licence
# and the changelog of a native package under /usr/share/doc/<package>.
set(expected usr/games/${EXE_NAME} usr/games/zozu-replay
    usr/share/applications/${APP_ID}.desktop usr/share/metainfo/${APP_ID}.metainfo.xml
    usr/share/man/man6/zozu-velko.6.gz usr/share/man/man6/zozu-replay.6.gz
    usr/share/doc/zozu-velko/copyright usr/share/doc/zozu-velko/changelog.gz)
foreach(size 16 32 48 256)
  list(APPEND expected usr/share/icons/hicolor/${size}x${size}/apps/zozu-velko.png)
endforeach()
list(SORT files)
list(SORT expected)
if(NOT files STREQUAL expected)
  list(JOIN expected " " expected_text)
  list(JOIN files " " files_text)
  problem("package files differ.\n  expected: ${expected_text}\n  got:      ${files_text}")
endif()

# --- The changelog's newest entry is this version, and the copyright file names both licences ---
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${DPKG_DEB} --extract ${deb} ${WORK_DIR} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "dpkg-deb --extract failed")
endif()
set(doc ${WORK_DIR}/usr/share/doc/zozu-velko)
if(EXISTS ${doc}/changelog.gz)
  execute_process(COMMAND gzip -dc ${doc}/changelog.gz OUTPUT_FILE ${WORK_DIR}/changelog)
  execute_process(COMMAND ${DPKG_PARSECHANGELOG} -l ${WORK_DIR}/changelog -S Version
                  OUTPUT_VARIABLE changelog_version ERROR_VARIABLE err RESULT_VARIABLE rc
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT rc EQUAL 0)
    problem("dpkg-parsechangelog cannot read the changelog: ${err}")
  elseif(NOT changelog_version STREQUAL version)
    problem("the changelog's newest entry is ${changelog_version}, the package ${version}")
  endif()
endif()
if(EXISTS ${doc}/copyright)
  file(READ ${doc}/copyright copyright)
  foreach(needed "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
                 "License: Expat\n " "License: OFL-1.1\n " "SIL OPEN FONT LICENSE Version 1.1"
                 "Copyright (c) 2012 Red Hat, Inc. with Reserved Font Name Liberation.")
    string(FIND "${copyright}" "${needed}" at)
    if(at LESS 0)
      problem("the copyright file lacks: ${needed}")
    endif()
  endforeach()
endif()

if(problems)
  list(JOIN problems "\n" text)
  message(FATAL_ERROR "${text}")
endif()
message(STATUS "${deb}: Depends: ${depends}")
