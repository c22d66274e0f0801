#!/usr/bin/env bash
# test-report.sh DIR: sums up the test cases of the GoogleTest programs that
# ran all their cases in one process (DIR/*.xml, one per program, written by
# --gtest_output; the player's window tests, a group of cases in one process)
# and the tests ctest ran on their own (DIR/ctest.xml): how
# many ran, were skipped and failed, and the name of each that failed.
# Fails when a case or a ctest test failed.
set -euo pipefail
dir="${1:?usage: test-report.sh DIR}"
shopt -s nullglob
programs=("$dir"/*.xml)
# A run that selected none of these tests (CTEST_ARGS) left no results.
[ ${#programs[@]} -gt 0 ] || { echo "no test results in $dir"; exit 0; }
awk '
  FNR == 1 { file = FILENAME; sub(".*/", "", file); sub("\\.xml$", "", file); ctest = file == "ctest" }
  # ctest: one <testcase> per ctest test, a program of many cases counted as one
  ctest && /<testcase / {
    match($0, /name="[^"]*"/); name = substr($0, RSTART + 6, RLENGTH - 7)
    status = "run"
    if ($0 ~ /status="fail"/) status = "fail"; else if ($0 ~ /status="(notrun|disabled)"/) status = "skip"
    ctests++; if (status == "fail") { ctestFailed++; failedList = failedList "\n  " name } else if (status == "skip") ctestSkipped++
  }
  # a disabled case (its result "suppressed") did not run here: some run as ctest tests of their own
  !ctest && /<testcase / && !/result="suppressed"/ {
    match($0, /name="[^"]*"/); name = substr($0, RSTART + 6, RLENGTH - 7)
    match($0, /classname="[^"]*"/); suite = substr($0, RSTART + 11, RLENGTH - 12)
    current = file ": " suite "." name; cases++
    if ($0 ~ /result="skipped"/) skipped++
  }
  !ctest && /<testsuites / { reported[file] = 1 }
  !ctest && /<failure / && current != last { failed++; failedList = failedList "\n  " current; last = current }
  END {
    printf "%d test cases in %d programs of one process each: %d failed, %d skipped\n", cases, length(reported), failed, skipped
    printf "%d ctest tests (those programs and the other checks): %d failed, %d not run\n",
           ctests, ctestFailed, ctestSkipped
    if (failedList != "") printf "failed:%s\n", failedList
    exit (failed + ctestFailed > 0)
  }
' "${programs[@]}"
