# The install record and the `uninstall` target.
#
# `cmake --install build` ends by adding every file it put on this system, with its SHA-256, to
# build/zozu-velko-install-record.txt; `cmake --build build --target uninstall` removes the
# files listed there. CMake's own build/install_manifest.txt is no guide: every install
# rewrites it, CPack's staging install included, which fills it with the package's /usr paths.
# The record has its own name, only installs onto this system (no DESTDIR) write it, and a file
# is removed only while it is still the one this build installed and no Debian package owns it,
# so the uninstall cannot take away another installation's files.
#
# ZV_INSTALL_RECORD in the environment names another record file (the tests keep theirs apart).
# Included by CMakeLists.txt beside it, after the install rules: its install step must run after
# every other one.
set(ZV_INSTALL_RECORD ${CMAKE_BINARY_DIR}/zozu-velko-install-record.txt)
install(CODE "
  set(ZV_INSTALL_RECORD \"${ZV_INSTALL_RECORD}\")
  include(\"${CMAKE_CURRENT_LIST_DIR}/install_record.cmake\")
")
add_custom_target(uninstall
                  COMMAND ${CMAKE_COMMAND} -DZV_INSTALL_RECORD=${ZV_INSTALL_RECORD}
                          -P ${CMAKE_CURRENT_LIST_DIR}/remove_installed.cmake
                  COMMENT "Removing the files `cmake --install` put on this system"
                  VERBATIM)
