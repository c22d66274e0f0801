# Runs scripts/run-sample.sh for 3 seconds with a snapshot and checks that
# the snapshot is a 352 x 288 bitmap with a picture in it; without an X
# display it says it skipped.
include(${CMAKE_CURRENT_LIST_DIR}/snapshot_check.cmake)
file(REMOVE ${SNAPSHOT})
execute_process(COMMAND ${CMAKE_COMMAND} -E env KORVEX_BUILD_DIR=${BUILD} ${SCRIPT} 3 ${SNAPSHOT}
                RESULT_VARIABLE result)
# Without a display named the script refuses to start (answer 3), as the
# display tests skip; ctest reads the message below as a skip.
if(result EQUAL 3 AND "$ENV{DISPLAY}" STREQUAL "")
  message(STATUS "run-sample skipped: no X display")
  return()
endif()
if(NOT result EQUAL 0)
  message(FATAL_ERROR "run-sample.sh answered ${result}")
endif()
check_snapshot(${SNAPSHOT})
message(STATUS "run-sample played and its snapshot shows a picture")
