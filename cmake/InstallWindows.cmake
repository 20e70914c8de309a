# Packaging of the Windows build: `cpack -G ZIP` in build-windows/ makes
# zozu-velko-0.1.0-win64.zip holding zozu-velko.exe and a short read-me in one folder.
install(TARGETS zozu-velko RUNTIME DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/windows/README.txt DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME zozu-velko)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Zozu Velko developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_FILE_NAME zozu-velko-${PROJECT_VERSION}-win64)
set(CPACK_STRIP_FILES ON)
include(${PROJECT_SOURCE_DIR}/cmake/CPackReproducible.cmake)
include(CPack)
