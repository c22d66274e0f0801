# Runs scripts/run-sample.sh for 3 seconds with a snapshot and checks that
# the snapshot is a 352 x 288 bitmap with a picture in it; without an X
# display it says it skipped.
include(${CMAKE_CURRENT_LIST_DIR}/sample_run_check.cmake)
file(REMOVE ${SNAPSHOT})
execute_process(COMMAND ${CMAKE_COMMAND} -E env KORVEX_BUILD_DIR=${BUILD} ${SCRIPT} 3 ${SNAPSHOT}
                RESULT_VARIABLE result)
check_sample_run(run-sample ${result} ${SNAPSHOT})
