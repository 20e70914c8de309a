# Makes a ZIP with cpack from a build tree and checks what it holds: in one folder named after
# the package, exactly the expected files, the licences among them with the texts of the source
# tree's LICENSE and src/draw/FONT-LICENSE (line ends aside), and those of any NOTICES.
# -DBUILD=build-windows -DOUT=scratch folder -DNAME=zozu-velko-0.1.0-win64 -DSOURCE_DIR=...
# and either -DEXPECTED=the files' names, or -DFOLDER=a folder whose files it must hold (the page);
# -DNOTICES=more notice files of the source tree that the ZIP holds as NAME.txt (the page's
# src/web/THIRD-PARTY-NOTICES).
set(zip ${OUT}/${NAME}.zip)
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
execute_process(COMMAND ${CMAKE_CPACK_COMMAND} -G ZIP --config ${BUILD}/CPackConfig.cmake -B ${OUT}
                RESULT_VARIABLE rc OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT rc EQUAL 0 OR NOT EXISTS ${zip})
  message(FATAL_ERROR "cpack -G ZIP did not make ${NAME}.zip (${rc}):\n${log}")
endif()
if(log MATCHES "CMake Warning")
  message(FATAL_ERROR "cpack -G ZIP warned:\n${log}")
endif()

if(FOLDER)
  file(GLOB_RECURSE EXPECTED LIST_DIRECTORIES false RELATIVE ${FOLDER} ${FOLDER}/*)
endif()
set(wanted "")
foreach(name IN LISTS EXPECTED)
  list(APPEND wanted ${NAME}/${name})
endforeach()
list(SORT wanted)
execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${zip} OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
string(REGEX REPLACE "\n$" "" listing "${listing}")
string(REPLACE "\n" ";" listing "${listing}")
list(SORT listing)
if(NOT rc EQUAL 0 OR NOT listing STREQUAL wanted)
  message(FATAL_ERROR "${NAME}.zip holds [${listing}], expected [${wanted}]")
endif()

# The licences, word for word.
file(MAKE_DIRECTORY ${OUT}/unpacked)
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${zip} WORKING_DIRECTORY ${OUT}/unpacked
                RESULT_VARIABLE rc)
foreach(licence LICENSE src/draw/FONT-LICENSE ${NOTICES})
  get_filename_component(name ${licence} NAME)
  set(copy ${OUT}/unpacked/${NAME}/${name}.txt)
  if(NOT EXISTS ${copy})
    message(FATAL_ERROR "${NAME}.zip lacks ${name}.txt")
  endif()
  file(READ ${copy} got)
  file(READ ${SOURCE_DIR}/${licence} want)
  string(REPLACE "\r\n" "\n" got "${got}")
  if(NOT got STREQUAL want)
    message(FATAL_ERROR "${name}.txt in ${NAME}.zip is not the text of ${licence}")
  endif()
endforeach()
message(STATUS "${NAME}.zip holds ${listing}")
