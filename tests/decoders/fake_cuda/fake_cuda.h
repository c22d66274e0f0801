// Controls and counters of the stand-in GPU driver and decoder library the
// tests load in place of the real ones.
#pragma once

#include <cstddef>

struct FAKE_CUDA_CONFIG {
  int initResult;  // what cuInit answers
  int driverVersion;
  int deviceCount;
  int computeMajor;
  int computeMinor;
  size_t totalMemory;
};

struct FAKE_CUDA_COUNTERS {
  int contextsAlive;
  int decodersAlive;
  int parsersAlive;
  int framesMapped;  // mapped and not yet unmapped
  int hostBlocks;    // page-locked host blocks not yet freed
  unsigned long codedWidth;  // of the last decoder created
  unsigned long codedHeight;
  int sequencesRefused;
  int picturesDisplayed;
};

typedef void (*PFN_FakeCudaConfigure)(const FAKE_CUDA_CONFIG *config);
typedef void (*PFN_FakeCudaCounters)(FAKE_CUDA_COUNTERS *counters);

// A working device of compute capability 5.2 with 4 GiB.
inline FAKE_CUDA_CONFIG FakeCudaWorkingDevice() { return FAKE_CUDA_CONFIG{0, 11040, 1, 5, 2, size_t(4) << 30}; }
