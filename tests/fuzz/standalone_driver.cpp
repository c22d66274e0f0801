// Runs a fuzz target without libFuzzer (for compilers that lack it): every
// file of the corpus folders given, then random mutations of them with a
// fixed seed until the time given with -max_total_time=N (seconds) is used.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

// Defined by the fuzz target that is linked with this driver.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

// The input is taken by value, so the corpus entry it came from stays unchanged; between 1 and 8
// random edits are applied to the copy.
std::vector<uint8_t> Mutate(std::vector<uint8_t> input, std::mt19937 &random) {
  const int changes = 1 + int(random() % 8);
  // Stops early once the input is empty, as erasing the only byte of a one-byte input leaves
  // nothing to index.
  for (int i = 0; i < changes && !input.empty(); ++i) {
    const size_t at = random() % input.size();
    switch (random() % 6) {
      case 0: input[at] ^= uint8_t(1u << (random() % 8)); break;
      case 1: input[at] = uint8_t(random()); break;
      case 2: input.insert(input.begin() + long(at), uint8_t(random())); break;
      case 3: input.erase(input.begin() + long(at)); break;
      // Truncates after position at, so at least one byte remains.
      case 4: input.resize(at + 1); break;
      case 5: {  // an interesting value: lengths, counts, the sync word
        const uint8_t values[] = {0x00, 0xFF, 0x7F, 0x80, 0x10, 0x28, 0x68, 0x62};
        input[at] = values[random() % sizeof values];
        break;
      }
    }
  }
  return input;
}

}  // namespace

int main(int argc, char **argv) {
  double seconds = 0;
  std::vector<std::vector<uint8_t>> corpus;
  for (int i = 1; i < argc; ++i) {
    // The time option may stand anywhere among the arguments; every other argument is a corpus
    // path.
    if (std::strncmp(argv[i], "-max_total_time=", 16) == 0) {
      seconds = std::atof(argv[i] + 16);
      continue;
    }
    std::vector<std::filesystem::path> files;
    // Only the regular files directly in a folder are read; subfolders are not entered.
    if (std::filesystem::is_directory(argv[i])) {
      for (const auto &entry : std::filesystem::directory_iterator(argv[i]))
        if (entry.is_regular_file()) files.push_back(entry.path());
    } else {
      files.emplace_back(argv[i]);
    }
    for (const auto &file : files) {
      std::ifstream in(file, std::ios::binary);
      corpus.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  // Each corpus file runs once, unchanged, before any mutation.
  for (const auto &input : corpus) LLVMFuzzerTestOneInput(input.data(), input.size());
  // Mutation needs an input to start from, so an empty corpus ends here.
  if (corpus.empty()) return 0;
  // A fixed seed, so a given corpus and time give the same mutations on each run.
  std::mt19937 random(20261212);
  // Without -max_total_time the seconds stay 0, so the loop below does not run.
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  // The count includes the unchanged corpus runs.
  size_t runs = corpus.size();
  while (std::chrono::steady_clock::now() < end) {
    const auto mutated = Mutate(corpus[random() % corpus.size()], random);
    LLVMFuzzerTestOneInput(mutated.data(), mutated.size());
    ++runs;
  }
  std::printf("%zu inputs run\n", runs);
  return 0;
}
