#!/usr/bin/env bash
# Installs the dependencies, builds the engine, the player and the tests under
# AddressSanitizer and UndefinedBehaviorSanitizer (without the benchmarks) and
# runs the tests (display tests under Xvfb); then sums up the test cases.
# Then a second pass sees what the sanitizers cannot, the writes and reads of
# libraries we did not compile (libswscale, Cairo and Pango, libavcodec, SDL,
# Xlib) in our memory: a plain optimised build of only the test programs that
# hand our buffers to those libraries (ctest label foreign_buffers) runs them
# again under glibc's own heap checking, which aborts at the free of a
# corrupted block; and its guard_pages.* tests run the same programs with
# every larger block against a protected page (tests/support/guard_malloc.c),
# so that a read or write past one faults where it happens.
# Both builds turn compiler warnings into errors, and both are unity builds:
# each target's sources are compiled a few at a time as one file, which reads
# the headers they share (the toolkit's, GoogleTest's, the platform's) once;
# the libraries and the player compile in half the time, the tests in three
# quarters. The sanitizer build optimises with -O1, as is usual under the
# sanitizers: its optimised code compiles in a quarter less time than with
# -O2, and the tests take no more. Clang compiles it, in two fifths less
# time than GCC (the window tests' files in a third); the second pass is
# GCC's, the compiler users build with, so the engine's code is compiled by
# both and both compilers' warnings count.
# At the end (also after a failure) the wall and CPU time of each phase are
# printed.
# At the very end the run fails, naming them, if processes it started are
# still alive.
# JOBS: how many compiles and tests run at once (default: the processors this
# script may use).
# TEST_LOAD: runs the tests on a busy machine, with that many busy loops on
# the processors the tests use ("cores": one a processor), as a loaded CI
# machine has them; default none.
# CTEST_ARGS: more arguments for both ctest runs, e.g. "-L display" or
# "-R MirovueSoak --repeat until-fail:3".
# TEST_BUILD=release: instead of the two passes above, builds the program
# optimised as users build it (Release, in BUILD_DIR, default build-rel) and
# runs only its display tests (ctest label display): their input and pictures
# race the program far faster than under the sanitizers.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
jobs="${JOBS:-$(nproc)}"
on_display() { xvfb-run -a -s "-screen 0 1280x1024x24" "$@"; }
read -r -a ctest_args <<< "${CTEST_ARGS:-}"
status=0

# Without a session bus, no library may start one: libdbus would fork a bus
# launcher from a many-threaded program (under the sanitizer one that spins
# for ever).
export DBUS_SESSION_BUS_ADDRESS="${DBUS_SESSION_BUS_ADDRESS:-disabled:}"

# Every process of the run carries this mark in its environment, so that the
# end of the run finds those still alive, whoever started them.
run_mark="KORVEX_TEST_RUN=$$.$(date +%s%N)"
export "${run_mark?}"
left_running() {
  local found environ pid
  # Read by a process without the mark, so that it does not find itself; a
  # process may end while it is read.
  found="$(env -u KORVEX_TEST_RUN grep -lzxF "$run_mark" /proc/[0-9]*/environ 2>/dev/null || true)"
  for environ in $found; do
    pid="${environ#/proc/}"
    pid="${pid%/environ}"
    [ "$pid" = $$ ] || echo "$pid $(tr '\0' ' ' < "/proc/$pid/cmdline" 2>/dev/null || true)"
  done
}
check_nothing_left() {
  local left waited=0
  # A process that is ending (an X server told to stop) is given a while.
  while left="$(left_running)"; [ -n "$left" ] && [ $waited -lt 30 ]; do
    sleep 1
    waited=$((waited + 1))
  done
  [ -z "$left" ] && return 0
  echo "The run left these processes running; they are ended now:" >&2
  echo "$left" >&2
  kill -9 $(cut -d' ' -f1 <<< "$left") 2>/dev/null || true
  return 1
}

# start_load: TEST_LOAD busy processes on the processors this script may use,
# ended when the run ends.
busy_pids=()
start_load() {
  local count="${TEST_LOAD:-0}"
  [ "$count" = cores ] && count="$(nproc)"
  for ((i = 0; i < count; i++)); do
    sh -c 'while :; do :; done' &
    busy_pids+=($!)
  done
  [ "$count" -eq 0 ] || echo "Testing beside $count busy loops"
}
stop_load() {
  [ ${#busy_pids[@]} -eq 0 ] || kill "${busy_pids[@]}" 2>/dev/null || true
  wait "${busy_pids[@]}" 2>/dev/null || true
  busy_pids=()
}

# phase NAME COMMAND...: runs COMMAND as one phase of the run and notes its
# wall time and the CPU time (user and system) of the processes it ran.
ticks="$(getconf CLK_TCK)"
phase_lines=()
run_start=$SECONDS
children_cpu() {
  local stat
  read -r -a stat < /proc/$$/stat
  echo $((stat[15] + stat[16]))  # cutime and cstime: children waited for
}
clock() { printf '%d:%02d' $(($1 / 60)) $(($1 % 60)); }
phase() {
  local name="$1" start=$SECONDS cpu result=0
  cpu="$(children_cpu)"
  shift
  "$@" || result=$?
  phase_lines+=("$(printf '  %-22s %8s %9s%s' "$name" "$(clock $((SECONDS - start)))" \
                  "$(clock $((($(children_cpu) - cpu) / ticks)))" "$([ $result -eq 0 ] || echo "  (failed: $result)")")")
  return $result
}
print_phases() {
  stop_load
  echo
  echo "Time of each phase (minutes:seconds):"
  printf '  %-22s %8s %9s\n' phase wall CPU
  printf '%s\n' "${phase_lines[@]}"
  printf '  %-22s %8s %9s\n' total "$(clock $((SECONDS - run_start)))" "$(clock $(($(children_cpu) / ticks)))"
}
trap print_phases EXIT

phase packages "$top/scripts/install-deps.sh" build mirovue

build="${BUILD_DIR:-$top/build-ci}"
build_sanitized() {
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVEX_SANITIZE=ON -DKORVEX_BENCH=OFF \
    -DKORVEX_WARNINGS_AS_ERRORS=ON -DCMAKE_UNITY_BUILD=ON -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" &&
    cmake --build "$build" -j"$jobs"
}
# The tests ask the fixture writer for the same recordings again and again:
# it keeps what it wrote in the build's folder and copies it from there
# (tools/fixtures/kept_recordings.h).
keep_fixtures() { export KORVEX_FIXTURES_CACHE="$1/kept-fixtures"; }
# run_tests ARGS...: the tests of the build (ARGS: more for ctest) under
# Xvfb, their results in its test-results folder.
run_tests() (
  cd "$build"
  keep_fixtures "$build"
  rm -rf test-results
  on_display ctest --output-on-failure -j"$jobs" --timeout 600 --output-junit test-results/ctest.xml "$@" \
    "${ctest_args[@]}"
)
test_sanitized() (
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  run_tests
)

if [ "${TEST_BUILD:-}" = release ]; then
  build="${BUILD_DIR:-$top/build-rel}"
  build_release() {
    # A new folder goes without the benchmarks; one made earlier keeps its choice.
    local options=()
    [ -f "$build/CMakeCache.txt" ] || options=(-DKORVEX_BENCH=OFF)
    cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "${options[@]}" && cmake --build "$build" -j"$jobs"
  }
  phase "release build" build_release
  start_load
  phase "release display tests" run_tests -L display || status=$?
  stop_load
  "$top/scripts/test-report.sh" "$build/test-results" || status=1
  check_nothing_left || status=1
  exit $status
fi

phase "sanitizer build" build_sanitized
start_load
phase "sanitizer tests" test_sanitized || status=$?
"$top/scripts/test-report.sh" "$build/test-results" || status=1

# Only the programs of that pass and what they run, optimised as users build
# the library, with line tables for a backtrace of a fault.
plain="${PLAIN_BUILD_DIR:-$top/build-ci-plain}"
build_heap_checked() {
  cmake -S "$top" -B "$plain" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVEX_SANITIZE=OFF -DKORVEX_BENCH=OFF \
    -DKORVEX_WARNINGS_AS_ERRORS=ON -DCMAKE_UNITY_BUILD=ON -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" &&
    cmake --build "$plain" -j"$jobs" --target korvex_foreign_buffer_tests
}
# The checking allocator (libc_malloc_debug, part of glibc) goes into the test
# programs, not into the X server; the guard_pages.* tests preload theirs
# instead. Its lock is not reset in a child forked while another thread holds
# it: no session bus, so that libdbus does not fork a launcher from the
# many-threaded programs.
test_heap_checked() (
  cd "$plain"
  keep_fixtures "$plain"
  rm -rf test-results
  on_display env LD_PRELOAD=libc_malloc_debug.so.0 GLIBC_TUNABLES=glibc.malloc.check=3 MALLOC_PERTURB_=165 \
    DBUS_SESSION_BUS_ADDRESS=disabled: ctest -L '^(foreign_buffers|guard_pages)$' --output-on-failure -j"$jobs" \
    --timeout 600 --output-junit test-results/ctest.xml "${ctest_args[@]}"
)
stop_load
phase "heap-checking build" build_heap_checked
start_load
phase "heap-checking tests" test_heap_checked || status=$?
stop_load
"$top/scripts/test-report.sh" "$plain/test-results" || status=1
check_nothing_left || status=1
exit $status
