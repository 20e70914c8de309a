# Test script: installs the build into a scratch DESTDIR and checks the tree a desktop needs.
#
# cmake -DBUILD_DIR=... -DWORK_DIR=... -DEXE_NAME=... -DAPP_ID=... -DDESKTOP_FILE_VALIDATE=...
#       -DAPPSTREAMCLI=... -DPACKAGE_DOCS=ON|OFF -P check_install.cmake
cmake_minimum_required(VERSION 3.25)

set(problems "")
macro(problem text)
  list(APPEND problems "${text}")
endmacro()

file(REMOVE_RECURSE ${WORK_DIR} ${WORK_DIR}-record.txt)
# A staged install must not write the uninstall target's record: nothing lands on this system.
execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${WORK_DIR}
                        ZV_INSTALL_RECORD=${WORK_DIR}-record.txt
                        ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix /usr
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${rc}):\n${out}")
endif()

if(EXISTS ${WORK_DIR}-record.txt)
  problem("an install into a DESTDIR wrote the install record ${WORK_DIR}-record.txt")
endif()

set(root ${WORK_DIR}/usr)
set(icon_sizes 16 32 48 256)
set(expected games/${EXE_NAME} games/zozu-replay share/applications/${APP_ID}.desktop
    share/metainfo/${APP_ID}.metainfo.xml
    share/man/man6/zozu-velko.6.gz share/man/man6/zozu-replay.6.gz)
if(PACKAGE_DOCS)
  list(APPEND expected share/doc/zozu-velko/copyright share/doc/zozu-velko/changelog.gz)
endif()
foreach(size IN LISTS icon_sizes)
  list(APPEND expected share/icons/hicolor/${size}x${size}/apps/zozu-velko.png)
endforeach()

# Exactly these files: a missing one breaks the menu entry, an extra one (a test program, a
# static library, a header) does not belong on a player's machine.
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE ${root} ${WORK_DIR}/*)
list(SORT installed)
set(wanted ${expected})
list(SORT wanted)
if(NOT installed STREQUAL wanted)
  list(JOIN wanted " " wanted_text)
  list(JOIN installed " " installed_text)
  problem("installed files differ.\n  expected: ${wanted_text}\n  got:      ${installed_text}")
endif()

# The programs are executable ELF files.
foreach(program ${EXE_NAME} zozu-replay)
  set(exe ${root}/games/${program})
  if(EXISTS ${exe})
    file(READ ${exe} magic LIMIT 4 HEX)
    if(NOT magic STREQUAL "7f454c46")
      problem("games/${program} is not an ELF file")
    endif()
    execute_process(COMMAND test -x ${exe} RESULT_VARIABLE not_executable)
    if(not_executable)
      problem("games/${program} is not executable")
    endif()
  endif()
endforeach()

# Each icon is a PNG of its folder's size (IHDR width and height, big-endian, at bytes 16..23).
foreach(size IN LISTS icon_sizes)
  set(png ${root}/share/icons/hicolor/${size}x${size}/apps/zozu-velko.png)
  if(NOT EXISTS ${png})
    continue()
  endif()
  file(READ ${png} head LIMIT 24 HEX)
  string(SUBSTRING "${head}" 0 16 signature)
  string(SUBSTRING "${head}" 32 8 width_hex)
  string(SUBSTRING "${head}" 40 8 height_hex)
  math(EXPR width "0x${width_hex}")
  math(EXPR height "0x${height_hex}")
  if(NOT signature STREQUAL "89504e470d0a1a0a")
    problem("${size}x${size} icon is not a PNG file")
  elseif(NOT width EQUAL size OR NOT height EQUAL size)
    problem("${size}x${size} icon is ${width}x${height}")
  endif()
endforeach()

# The installed desktop entry validates, and what it names is what was installed.
set(desktop ${root}/share/applications/${APP_ID}.desktop)
if(EXISTS ${desktop})
  execute_process(COMMAND ${DESKTOP_FILE_VALIDATE} ${desktop}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0 OR NOT out STREQUAL "")
    problem("desktop-file-validate rejects the installed entry:\n${out}")
  endif()
  file(STRINGS ${desktop} lines)
  foreach(key Exec TryExec Icon StartupWMClass)
    set(${key} "")
    foreach(line IN LISTS lines)
      if(line MATCHES "^${key}=(.*)$")
        set(${key} "${CMAKE_MATCH_1}")
      endif()
    endforeach()
  endforeach()
  # Both name the installed program by its absolute path under the prefix given to the install.
  string(REGEX REPLACE " .*" "" exec_program "${Exec}")
  foreach(key exec_program TryExec)
    if(NOT ${key} STREQUAL "/usr/games/${EXE_NAME}")
      problem("the desktop entry's ${key} is '${${key}}', not /usr/games/${EXE_NAME}")
    endif()
  endforeach()
  foreach(size IN LISTS icon_sizes)
    if(NOT EXISTS ${root}/share/icons/hicolor/${size}x${size}/apps/${Icon}.png)
      problem("Icon=${Icon} has no ${size}x${size} hicolor icon")
    endif()
  endforeach()
  # The X11 backend names the window's class after the executable.
  if(NOT StartupWMClass STREQUAL EXE_NAME)
    problem("StartupWMClass=${StartupWMClass} is not the window class ${EXE_NAME}")
  endif()
endif()

# The AppStream metadata and the desktop entry it launches, checked together as installed.
execute_process(COMMAND ${APPSTREAMCLI} validate-tree --no-net ${WORK_DIR}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  problem("appstreamcli validate-tree rejects the installed tree:\n${out}")
endif()

if(problems)
  list(JOIN problems "\n" text)
  message(FATAL_ERROR "${text}")
endif()
list(JOIN installed " " installed_text)
message(STATUS "installed and checked: ${installed_text}")
