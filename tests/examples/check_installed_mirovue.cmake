# Builds Mirovue (SOURCE) in WORK as a project of its own against the library
# installed under PREFIX alone, as a program outside this tree would, with the
# compilers the library was built with, linked with the sanitizer runtimes of
# FLAGS that the library needs, and as a unity build when UNITY is true. Its
# own code is compiled unoptimised and without the sanitizers' checks (the
# tree's own build checks it): what is checked here is what it links and
# loads, and it builds in a fraction of the time. Then checks that the player
# carries none of the platform's code: every drawing and kernel function it
# calls is imported from the one platform library, and a running player has
# that library loaded once, from PREFIX. The running player is driven with
# simulated input (drive_zoom.c, XTest) to play a recording written with
# FIXTURES and to drag a zoom selection over it: the outline its drawing
# callback puts over the pictures with those imported functions must show in
# the screen's pixels, and the zoom window must open. What the screen showed
# is left in WORK/zoom_selection.ppm.
# Without an X display the player is not started.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/run_step.cmake)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
run(${CMAKE_COMMAND} -S ${SOURCE} -B build -G ${GENERATOR} -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCMAKE_PREFIX_PATH=${PREFIX}
    "-DCMAKE_EXE_LINKER_FLAGS=${FLAGS}"
    -DCMAKE_UNITY_BUILD=${UNITY})
file(STRINGS ${WORK}/build/CMakeCache.txt package_dir REGEX "^Korvex_DIR:")
if(NOT package_dir MATCHES "=${PREFIX}/")
  message(FATAL_ERROR "find_package(Korvex) found ${package_dir}, not the package under ${PREFIX}")
endif()
run(${CMAKE_COMMAND} --build build --target mirovue --parallel 2)
set(player ${WORK}/build/mirovue)

run(ldd ${player})
foreach(library korvex korvex_platform)
  if(NOT output MATCHES "lib${library}\\.so\\.[0-9]+ => ${PREFIX}/")
    message(FATAL_ERROR "mirovue does not load lib${library}.so from ${PREFIX}:\n${output}")
  endif()
endforeach()

# None of the platform's functions is the player's own: no platform:: name,
# no drawing or kernel function under its Windows name, no thread-pool
# manager. Those it calls are undefined, imported from the library.
run(nm --defined-only --demangle ${player})
string(REGEX MATCHALL "[^\n]*(platform::|CTpManager|TpManager)[^\n]*" own "${output}")
set(imported CreatePen SelectObject GetStockObject SetBkMode SetTextColor MoveToEx LineTo GetTextExtentPoint32W
    TextOutW DeleteObject GetUserDefaultUILanguage)
foreach(name IN LISTS imported)
  string(REGEX MATCHALL "[^\n]* ${name}(\\([^\n]*)?\n" defined "${output}")
  list(APPEND own ${defined})
endforeach()
if(own)
  message(FATAL_ERROR "mirovue defines functions of the platform library:\n${own}")
endif()
run(nm --dynamic --undefined-only --demangle ${player})
foreach(name IN LISTS imported)
  if(NOT output MATCHES " U ${name}[(\n]")
    message(FATAL_ERROR "mirovue does not import ${name} from the platform library:\n${output}")
  endif()
endforeach()

if("$ENV{DISPLAY}" STREQUAL "")
  message(STATUS "installed-mirovue: built and checked; not started, no X display")
  return()
endif()
# The running player, with settings of its own that list a recording of 20
# seconds as its one recent file, driven by drive_zoom.c; seeing the outline
# on the screen shows the imported drawing functions at work on the library's
# device context. Meanwhile its memory map holds one platform library, the
# prefix's.
run(${FIXTURES} v30 ${WORK}/zoom.v30 --size 352x288 --frames 500 --gop 25)
file(WRITE ${WORK}/settings/Mirovue/Mirovue.ini "[Recent File List]\nfile1=${WORK}/zoom.v30\n")
run(${C_COMPILER} -O1 -g -o drive_zoom ${CMAKE_CURRENT_LIST_DIR}/drive_zoom.c -lX11 -lXtst)
# The player gets an X server of its own: the simulated input and the
# screen's pixels must meet no other test's windows. The server writes its
# display number and a newline to descriptor 3. Whatever way the drive ends,
# the player and the server are stopped and waited for; the step as a whole
# is bounded, so that a player that does not end on its signal is killed
# with anything else left of the step. (No semicolons in the script: run()
# would split it at them.)
bounded(drive 900 sh -c [[
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$1/display.txt" 2>"$1/xvfb.log" &
  server=$!
  waited=0
  until [ "$(wc -l < "$1/display.txt")" -ge 1 ]
  do
    waited=$((waited + 1))
    if [ $waited -gt 1200 ] || ! kill -0 $server 2>/dev/null
    then
      echo "Xvfb did not start: see $1/xvfb.log"
      kill $server 2>/dev/null
      wait $server
      exit 1
    fi
    sleep 0.05
  done
  export DISPLAY=":$(cat "$1/display.txt")"
  XDG_CONFIG_HOME="$1/settings" "$2" &
  pid=$!
  "$1/drive_zoom" 352 288 "$1/zoom_selection.ppm"
  driven=$?
  cat "/proc/$pid/maps" > "$1/maps.txt"
  alive=$?
  kill "$pid"
  wait "$pid"
  kill $server
  wait $server
  [ "$driven" -eq 0 ] && exit $alive
  exit $driven
]] check ${WORK} ${player})
run(${drive})
string(STRIP "${output}" output)
message(STATUS "${output}")
file(STRINGS ${WORK}/maps.txt mapped REGEX "libkorvex_platform")
list(TRANSFORM mapped REPLACE ".* " "")
list(REMOVE_DUPLICATES mapped)
list(LENGTH mapped count)
if(NOT count EQUAL 1 OR NOT mapped MATCHES "^${PREFIX}/")
  message(FATAL_ERROR "the running player maps the platform library from ${count} files, not once from ${PREFIX}: ${mapped}")
endif()
message(STATUS "mirovue built against ${PREFIX}; it loads ${mapped}")
