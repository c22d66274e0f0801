// Reading the player's language file, over the number of its sections: the
// time must grow in step with the file (a search of the earlier sections
// for each section once made 80,000 sections take ten seconds).
#include <benchmark/benchmark.h>

#include <string>

#include "mirovue/core/text/read_ini_file.h"

namespace {

void LanguageFileSections(benchmark::State &state) {
  std::string text;
  for (int64_t i = 0; i < state.range(0); ++i)
    text += "[Section " + std::to_string(i) + "]\nIDS_KEY=A text of the section\n";
  for (auto _ : state) {
    CReadIniFile texts;
    benchmark::DoNotOptimize(texts.LoadText(text));
  }
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(LanguageFileSections)->RangeMultiplier(2)->Range(10000, 80000)->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

}  // namespace
