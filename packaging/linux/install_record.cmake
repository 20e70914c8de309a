# Install step (run last by `cmake --install`): adds the files this install wrote to the
# install record, each with its SHA-256. See Uninstall.cmake.
#
# Inputs: ZV_INSTALL_RECORD (overridden by the environment variable of that name) and
# CMAKE_INSTALL_MANIFEST_FILES, the list `cmake --install` keeps of what it installed.
if(NOT "$ENV{DESTDIR}" STREQUAL "")
  # A staged install (CPack, a distribution's package build): nothing lands on this system.
  return()
endif()
if(DEFINED ENV{ZV_INSTALL_RECORD})
  set(ZV_INSTALL_RECORD "$ENV{ZV_INSTALL_RECORD}")
endif()

# Earlier entries stay unless this install wrote the same path again.
set(entries "")
if(EXISTS "${ZV_INSTALL_RECORD}")
  file(STRINGS "${ZV_INSTALL_RECORD}" old_lines REGEX "^[0-9a-f]+  /")
  foreach(line IN LISTS old_lines)
    string(REGEX REPLACE "^[0-9a-f]+  " "" path "${line}")
    # list(FIND), not if(IN_LIST): an install script has no policies set, and setting one
    # from an included file warns (CMP0011) at every install and cpack run.
    list(FIND CMAKE_INSTALL_MANIFEST_FILES "${path}" again)
    if(again EQUAL -1)
      list(APPEND entries "${line}")
    endif()
  endforeach()
endif()
foreach(path IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
  file(SHA256 "${path}" hash)
  list(APPEND entries "${hash}  ${path}")
endforeach()

list(JOIN entries "\n" text)
file(WRITE "${ZV_INSTALL_RECORD}"
     "# Files `cmake --install` put on this system, with their SHA-256.\n"
     "# `cmake --build <build folder> --target uninstall` removes each one still unchanged.\n"
     "${text}\n")
message(STATUS "Recorded for the uninstall target: ${ZV_INSTALL_RECORD}")
