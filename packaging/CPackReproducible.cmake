# What every package CPack makes here shares (included before include(CPack)): the package's
# name, version, vendor and summary, and what makes the same sources give the same bytes
# whoever packages them, wherever, whenever:
# - directories of mode 0755 whatever the umask (files get fixed modes from their install rules);
# - archive members dated at the release's time (SOURCE_DATE_EPOCH: the packager's where they
#   set it, else the changelog's), in UTC;
# - the .deb's ar members of mode 0644 (cpack writes them with the umask's modes);
# - ZIP archives written again by write_zip.py: CPack lists their members in the order the
#   file system returns them and records the packager's user and group.
set(CPACK_PACKAGE_NAME zozu-velko)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Zozu Velko developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")

set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})

if(NOT ZV_PYTHON3)
  message(STATUS "python3 not found: `cpack -G ZIP` makes CPack's own archive, which depends on "
                 "the file system and the user")
endif()
set(ZV_CPACK_POST_BUILD ${CMAKE_CURRENT_LIST_DIR}/cpack_post_build.cmake)
set(ZV_WRITE_ZIP ${CMAKE_CURRENT_LIST_DIR}/write_zip.py)
configure_file(${CMAKE_CURRENT_LIST_DIR}/cpack_project_config.cmake.in
               ${CMAKE_BINARY_DIR}/CPackProjectConfig.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/CPackProjectConfig.cmake)
