# Installs the build BUILD into a fresh PREFIX with `cmake --install` and
# writes the recording RECORDING that the installed sample plays.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install answered ${result}")
endif()
execute_process(COMMAND ${FIXTURES} v30 ${RECORDING} --size 352x288 --frames 100 --gop 25 RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "korvex-fixtures answered ${result}")
endif()
