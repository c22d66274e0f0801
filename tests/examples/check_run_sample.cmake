# Runs scripts/run-sample.sh for 3 seconds with a snapshot and checks that
# the snapshot is a 352 x 288 bitmap with a picture in it; without an X
# display it says it skipped.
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
if(NOT EXISTS ${SNAPSHOT})
  message(FATAL_ERROR "no snapshot written")
endif()
file(SIZE ${SNAPSHOT} size)
math(EXPR expected "54 + 352 * 288 * 3")
if(NOT size EQUAL expected)
  message(FATAL_ERROR "snapshot of ${size} bytes, ${expected} expected")
endif()
file(READ ${SNAPSHOT} magic LIMIT 2 HEX)
if(NOT magic STREQUAL "424d")
  message(FATAL_ERROR "snapshot is not a bitmap")
endif()
# A picture, not a black or blank window: the middle row holds several
# colours.
math(EXPR row "54 + 144 * 352 * 3")
file(READ ${SNAPSHOT} pixels OFFSET ${row} LIMIT 1056 HEX)
string(REGEX MATCHALL "[0-9a-f][0-9a-f]" bytes "${pixels}")
list(REMOVE_DUPLICATES bytes)
list(LENGTH bytes distinct)
if(distinct LESS 8)
  message(FATAL_ERROR "the snapshot shows no picture (${distinct} distinct byte values in its middle row)")
endif()
message(STATUS "run-sample played and its snapshot shows a picture")
