// The time limit of each test case in a test program that runs many cases
// in one process: a case that runs far longer than any should is named, its
// threads' stacks are printed (through gdb, when installed) and the program
// aborts, so that the runner's report says which case hung instead of the
// runner's time-out killing the whole program without a word.
#pragma once

// Starts the watchdog for this process; seconds: how long one case may run
// (KORVEX_TEST_CASE_SECONDS, when set, says otherwise).
void LimitEachCase(int seconds);
