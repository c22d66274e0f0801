# check_sample_run(NAME RESULT SNAPSHOT): checks a run of the sample program
# (called NAME in messages) that answered RESULT: it played and wrote
# SNAPSHOT, the sample's 352 x 288 bitmap with a picture in it. Without a
# display named the sample refuses to start (answer 3), as the display tests
# skip; ctest reads the message "NAME skipped: no X display" as a skip.
function(check_sample_run name result snapshot)
  if(result EQUAL 3 AND "$ENV{DISPLAY}" STREQUAL "")
    message(STATUS "${name} skipped: no X display")
    return()
  endif()
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${name} answered ${result}")
  endif()
  if(NOT EXISTS ${snapshot})
    message(FATAL_ERROR "no snapshot written")
  endif()
  file(SIZE ${snapshot} size)
  math(EXPR expected "54 + 352 * 288 * 3")
  if(NOT size EQUAL expected)
    message(FATAL_ERROR "snapshot of ${size} bytes, ${expected} expected")
  endif()
  file(READ ${snapshot} magic LIMIT 2 HEX)
  if(NOT magic STREQUAL "424d")
    message(FATAL_ERROR "snapshot is not a bitmap")
  endif()
  # A picture, not a black or blank window: the middle row holds several
  # colours.
  math(EXPR row "54 + 144 * 352 * 3")
  file(READ ${snapshot} pixels OFFSET ${row} LIMIT 1056 HEX)
  string(REGEX MATCHALL "[0-9a-f][0-9a-f]" bytes "${pixels}")
  list(REMOVE_DUPLICATES bytes)
  list(LENGTH bytes distinct)
  if(distinct LESS 8)
    message(FATAL_ERROR "the snapshot shows no picture (${distinct} distinct byte values in its middle row)")
  endif()
  message(STATUS "${name} played and its snapshot shows a picture")
endfunction()
