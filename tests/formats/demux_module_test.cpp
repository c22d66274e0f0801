// The module functions: argument checks in their order, format recognition
// and the probe rules.
#include <gtest/gtest.h>

#include "tests/formats/parser_support.h"
#include "tools/fixtures/v30/v30_writer.h"

namespace {

using namespace formats_test;
namespace v30 = fixtures::v30;

// A buffer of `length` bytes, every one `fill`; the "no format" case below shows that 4096 bytes
// of the default 0x11 match no format.
std::vector<uint8_t> Bytes(size_t length, uint8_t fill = 0x11) { return std::vector<uint8_t>(length, fill); }

// Each case breaks one thing about the call and expects the code of the check it fails; after each
// refusal the out pointer must still be null.
TEST(DemuxCreate, RefusesBadArgumentsInOrder) {
  std::vector<uint8_t> data = v30::Head();
  CBaseStream *parser = nullptr;
  struct Case {
    const char *what;
    STREAM_INPUT probe;
    bool nullProbe, nullOut;
    LONG expected;
  };
  // The lengths bound the probe: 63 bytes is refused, so 64 is the least, and 0x1000001 (16 MiB +
  // 1) is refused on its value alone, though the data behind it is only a short head. The "size
  // 12" case sets the structure's own size field to 12.
  const Case cases[] = {
      {"null out", Input(data.data(), 64), false, true, DEMUX_E_NULL},
      {"null probe", Input(data.data(), 64), true, false, DEMUX_E_NULL},
      {"size 12", {12, 64, data.data(), 0}, false, false, DEMUX_E_SIZE},
      {"63 bytes", Input(data.data(), 63), false, false, DEMUX_E_BAD_VALUE},
      {"16 MiB + 1", Input(data.data(), 0x1000001), false, false, DEMUX_E_BAD_VALUE},
      {"null data", Input(nullptr, 64), false, false, DEMUX_E_NULL},
      {"no format", Input(Bytes(4096).data(), 64), false, false, DEMUX_E_UNSUPPORTED},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> plain = Bytes(4096);
    STREAM_INPUT probe = c.probe;
    // The buffer this case's table entry points at is a temporary that is gone before the loop
    // runs, so the probe is pointed at `plain`, which lives through the call.
    if (std::string(c.what) == "no format") probe.pData = plain.data();
    EXPECT_EQ(DemuxCreate(c.nullProbe ? nullptr : &probe, c.nullOut ? nullptr : &parser), c.expected);
    EXPECT_EQ(parser, nullptr);
  }
}

// Every case here must open a V30 parser whose head reads "QVTKSTREAMV30", whether it shows the
// file head, an IPCH or IPCB head anywhere, or the sync word.
TEST(DemuxCreate, RecognisesTheHeadsAndTheSyncWordAnywhere) {
  struct Case {
    const char *what;
    std::vector<uint8_t> bytes;
  };
  // 200 filler bytes with `text` copied in at `at`, with no terminator. For example, "QVTKIPCB" at
  // 192 fills bytes 192 to 199, the last eight.
  auto with = [](const char *text, size_t at) {
    std::vector<uint8_t> bytes = Bytes(200);
    std::memcpy(bytes.data() + at, text, std::strlen(text));
    return bytes;
  };
  // In a 64-byte probe the sync word at 60 takes bytes 60 to 63, the last four.
  std::vector<uint8_t> syncAtEnd = Bytes(64);
  const uint8_t sync[4] = {0x68, 0x00, 0x62, 0xFF};
  std::memcpy(syncAtEnd.data() + 60, sync, 4);
  // The V30 result for this case shows the sync word at 100 winning over the other format's head
  // at 0.
  std::vector<uint8_t> bothHeads = with("QVTKRVX ", 0);  // another format's head beside the sync word
  std::memcpy(bothHeads.data() + 100, sync, 4);
  const Case cases[] = {
      {"file head", v30::Head()},
      {"IPCH head inside", with("QVTKIPCH", 77)},
      {"IPCB head at the end", with("QVTKIPCB", 192)},
      {"sync word in the last four bytes", syncAtEnd},
      {"sync word beside another head", bothHeads},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    LONG result = 1;
    Parser parser = Create(c.bytes, &result);
    EXPECT_EQ(result, 0);
    ASSERT_TRUE(parser);
    STREAM_INFO info{};
    info.dwSize = sizeof info;
    ASSERT_EQ(DemuxGetProperty(parser.get(), &info), 0);
    EXPECT_EQ(info.dwVersion, STREAM_VERSION_THREE);
    EXPECT_STREQ(info.szHead, "QVTKSTREAMV30");
  }
  // A head cut short, or a sync word cut by the end, is not recognised.
  std::vector<uint8_t> cut = Bytes(64);
  // Only three sync bytes, at 61 to 63; the fourth would lie past the end.
  std::memcpy(cut.data() + 61, sync, 3);
  std::vector<uint8_t> shortHead = with("QVTKSTREAMV30", 0);
  shortHead.resize(64);
  std::memcpy(shortHead.data() + 57, "QVTKIPC", 7);
  // The second buffer is the V30 head without its last character.
  for (const auto &bytes : {cut, with("QVTKSTREAMV3", 0)}) {
    LONG result = 0;
    EXPECT_FALSE(Create(bytes, &result));
    EXPECT_EQ(result, DEMUX_E_UNSUPPORTED);
  }
}

// Which format wins depends on a fixed order, not on where the marks lie. In the first case the
// V30 sync word, written last at 210, still beats the three marks before it. Across the cases V30
// ranks above V20, V20 above 15, 15 above V10 and RZ, and V10 above RZ.
TEST(DemuxCreate, AProbeHoldingSeveralFormatsMarksPicksTheFirstInOrder) {
  struct Mark {
    const char *bytes;
    size_t length;
  };
  const Mark v30Sync{"\x68\x00\x62\xFF", 4}, v20Head{"QVTKRVX ", 8}, v20Other{"QVTKKelpT", 9},
      v20Sync{"QVMS", 4}, v20WordSync{"MSV2", 4}, head15{"TALMOBMW", 8}, rzHead{"QVTK4JXJ", 8},
      v10Head{"QVTKBMWH", 8},
      rzSync{"\x00\x00\x01\xB3", 4};
  struct Case {
    std::vector<Mark> marks;  // written 70 bytes apart, in this order
    DWORD version;
  };
  const Case cases[] = {
      {{rzSync, head15, v20Sync, v30Sync}, STREAM_VERSION_THREE},
      {{rzHead, head15, v20Head}, STREAM_VERSION_TWO},
      {{head15, v20Other}, STREAM_VERSION_TWO},
      {{rzSync, v20WordSync}, STREAM_VERSION_TWO},
      {{rzSync, head15}, STREAM_VERSION_15},
      {{v10Head, head15}, STREAM_VERSION_15},
      {{rzSync, v10Head}, STREAM_VERSION_ONE},
      {{rzHead}, STREAM_VERSION_RZ},
      {{rzSync}, STREAM_VERSION_RZ},
  };
  for (const Case &c : cases) {
    // Seventy bytes per mark plus 64, so the last mark has a whole probe's length behind it. With
    // four marks that is 344 bytes, the last mark at 210.
    std::vector<uint8_t> bytes = Bytes(70 * c.marks.size() + 64);
    for (size_t i = 0; i < c.marks.size(); ++i)
      std::memcpy(bytes.data() + 70 * i, c.marks[i].bytes, c.marks[i].length);
    EXPECT_EQ(InfoOf(bytes).dwVersion, c.version);
  }
  // A whole-file table goes after V20's marks and before the chunk formats'.
  std::vector<uint8_t> table = Bytes(40000, 0);
  const uint8_t firstEntry[4] = {0x00, 0x80, 0x00, 0xC0};
  std::memcpy(table.data(), firstEntry, 4);
  std::memcpy(table.data() + 33000, "TALMOBMW", 8);
  std::memcpy(table.data() + 34000, "\x00\x00\x01\xB3", 4);
  EXPECT_EQ(InfoOf(table).dwVersion, STREAM_VERSION_ROOK);
  std::memcpy(table.data() + 35000, "QVMS", 4);
  EXPECT_EQ(InfoOf(table).dwVersion, STREAM_VERSION_TWO);
}

// For each function a null object gives DEMUX_E_BAD_OBJECT, and a null argument or a wrong size
// field gives its own code.
TEST(DemuxFunctions, RefuseNullAndWrongSizes) {
  Parser parser = Create(v30::Head());
  ASSERT_TRUE(parser);
  CBaseStream *p = parser.get();
  STREAM_INFO info{};
  info.dwSize = sizeof info;
  EXPECT_EQ(DemuxGetProperty(nullptr, &info), DEMUX_E_BAD_OBJECT);
  EXPECT_EQ(DemuxGetProperty(p, nullptr), DEMUX_E_NULL);
  // A size other than the structure's own is refused with DEMUX_E_SIZE.
  info.dwSize = 76;
  EXPECT_EQ(DemuxGetProperty(p, &info), DEMUX_E_SIZE);

  uint8_t byte = 0;
  STREAM_INPUT input = Input(&byte, 1);
  EXPECT_EQ(DemuxInputData(nullptr, &input), DEMUX_E_BAD_OBJECT);
  EXPECT_EQ(DemuxInputData(p, nullptr), DEMUX_E_NULL);
  STREAM_INPUT wrongSize = input;
  wrongSize.dwSize = 12;
  EXPECT_EQ(DemuxInputData(p, &wrongSize), DEMUX_E_SIZE);
  STREAM_INPUT nullData = Input(nullptr, 1);
  EXPECT_EQ(DemuxInputData(p, &nullData), DEMUX_E_NULL);
  STREAM_INPUT empty = Input(&byte, 0);
  EXPECT_EQ(DemuxInputData(p, &empty), DEMUX_E_BAD_VALUE);
  STREAM_INPUT tooLong = Input(&byte, 0x1000001);
  EXPECT_EQ(DemuxInputData(p, &tooLong), DEMUX_E_BAD_VALUE);
  // One byte is accepted but makes no frame, so the DemuxGetFrame below finds the queue empty.
  EXPECT_EQ(DemuxInputData(p, &input), 0);

  STREAM_FRAME *frame = nullptr;
  EXPECT_EQ(DemuxGetFrame(nullptr, &frame), DEMUX_E_BAD_OBJECT);
  EXPECT_EQ(DemuxGetFrame(p, nullptr), DEMUX_E_NULL);
  EXPECT_EQ(DemuxGetFrame(p, &frame), DEMUX_E_NO_FRAME);

  STREAM_FRAME record{};
  record.dwSize = sizeof record;
  EXPECT_EQ(DemuxReleaseFrame(nullptr, &record), DEMUX_E_BAD_OBJECT);
  EXPECT_EQ(DemuxReleaseFrame(p, nullptr), DEMUX_E_NULL);
  record.dwSize = 76;
  EXPECT_EQ(DemuxReleaseFrame(p, &record), DEMUX_E_SIZE);

  DWORD queued = 7;
  EXPECT_EQ(DemuxGetQueuedCount(nullptr, &queued), DEMUX_E_BAD_OBJECT);
  EXPECT_EQ(DemuxGetQueuedCount(p, nullptr), DEMUX_E_NULL);
  // The count is written even when it is zero, replacing the 7.
  EXPECT_EQ(DemuxGetQueuedCount(p, &queued), 0);
  EXPECT_EQ(queued, 0u);

  // This parser refuses Seek as unsupported.
  EXPECT_EQ(p->Seek(0), DEMUX_E_UNSUPPORTED);
}

TEST(DemuxFunctions, CloseGivesUpTheFormatAndASecondOpenKeepsTheBuffer) {
  Parser parser = Create(v30::Head());
  ASSERT_TRUE(parser);
  const auto head = v30::Head();
  // Open on a parser that DemuxCreate has already opened succeeds.
  EXPECT_EQ(parser->Open(head.data(), DWORD(head.size())), 0);
  EXPECT_EQ(parser->Close(), 0);
  STREAM_INFO info{};
  info.dwSize = sizeof info;
  ASSERT_EQ(DemuxGetProperty(parser.get(), &info), 0);
  EXPECT_EQ(info.dwVersion, 0u);
  // After Close the property call still succeeds, but it reports version 0 and writes 0 over the
  // caller's size field too.
  EXPECT_EQ(info.dwSize, 0u);
}

// A closed parser has given its input buffer back: input is refused whole
// rather than taken and lost, and is taken again once the parser is opened.
TEST(DemuxFunctions, InputToAClosedParserIsRefusedUntilItIsOpenedAgain) {
  const auto head = v30::Head();
  Parser parser = Create(head);
  ASSERT_TRUE(parser);
  std::vector<uint8_t> bytes;
  for (uint32_t number = 0; number < 3; ++number) {
    v30::Frame frame;
    // The first frame has kind 1 and the others kind 2. The payloads differ in length and fill,
    // 500 + n bytes of 0x40 + n, so each frame can be told apart after draining.
    frame.kind = number == 0 ? 1 : 2;
    frame.width = 352;
    frame.height = 288;
    frame.frameNumber = number;
    frame.payload.assign(500 + number, uint8_t(0x40 + number));
    const auto framed = v30::FrameBytes(frame);
    bytes.insert(bytes.end(), framed.begin(), framed.end());
  }
  STREAM_INPUT input = Input(bytes.data(), bytes.size());

  ASSERT_EQ(parser->Close(), 0);
  // The closed parser refuses the whole input with DEMUX_E_FAIL, and the queue stays empty.
  EXPECT_EQ(DemuxInputData(parser.get(), &input), DEMUX_E_FAIL);
  DWORD queued = 7;
  EXPECT_EQ(DemuxGetQueuedCount(parser.get(), &queued), 0);
  EXPECT_EQ(queued, 0u);

  // Reopening with the head makes the same input acceptable again, and all three frames come out
  // in order.
  ASSERT_EQ(parser->Open(head.data(), DWORD(head.size())), 0);
  EXPECT_EQ(DemuxInputData(parser.get(), &input), 0);
  std::vector<ParsedFrame> frames;
  Drain(parser.get(), frames);
  ASSERT_EQ(frames.size(), 3u);
  for (uint32_t number = 0; number < 3; ++number) {
    EXPECT_EQ(frames[number].fields.dwFrameNumber, number);
    EXPECT_EQ(frames[number].payload, std::vector<uint8_t>(500 + number, uint8_t(0x40 + number)));
  }
  // The first frame's position is 0, its offset in the input fed after reopening, which holds no
  // head.
  EXPECT_EQ(frames[0].fields.llPosition, 0u);
}

}  // namespace
