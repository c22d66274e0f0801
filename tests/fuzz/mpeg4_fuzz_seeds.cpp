// Writes the MPEG-4 decoder's seed corpus into the folder given: inputs built
// from well-formed pictures of both framings, which the fuzz driver mutates.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "tools/fixtures/mpeg4/mpeg4_fixture_encoder.h"

namespace {

using namespace mpeg4_fixture;

// Writes only the low 16 bits of the size, low byte first, which is the length prefix the decoder
// fuzz target reads before each frame.
void Append(std::vector<uint8_t> &input, const std::vector<uint8_t> &frame) {
  input.push_back(static_cast<uint8_t>(frame.size()));
  input.push_back(static_cast<uint8_t>(frame.size() >> 8));
  input.insert(input.end(), frame.begin(), frame.end());
}

// An intra and a predicted picture of a 32 x 32 stream in the framing.
std::vector<uint8_t> Seed(Framing framing, uint8_t control, std::mt19937 &rng) {
  // The control byte comes first, then two size bytes; in the decoder target 15 % 40 = 15 gives 2
  // * (1 + 15) = 32 for both width and height, so each picture below holds 2 x 2 = 4 macroblocks.
  std::vector<uint8_t> input = {control, 15, 15};
  PictureWriter intra(framing, PictureOptions{false, 6, true});
  // Four macroblocks, one for each 16 x 16 part of the 32 x 32 picture.
  for (int m = 0; m < 4; ++m) {
    IntraMacroblock mb;
    for (int b = 0; b < 6; ++b) {
      // rng() % 21 gives 0..20, so the differential lies in -10..10.
      mb.blocks[b].dc_differential = static_cast<int>(rng() % 21) - 10;
      mb.blocks[b].ac_prediction = rng() & 1;
      if (rng() & 1) mb.blocks[b].codes = {{0, 2, false}, {4, -1, false, Escape::FixedLength}, {1, 1, true}};
    }
    mb.ac_prediction = rng() & 1;
    intra.Intra(mb);
  }
  // The intra picture is stored either swapped or plain at random, so both storages reach the
  // corpus.
  Append(input, intra.Finish(rng() & 1 ? Storage::Swapped : Storage::Plain));
  PictureWriter predicted(framing, PictureOptions{true, 9});
  for (int m = 0; m < 4; ++m) {
    // Macroblock 1 is skipped, so the predicted picture mixes skipped and coded macroblocks.
    if (m == 1) {
      predicted.Skip();
      continue;
    }
    InterMacroblock mb;
    // Motion vector parts in -20..20, from rng() % 41 minus 20.
    mb.dx = static_cast<int>(rng() % 41) - 20;
    mb.dy = static_cast<int>(rng() % 41) - 20;
    // Codes go only into block m of the macroblock, here block 0, 2 or 3.
    mb.blocks[m] = {{1, 8, false, Escape::LevelOffset}, {2, -1, true}};
    predicted.Inter(mb);
  }
  Append(input, predicted.Finish());
  // A third frame is added only in the frame-header framing.
  if (framing == Framing::FrameHeader) Append(input, SolidFrame(0x70, Storage::Swapped));
  return input;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  // A fixed seed, so the same 32 seeds are written on every run.
  std::mt19937 rng(7);
  for (int i = 0; i < 32; ++i) {
    uint8_t control = static_cast<uint8_t>(rng());
    // Bit 0 of the control byte picks the framing here and also picks the decoder in the fuzz
    // target, so an odd byte gives a start-code stream to the decoder chosen by that same bit.
    std::vector<uint8_t> input = Seed(control & 1 ? Framing::StartCode : Framing::FrameHeader, control, rng);
    // Files are named seed0 to seed31 inside the folder given.
    std::ofstream(std::string(argv[1]) + "/seed" + std::to_string(i), std::ios::binary)
        .write(reinterpret_cast<const char *>(input.data()), static_cast<std::streamsize>(input.size()));
  }
  return 0;
}
