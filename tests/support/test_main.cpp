// The main of the test programs that run all their cases in one process:
// GoogleTest's, with a time limit for each case (the runner's limit is the
// whole program's).
#include <gtest/gtest.h>

#include "tests/support/case_time_limit.h"

int main(int argc, char **argv) {
  testing::InitGoogleTest(&argc, argv);
  if (!testing::GTEST_FLAG(list_tests)) LimitEachCase(120);
  return RUN_ALL_TESTS();
}
