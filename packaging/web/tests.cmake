# The checks of what the browser tree made (ZV_WEB_DIR, the page the web preset builds), run by
# the native build: the licences travel with the page, in its folder, in each page made to stand
# alone, and in the page's ZIP, which cpack makes in that tree. Each skips (exit 77) until the
# web preset has built the page. Included by CMakeLists.txt beside it, whose rules fill the ZIP.
get_filename_component(zv_web_build ${ZV_WEB_DIR} DIRECTORY)
add_test(NAME web_page_carries_licences
         COMMAND sh -c "test -f \"$0/index.html\" || { echo \"skipped: no page in $0: build it with cmake --build --preset web\"; exit 77; }; exec \"$1\" -DFOLDER=\"$0\" -DSOURCE_DIR=\"$2\" -P \"$3\""
                 ${ZV_WEB_DIR} ${CMAKE_COMMAND} ${PROJECT_SOURCE_DIR}
                 ${CMAKE_CURRENT_LIST_DIR}/check_page_licences.cmake)
add_test(NAME web_zip_holds_page_and_licences
         COMMAND sh -c "test -f \"$0/CPackConfig.cmake\" && test -f \"$0/web/index.html\" || { echo \"skipped: no page built in $0\"; exit 77; }; exec \"$1\" -DBUILD=\"$0\" -DFOLDER=\"$0/web\" -DOUT=\"$2\" -DNAME=\"$3\" -DSOURCE_DIR=\"$4\" -DNOTICES=src/web/THIRD-PARTY-NOTICES -P \"$4/packaging/check_zip.cmake\""
                 ${zv_web_build} ${CMAKE_COMMAND} ${CMAKE_CURRENT_BINARY_DIR}/web-zip
                 zozu-velko-${PROJECT_VERSION}-web ${PROJECT_SOURCE_DIR})
set_tests_properties(web_page_carries_licences web_zip_holds_page_and_licences PROPERTIES
                     LABELS "web;packaging" SKIP_RETURN_CODE 77 TIMEOUT 120)
# cpack builds in the browser tree, as the release check does.
set_tests_properties(web_zip_holds_page_and_licences PROPERTIES RESOURCE_LOCK zv_web_tree)
