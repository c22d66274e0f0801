// The pool's reason to exist: handing a multi-megabyte picture buffer back out
// at frame rate must cost far less than a fresh heap block that is touched.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "korvex/foundation/buffer_pool.h"

namespace {

constexpr size_t kPicture = 1920 * 1080 * 3 / 2;

void BM_PoolPicture(benchmark::State &state) {
  BufferPoolUser user;
  for (auto _ : state) {
    auto *block = static_cast<char *>(BufferPoolAlloc(kPicture));
    for (size_t i = 0; i < kPicture; i += 4096) block[i] = 1;
    benchmark::DoNotOptimize(block);
    BufferPoolFree(block, kPicture);
  }
}
BENCHMARK(BM_PoolPicture);

void BM_HeapPicture(benchmark::State &state) {
  for (auto _ : state) {
    auto *block = static_cast<char *>(std::malloc(kPicture));
    for (size_t i = 0; i < kPicture; i += 4096) block[i] = 1;
    benchmark::DoNotOptimize(block);
    std::free(block);
  }
}
BENCHMARK(BM_HeapPicture);

}  // namespace
