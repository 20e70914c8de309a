# cmake -P: draws the SIZE x SIZE program icon with zozu-art and compares it with the committed
# icon of the page (the favicon at 32, the manifest's at 192 and 512) byte for byte. To refresh
# one: build/tools/zozu-art icon SIZE src/web/FILE.png
# -DZOZU_ART=... -DSIZE=32 -DCOMMITTED=src/web/favicon.png -DFRESH=scratch file
execute_process(COMMAND ${ZOZU_ART} icon ${SIZE} ${FRESH} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "zozu-art icon failed (${rc})")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${COMMITTED} ${FRESH} RESULT_VARIABLE diff)
if(NOT diff EQUAL 0)
  message(FATAL_ERROR "${COMMITTED} is not the program icon zozu-art draws now (${FRESH}); "
                      "refresh it with: zozu-art icon ${SIZE} ${COMMITTED}")
endif()
