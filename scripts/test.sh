#!/usr/bin/env bash
# Installs the dependencies, builds the engine, the player and the tests under
# AddressSanitizer and UndefinedBehaviorSanitizer (without the benchmarks) and
# runs the tests (display tests under Xvfb); then sums up the test cases.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
"$top/scripts/install-deps.sh" build mirovue
build="${BUILD_DIR:-$top/build-ci}"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVEX_SANITIZE=ON -DKORVEX_BENCH=OFF
cmake --build "$build" -j"$(nproc)"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
cd "$build"
rm -rf test-results
status=0
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j"$(nproc)" --timeout 600 \
  --output-junit test-results/ctest.xml || status=$?
"$top/scripts/test-report.sh" test-results || status=1
exit $status
