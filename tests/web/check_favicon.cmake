# cmake -P: draws the 32 x 32 program icon with zozu-art and compares it with the committed
# favicon byte for byte. To refresh it: build/tools/zozu-art icon 32 src/web/favicon.png
execute_process(COMMAND ${ZOZU_ART} icon 32 ${FRESH} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "zozu-art icon failed (${rc})")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${COMMITTED} ${FRESH} RESULT_VARIABLE diff)
if(NOT diff EQUAL 0)
  message(FATAL_ERROR "${COMMITTED} is not the program icon zozu-art draws now (${FRESH}); "
                      "refresh it with: zozu-art icon 32 ${COMMITTED}")
endif()
