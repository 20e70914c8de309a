# Packaging of the Windows build: `cpack -G ZIP` in build-windows/ makes
# zozu-velko-0.1.0-win64.zip holding, in one folder, zozu-velko.exe, a short read-me and the
# licences: LICENSE.txt (the MIT licence of the code and art) and FONT-LICENSE.txt (the SIL
# Open Font License of the label font's glyphs), with Windows line ends like the read-me's.
install(TARGETS zozu-velko RUNTIME DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/windows/README.txt DESTINATION .)
foreach(licence LICENSE src/draw/FONT-LICENSE)
  get_filename_component(name ${licence} NAME)
  configure_file(${PROJECT_SOURCE_DIR}/${licence} ${CMAKE_BINARY_DIR}/dist/${name}.txt @ONLY
                 NEWLINE_STYLE CRLF)
  install(FILES ${CMAKE_BINARY_DIR}/dist/${name}.txt DESTINATION .)
endforeach()

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME zozu-velko)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Zozu Velko developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_FILE_NAME zozu-velko-${PROJECT_VERSION}-win64)
set(CPACK_STRIP_FILES ON)
include(${PROJECT_SOURCE_DIR}/cmake/CPackReproducible.cmake)
include(CPack)
