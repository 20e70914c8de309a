# Test fixture: builds the .deb with CPack into a scratch folder, as docs/packaging.md's package
# step does in build/, and checks that it made exactly the one package the other tests look for.
#
# cmake -DBUILD_DIR=... -DDEB_DIR=... -DCPACK=... -DVERSION=... -P build_deb.cmake
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${DEB_DIR})
file(MAKE_DIRECTORY ${DEB_DIR})
execute_process(COMMAND ${CPACK} -G DEB --config ${BUILD_DIR}/CPackConfig.cmake -B ${DEB_DIR}
                WORKING_DIRECTORY ${BUILD_DIR}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cpack -G DEB failed (${rc}):\n${out}")
endif()

execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE arch
                OUTPUT_STRIP_TRAILING_WHITESPACE)
file(GLOB debs ${DEB_DIR}/*.deb)
set(deb ${DEB_DIR}/zozu-velko_${VERSION}_${arch}.deb)
if(NOT debs STREQUAL deb)
  message(FATAL_ERROR "expected exactly ${deb}, cpack made: ${debs}")
endif()
message(STATUS "built ${deb}")
