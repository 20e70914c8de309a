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

# The ZIP cpack makes in that tree holds exactly the exe, the read-me and both licences.
if(EXISTS ${zv_windows_build}/CPackConfig.cmake)
  add_test(NAME windows_zip_holds_exe_readme_and_licences
           COMMAND ${CMAKE_COMMAND} -DBUILD=${zv_windows_build}
                   -DOUT=${CMAKE_CURRENT_BINARY_DIR}/windows-zip
                   -DNAME=zozu-velko-${PROJECT_VERSION}-win64 -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
                   "-DEXPECTED=zozu-velko.exe;README.txt;LICENSE.txt;FONT-LICENSE.txt"
                   -P ${PROJECT_SOURCE_DIR}/packaging/check_zip.cmake)
  set_tests_properties(windows_zip_holds_exe_readme_and_licences PROPERTIES LABELS packaging
                       RESOURCE_LOCK zv_windows_tree)
endif()
