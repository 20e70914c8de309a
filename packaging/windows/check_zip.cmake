# Makes the Windows zip from a windows build tree and checks what it holds: the exe and the
# read-me, in one folder named after the package.
# -DWINDOWS_BUILD=build-windows -DOUT=scratch folder -DVERSION=0.1.0
set(name zozu-velko-${VERSION}-win64)
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
execute_process(COMMAND ${CMAKE_CPACK_COMMAND} -G ZIP --config ${WINDOWS_BUILD}/CPackConfig.cmake
                        -B ${OUT}
                RESULT_VARIABLE rc OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT rc EQUAL 0 OR NOT EXISTS ${OUT}/${name}.zip)
  message(FATAL_ERROR "cpack -G ZIP did not make ${name}.zip (${rc}):\n${log}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${OUT}/${name}.zip OUTPUT_VARIABLE listing
                RESULT_VARIABLE rc)
string(REGEX REPLACE "\n$" "" listing "${listing}")
string(REPLACE "\n" ";" listing "${listing}")
list(SORT listing)
set(expected ${name}/README.txt ${name}/zozu-velko.exe)
if(NOT listing STREQUAL expected)
  message(FATAL_ERROR "${name}.zip holds [${listing}], expected [${expected}]")
endif()
message(STATUS "${name}.zip holds ${listing}")
