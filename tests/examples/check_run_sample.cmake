# Runs scripts/run-sample.sh to the end of its recording with a snapshot and
# checks that the snapshot is a 352 x 288 bitmap with a picture in it; without
# an X display it says it skipped. Nothing the script started may be left
# running.
include(${CMAKE_CURRENT_LIST_DIR}/sample_run_check.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/run_step.cmake)
file(REMOVE ${SNAPSHOT})
bounded(script 240 ${CMAKE_COMMAND} -E env KORVEX_BUILD_DIR=${BUILD} ${SCRIPT} 0 ${SNAPSHOT})
execute_process(COMMAND ${script} RESULT_VARIABLE result)
check_sample_run(run-sample ${result} ${SNAPSHOT})
