# Run by cpack after it made a package, before it copies it out (CPACK_POST_BUILD_SCRIPTS, set
# by cpack_project_config.cmake.in): writes the package again where its bytes would depend on
# the packager's umask, file system or user.
#
# CPack gives CPACK_GENERATOR, CPACK_PACKAGE_FILES (the package in its scratch folder),
# CPACK_TEMPORARY_DIRECTORY (what went into it) and CPACK_PACKAGE_FILE_NAME.

# A .deb is an ar archive of debian-binary, control.tar.gz and data.tar.gz. cpack writes the
# three as files, with the modes the umask gives (0664 under umask 002), and copies those modes
# into the members' headers; this writes the archive again from the same files, each header
# as cpack wrote it but for the mode, 0644.
function(zv_deb_member_modes deb members)
  file(READ ${deb} magic LIMIT 8)
  if(NOT magic STREQUAL "!<arch>\n")
    message(FATAL_ERROR "${deb} is not an ar archive")
  endif()
  file(SIZE ${deb} total)
  set(scratch ${deb}.parts)
  file(REMOVE_RECURSE ${scratch})
  file(WRITE ${scratch}/magic "${magic}")
  file(WRITE ${scratch}/pad "\n")
  set(parts ${scratch}/magic)
  set(offset 8)
  set(n 0)
  while(offset LESS total)
    # name[16] mtime[12] uid[6] gid[6] mode[8] size[10] "`\n"
    file(READ ${deb} header OFFSET ${offset} LIMIT 60)
    string(SUBSTRING "${header}" 0 16 name)
    string(STRIP "${name}" name)
    string(SUBSTRING "${header}" 48 10 size)
    string(STRIP "${size}" size)
    string(SUBSTRING "${header}" 58 2 end)
    set(member ${members}/${name})
    if(NOT end STREQUAL "`\n" OR NOT EXISTS ${member})
      message(FATAL_ERROR "${deb}: no member header at byte ${offset}, or no ${member}")
    endif()
    file(SIZE ${member} member_size)
    if(NOT member_size EQUAL size)
      message(FATAL_ERROR "${deb}: ${name} holds ${size} bytes, ${member} ${member_size}")
    endif()
    string(SUBSTRING "${header}" 0 40 before_mode)
    string(SUBSTRING "${header}" 48 12 after_mode)
    math(EXPR n "${n} + 1")
    file(WRITE ${scratch}/header${n} "${before_mode}100644  ${after_mode}")
    list(APPEND parts ${scratch}/header${n} ${member})
    math(EXPR odd "${size} % 2")
    if(odd)
      list(APPEND parts ${scratch}/pad)
    endif()
    math(EXPR offset "${offset} + 60 + ${size} + ${odd}")
  endwhile()
  execute_process(COMMAND ${CMAKE_COMMAND} -E cat ${parts} OUTPUT_FILE ${scratch}/deb
                  RESULT_VARIABLE rc)
  file(SIZE ${scratch}/deb written)
  if(NOT rc EQUAL 0 OR NOT written EQUAL total)
    message(FATAL_ERROR "could not write ${deb} again (${rc}, ${written} of ${total} bytes)")
  endif()
  file(RENAME ${scratch}/deb ${deb})
  file(REMOVE_RECURSE ${scratch})
endfunction()

foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(CPACK_GENERATOR STREQUAL "DEB")
    zv_deb_member_modes(${package} ${CPACK_TEMPORARY_DIRECTORY})
  elseif(CPACK_GENERATOR STREQUAL "ZIP" AND ZV_PYTHON3)
    execute_process(COMMAND ${ZV_PYTHON3} ${ZV_WRITE_ZIP} ${CPACK_TEMPORARY_DIRECTORY} ${package}
                            ${CPACK_PACKAGE_FILE_NAME} $ENV{SOURCE_DATE_EPOCH}
                    RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "write_zip.py failed (${rc}) on ${package}")
    endif()
  endif()
endforeach()
