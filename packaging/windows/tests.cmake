# The checks of what the Windows tree made (ZV_WINDOWS_EXE, built by the windows preset), run by
# the native build with the build machine's tools: mingw-w64's objdump reads the exe, cpack makes
# the ZIP. Included by CMakeLists.txt beside it, whose install rules fill the ZIP.
if(NOT EXISTS ${ZV_WINDOWS_EXE})
  return()
endif()
get_filename_component(zv_windows_build ${ZV_WINDOWS_EXE} DIRECTORY)
get_filename_component(zv_windows_build ${zv_windows_build} DIRECTORY)

# The exe: a GUI program importing system DLLs only, with its icon and manifest, hardened.
if(EXISTS ${ZV_MINGW_OBJDUMP})
  add_test(NAME windows_exe_hardened_gui_with_system_dlls
           COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${ZV_MINGW_OBJDUMP} -DEXE=${ZV_WINDOWS_EXE}
                   -P ${CMAKE_CURRENT_LIST_DIR}/check_exe.cmake)
  set_tests_properties(windows_exe_hardened_gui_with_system_dlls PROPERTIES LABELS packaging)
endif()

# The ZIP cpack makes in that tree holds exactly the exe, the read-me, both licences and the
# notices of what the exe links; the ZIP stays for the next check.
if(EXISTS ${zv_windows_build}/CPackConfig.cmake)
  set(zv_windows_zip_dir ${CMAKE_CURRENT_BINARY_DIR}/windows-zip)
  add_test(NAME windows_zip_holds_exe_readme_and_licences
           COMMAND ${CMAKE_COMMAND} -DBUILD=${zv_windows_build}
                   -DOUT=${zv_windows_zip_dir}
                   -DNAME=zozu-velko-${PROJECT_VERSION}-win64 -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
                   "-DEXPECTED=zozu-velko.exe;README.txt;LICENSE.txt;FONT-LICENSE.txt;MINGW-W64-LICENSE.txt;GCC-LICENSE.txt"
                   -P ${PROJECT_SOURCE_DIR}/packaging/check_zip.cmake)
  set_tests_properties(windows_zip_holds_exe_readme_and_licences PROPERTIES LABELS packaging
                       RESOURCE_LOCK zv_windows_tree FIXTURES_SETUP zv_windows_zip)
  # Every third-party object and archive member the exe's link map names (mingw-w64's runtime,
  # winpthreads, GCC's libraries) has its Debian package's copyright file in the ZIP.
  if(ZV_PYTHON3)
    add_test(NAME windows_zip_carries_third_party_notices
             COMMAND ${ZV_PYTHON3} ${PROJECT_SOURCE_DIR}/packaging/check_notices.py
                     ${zv_windows_zip_dir}/zozu-velko-${PROJECT_VERSION}-win64.zip
                     ${ZV_WINDOWS_EXE}.map)
    set_tests_properties(windows_zip_carries_third_party_notices PROPERTIES LABELS packaging
                         FIXTURES_REQUIRED zv_windows_zip)
  endif()
endif()
