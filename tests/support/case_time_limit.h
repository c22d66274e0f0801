// A watchdog for the window tests: a test that runs far longer than any
// should has its threads' stacks printed (through gdb, when installed)
// before the test runner's time-out kills the process without a word.
#pragma once

// Starts the watchdog for this process; seconds: how long one test may run
// (MIROVUE_HANG_REPORT_SECONDS, when set, says otherwise).
void StartHangReport(int seconds);
