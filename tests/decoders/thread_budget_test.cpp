// The decoder thread budget: the processors the process may run on shared
// out among the decoders decoding at once, and decoders that follow it.
#include <gtest/gtest.h>
#include <sched.h>

#include <memory>
#include <vector>

#include "korvex/decoders/thread_budget.h"
#include "korvex/formats/stream_types.h"
#include "tests/decoders/video_decoding.h"
#include "tests/support/wait_until.h"

namespace {

using namespace video_decoding;

TEST(ThreadBudget, SharesTheProcessorsOutAmongTheDecoders) {
  struct Case {
    DWORD processors, decoding, width, height, threads;
  };
  const Case cases[] = {
      // One large stream takes every processor; a few share them.
      {8, 1, 1920, 1080, 8},
      {8, 2, 1920, 1080, 4},
      {8, 3, 1920, 1080, 2},
      {8, 4, 1920, 1080, 2},
      // Once decoders outnumber the processors, one thread each.
      {8, 16, 704, 576, 1},
      {8, 64, 704, 576, 1},
      {4, 16, 1920, 1080, 1},
      {4, 5, 1920, 1080, 1},
      // Small pictures keep two threads busy at most, however many are free.
      {8, 1, 704, 576, 2},
      {8, 1, 720, 576, 2},
      {8, 1, 352, 288, 2},
      {8, 1, 1280, 720, 5},
      {4, 1, 1280, 720, 4},
      {64, 1, 3840, 2160, kMaxDecodeThreads},
      // One processor, or none known: one thread.
      {1, 1, 1920, 1080, 1},
      {0, 1, 1920, 1080, 1},
      {8, 0, 1920, 1080, 8},
      {8, 1, 0, 0, 2},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(BudgetedThreads(c.processors, c.decoding, c.width, c.height), c.threads)
        << c.processors << " processors, " << c.decoding << " decoding, " << c.width << "x" << c.height;
  }
}

TEST(ThreadBudget, UsableProcessorsFollowTheProcessAffinity) {
  cpu_set_t before;
  ASSERT_EQ(sched_getaffinity(0, sizeof(before), &before), 0);
  EXPECT_EQ(UsableProcessors(), DWORD(CPU_COUNT(&before)));
  if (CPU_COUNT(&before) < 2) GTEST_SKIP() << "one processor: nothing to narrow";
  // The affinity is asked of the process: narrow its first thread's, which a
  // launcher such as taskset sets for every thread. This test runs on it.
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &before)) continue;
    CPU_SET(cpu, &one);
    break;
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
  const DWORD narrowed = UsableProcessors();
  ASSERT_EQ(sched_setaffinity(0, sizeof(before), &before), 0);
  EXPECT_EQ(narrowed, 1u);
}

TEST(ThreadBudget, OnlyDecodersThatDecodeLatelyCount) {
  const DWORD processors = UsableProcessors();
  CDecodeShare asking;
  std::vector<std::unique_ptr<CDecodeShare>> others;
  for (int i = 0; i < 3; ++i) others.push_back(std::make_unique<CDecodeShare>());
  // Opened but not decoding yet: the asking one has the budget to itself.
  EXPECT_EQ(asking.Threads(1920, 1080), BudgetedThreads(processors, 1, 1920, 1080));
  // The decoders in `playing` decode just before each look at the budget,
  // as a playing one does with every picture, and the budget is looked at
  // again until it counts `decoding` decoders: a look that a busy machine
  // holds up past their idle time would count them as stopped.
  auto countsAsDecoding = [&](const std::vector<CDecodeShare *> &playing, DWORD decoding) {
    return testsupport::WaitUntil([&] {
      for (CDecodeShare *share : playing) share->Decoding();
      return asking.Threads(1920, 1080) == BudgetedThreads(processors, decoding, 1920, 1080);
    });
  };
  EXPECT_TRUE(countsAsDecoding({others[0].get(), others[1].get(), others[2].get()}, 4));
  others.pop_back();  // closed
  EXPECT_TRUE(countsAsDecoding({others[0].get(), others[1].get()}, 3));
  // Decoders that stopped (a paused player's) no longer count once their
  // idle time has passed.
  EXPECT_TRUE(countsAsDecoding({others[0].get()}, 2));
}

// A decoder takes its threads from the budget when it is made, and tells
// when the budget has moved since.
TEST(ThreadBudget, DecodersTakeTheirShareAndTellWhenItMoved) {
  const DWORD processors = UsableProcessors();
  if (BudgetedThreads(processors, 1, 1920, 1080) == BudgetedThreads(processors, 2, 1920, 1080))
    GTEST_SKIP() << processors << " processors: two decoders get what one gets";
  for (DWORD codec : {VIDEO_CODEC_H264, VIDEO_CODEC_H265}) {
    SCOPED_TRACE(testing::Message() << "codec " << codec);
    Vdec first = Create(codec, 1920, 1080, VDEC_FLAG_MULTI_THREAD);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Status(first.get()).dwThreads, BudgetedThreads(processors, 1, 1920, 1080));
    EXPECT_EQ(VdecOutOfBudget(first.get()), FALSE);
    // A second one decoding beside it: the first now holds more than its share.
    CDecodeShare second;
    second.Decoding();
    EXPECT_EQ(VdecOutOfBudget(first.get()), TRUE);
    Vdec again = Create(codec, 1920, 1080, VDEC_FLAG_MULTI_THREAD);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(Status(again.get()).dwThreads, BudgetedThreads(processors, 2, 1920, 1080));
    EXPECT_EQ(VdecOutOfBudget(again.get()), FALSE);
    // Without several threads asked for, one thread and no budget.
    Vdec single = Create(codec, 1920, 1080, 0);
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(Status(single.get()).dwThreads, 1u);
    EXPECT_EQ(VdecOutOfBudget(single.get()), FALSE);
  }
}

}  // namespace
