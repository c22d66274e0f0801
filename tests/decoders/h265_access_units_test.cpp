// Cutting H.265 frames into the units the decoder kit is fed.
#include <gtest/gtest.h>

#include <vector>

#include "korvex/decoders/h265_access_units.h"

namespace {

using Bytes = std::vector<BYTE>;

// The H.265 NAL unit types the cases use.
enum : int { kSlice = 1, kIdrSlice = 19, kVps = 32, kSps = 33, kPps = 34, kSei = 39, kDelimiter = 35 };

// A NAL unit with a start code; slices carry first_slice_segment_in_pic_flag.
Bytes Nal(int type, bool firstSlice = true, size_t payload = 6, bool longStartCode = false) {
  // A three-byte start code, or four bytes with a leading zero.
  Bytes nal = longStartCode ? Bytes{0, 0, 0, 1} : Bytes{0, 0, 1};
  // The type sits in bits 1 to 6 of the first header byte, so it is shifted up by one.
  nal.push_back(BYTE(type << 1));
  // Second header byte: layer 0, temporal id plus one equal to 1.
  nal.push_back(1);
  // First byte after the header; its top bit is first_slice_segment_in_pic_flag, which 0x40 leaves
  // clear.
  nal.push_back(firstSlice ? 0x80 : 0x40);
  nal.insert(nal.end(), payload, 0x55);
  return nal;
}

// Joins the NAL units into one frame and cuts it unit by unit; a zero length ends the loop.
std::vector<size_t> Units(const std::vector<Bytes> &nals) {
  Bytes frame;
  for (const Bytes &nal : nals) frame.insert(frame.end(), nal.begin(), nal.end());
  std::vector<size_t> units;
  for (size_t position = 0; position < frame.size();) {
    const size_t unit = H265AccessUnitLength(frame.data() + position, frame.size() - position);
    if (unit == 0) break;
    units.push_back(unit);
    position += unit;
  }
  return units;
}

size_t Length(std::initializer_list<Bytes> nals) {
  size_t total = 0;
  for (const Bytes &nal : nals) total += nal.size();
  return total;
}

TEST(H265AccessUnits, FramesAreCutAtParameterSetsAndNewPictures) {
  const Bytes vps = Nal(kVps), sps = Nal(kSps, true, 12), pps = Nal(kPps, true, 4);
  const Bytes first = Nal(kIdrSlice, true, 40), second = Nal(kIdrSlice, false, 30);
  const Bytes next = Nal(kSlice, true, 20), sei = Nal(kSei), delimiter = Nal(kDelimiter, true, 1);
  struct Case {
    const char *name;
    std::vector<Bytes> nals;
    std::vector<size_t> units;
  };
  const Case cases[] = {
      {"each parameter set alone, both slices together", {vps, sps, pps, first, second},
       {vps.size(), sps.size(), pps.size(), Length({first, second})}},
      {"two pictures split at the second's first slice", {first, second, next}, {Length({first, second}), next.size()}},
      {"SEI and delimiters neither start nor end a unit", {delimiter, sei, first, sei, second},
       {Length({delimiter, sei, first, sei, second})}},
      {"a parameter set after slices ends the picture", {first, pps, next}, {first.size(), pps.size(), next.size()}},
      {"a lone slice runs to the end", {next}, {next.size()}},
  };
  for (const Case &c : cases) EXPECT_EQ(Units(c.nals), c.units) << c.name;
}

TEST(H265AccessUnits, FourByteStartCodesLeaveTheirZeroBehind) {
  const Bytes first = Nal(kIdrSlice, true, 10), next = Nal(kSlice, true, 10, true);
  // The zero before the next unit's three-byte code is counted with the first unit: first gets one
  // byte more, next one fewer.
  EXPECT_EQ(Units({first, next}), (std::vector<size_t>{first.size() + 1, next.size() - 1}));
}

TEST(H265AccessUnits, TruncatedHeaderDoesNotReadPastTheEnd) {
  // the last NAL unit's header is cut off before its slice header byte
  Bytes frame = Nal(kIdrSlice, true, 8);
  // A start code and a two-byte header with no slice byte after them.
  frame.insert(frame.end(), {0, 0, 1, BYTE(kSlice << 1), 1});
  // The whole frame comes back as one unit.
  EXPECT_EQ(H265AccessUnitLength(frame.data(), frame.size()), frame.size());
}

}  // namespace
