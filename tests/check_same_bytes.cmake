# Runs a generator command and fails unless the file it writes equals the committed one byte for
# byte. -DOUT=fresh file -DCOMMITTED=committed file -DCOMMAND=the command, a ;-list.
execute_process(COMMAND ${COMMAND} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${COMMAND} failed: ${rc}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT} ${COMMITTED} RESULT_VARIABLE differ)
if(differ)
  list(JOIN COMMAND " " shown)
  message(FATAL_ERROR "${COMMITTED} is not what `${shown}` makes now; regenerate and commit it")
endif()
