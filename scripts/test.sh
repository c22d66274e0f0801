#!/usr/bin/env bash
# Installs the dependencies, builds the engine, the player and the tests under
# AddressSanitizer and UndefinedBehaviorSanitizer (without the benchmarks) and
# runs the tests (display tests under Xvfb); then sums up the test cases.
# Then a second pass sees what the sanitizers cannot, the writes and reads of
# libraries we did not compile (libswscale, Cairo, libavcodec, SDL) in our
# memory: a plain optimised build runs every test again under glibc's own heap
# checking, which aborts at the free of a corrupted block; its guard_pages.*
# tests run the programs that hand our buffers to those libraries with every
# larger block against a protected page (tests/support/guard_malloc.c).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
"$top/scripts/install-deps.sh" build mirovue
jobs="$(nproc)"
on_display() { xvfb-run -a -s "-screen 0 1280x1024x24" "$@"; }
status=0

build="${BUILD_DIR:-$top/build-ci}"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVEX_SANITIZE=ON -DKORVEX_BENCH=OFF
cmake --build "$build" -j"$jobs"
(
  cd "$build"
  rm -rf test-results
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  on_display ctest --output-on-failure -j"$jobs" --timeout 600 --output-junit test-results/ctest.xml
) || status=$?
"$top/scripts/test-report.sh" "$build/test-results" || status=1

# Only what the tests need: no benchmarks.
plain="${PLAIN_BUILD_DIR:-$top/build-ci-plain}"
cmake -S "$top" -B "$plain" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVEX_SANITIZE=OFF -DKORVEX_BENCH=OFF
cmake --build "$plain" -j"$jobs"
# The checking allocator (libc_malloc_debug, part of glibc) goes into the test
# programs, not into the X server. Its lock is not reset in a child forked
# while another thread holds it: no session bus, so that libdbus does not
# fork a launcher from the many-threaded programs.
(
  cd "$plain"
  rm -rf test-results
  on_display env LD_PRELOAD=libc_malloc_debug.so.0 GLIBC_TUNABLES=glibc.malloc.check=3 MALLOC_PERTURB_=165 \
    DBUS_SESSION_BUS_ADDRESS=disabled: ctest --output-on-failure -j"$jobs" --timeout 600 \
    --output-junit test-results/ctest.xml
) || status=$?
"$top/scripts/test-report.sh" "$plain/test-results" || status=1
exit $status
