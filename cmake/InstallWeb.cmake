# The page folder of the browser build (web/ of the build tree, which scripts/web.sh serves) and
# its packaging: `cpack -G ZIP` in build-web/ makes zozu-velko-0.1.0-web.zip holding every file
# of that folder in one folder, ready to be put on a web server.
#
# The licences travel with the page: LICENSE.txt (the MIT licence of the code and art) and
# FONT-LICENSE.txt (the SIL Open Font License of the label font's glyphs) are copied into the
# folder. The archive takes whatever the folder holds at packaging time, so a file the page
# gains is packaged too, as reproducibly as the rest (cmake/CPackReproducible.cmake).
set(ZV_WEB_DIR ${CMAKE_BINARY_DIR}/web)
set(licence_copies "")
foreach(licence LICENSE src/draw/FONT-LICENSE)
  get_filename_component(name ${licence} NAME)
  add_custom_command(OUTPUT ${ZV_WEB_DIR}/${name}.txt
                     COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/${licence}
                             ${ZV_WEB_DIR}/${name}.txt
                     DEPENDS ${PROJECT_SOURCE_DIR}/${licence}
                     VERBATIM)
  list(APPEND licence_copies ${ZV_WEB_DIR}/${name}.txt)
endforeach()
add_custom_target(zv_web_licences ALL DEPENDS ${licence_copies})
add_dependencies(zozu-velko zv_web_licences)

install(DIRECTORY ${ZV_WEB_DIR}/ DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME zozu-velko)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Zozu Velko developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_FILE_NAME zozu-velko-${PROJECT_VERSION}-web)
include(${PROJECT_SOURCE_DIR}/cmake/CPackReproducible.cmake)
include(CPack)
