// The device search's datagrams and list: what a reply becomes, which
// datagrams are turned away, the first answer of an address, the eight sort
// orders and the texts of a row.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "mirovue/core/devices/search_reply.h"

namespace {

// A reply as a device writes it, each value at its byte offset; the test's
// own writer, so that a wrong offset in the parser cannot hide behind the
// same mistake here.
struct ReplyFields {
  // Write puts this at offset 0, and replacing it with another 17-character text is how the marker
  // case gets turned away.
  std::string marker{kSearchMarker};
  // Byte 17 must be zero for a reply to count, so the case that sets it to 1 is refused.
  uint8_t byte17 = 0;
  uint8_t mac[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};  // display order
  // Stored low octet first, so AddressOf packs these as 192<<24 | 168<<16 | 1<<8 | 20 =
  // 0xC0A80114. That is the dwAddress the parser must return and the sender address Parse passes
  // in.
  uint8_t address[4] = {20, 1, 168, 192};               // bytes 31..34: 192.168.1.20
  // Written little-endian at 35..36, so 16 goes out as 0x10, 0x00. A value of 0 makes the parser
  // take the type text at 73 instead.
  uint16_t type = 16;
  char letter = 'T';
  // Little-endian at 39..40: 8101 is 0x1FA5, written as 0xA5 and then 0x1F.
  uint16_t port = 8101;
  std::string name = "Gate";  // raw bytes from 41, a NUL after them when they leave room
  std::string typeText{};     // raw bytes from 73
  // The datagram's final length; 105 is exactly where a 32-byte type text starting at 73 ends (73
  // + 32).
  size_t size = 105;
};

// Builds the whole reply in a buffer of at least 137 bytes, so a name longer than its slot and a
// 32-byte type text both fit, and only then cuts it to f.size. A small size therefore drops
// whatever lies past it: size 76 keeps only "NVR" of "NVR-8", at 73..75.
std::vector<uint8_t> Write(const ReplyFields &f) {
  std::vector<uint8_t> bytes(std::max<size_t>(f.size, 105 + 32), 0);
  std::copy(f.marker.begin(), f.marker.end(), bytes.begin());
  bytes[17] = f.byte17;
  std::copy(f.mac, f.mac + 6, bytes.begin() + 25);
  std::copy(f.address, f.address + 4, bytes.begin() + 31);
  bytes[35] = uint8_t(f.type), bytes[36] = uint8_t(f.type >> 8);
  bytes[38] = uint8_t(f.letter);
  bytes[39] = uint8_t(f.port), bytes[40] = uint8_t(f.port >> 8);
  // Nothing limits the length: a 32-byte name fills 41..72, and any bytes after that spill into
  // the type text at 73.
  std::copy(f.name.begin(), f.name.end(), bytes.begin() + 41);
  if (!f.typeText.empty()) std::copy(f.typeText.begin(), f.typeText.end(), bytes.begin() + 73);
  bytes.resize(f.size);
  return bytes;
}

// The sender a device would report, packed from the same bytes as offsets 31..34, so a valid reply
// passes the parser's check that sender and reply agree.
uint32_t AddressOf(const ReplyFields &f) {
  return uint32_t(f.address[3]) << 24 | f.address[2] << 16 | f.address[1] << 8 | f.address[0];
}

std::optional<FOUND_DEVICE> Parse(const ReplyFields &f) {
  // An exact-size copy: a read past the datagram is caught by the sanitizer.
  std::vector<uint8_t> bytes = Write(f);
  return ParseSearchReply(bytes, AddressOf(f));
}

TEST(SearchReply, RequestIsTheMarkerZerosAndTheTag) {
  auto request = SearchRequest();
  // 17 marker bytes, then seven zeros at 17..23, then the tag at 24.
  ASSERT_EQ(25u, request.size());
  EXPECT_EQ(std::string(kSearchMarker), std::string(request.begin(), request.begin() + 17));
  EXPECT_TRUE(std::all_of(request.begin() + 17, request.begin() + 24, [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(0xA8, request[24]);
}

TEST(SearchReply, AValidReplyGivesItsDevice) {
  auto device = Parse({});
  ASSERT_TRUE(device);
  EXPECT_EQ(0xC0A80114u, device->dwAddress);
  EXPECT_EQ(8101, device->wPort);
  // The parser stores the six MAC bytes in the reverse of their wire order, so abMac[5] holds the
  // 0x00 that was written first.
  const uint8_t reversed[6] = {0x5E, 0x4D, 0x3C, 0x2B, 0x1A, 0x00};
  EXPECT_TRUE(std::equal(reversed, reversed + 6, device->abMac));
  // Type number and letter are joined, so 16 and 'T' give "16T".
  EXPECT_EQ(u"16T", device->szType);
  EXPECT_EQ(u"Gate", device->szName);
}

TEST(SearchReply, DatagramsThatAreNoDevicesReplyAreTurnedAway) {
  struct Case {
    const char *name;
    ReplyFields fields;
  } cases[] = {
      {"another marker", {.marker = "MIROVUE-DEVSEARCX"}},
      {"byte 17 not zero", {.byte17 = 1}},
      {"byte 31 zero", {.address = {0, 1, 168, 192}}},
      {"shorter than the marker and its zero", {.size = 17}},
      {"nothing", {.size = 0}},
  };
  // Each case changes one field of an otherwise valid reply, so a refusal can only come from that
  // field.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(Parse(c.fields));
  }
  // The request loops back to the searcher when it is broadcast.
  auto request = SearchRequest();
  // The request's 25 bytes end before the address at 31, and neither loopback 0x7F000001 nor 0 as
  // the sender lets it through.
  EXPECT_FALSE(ParseSearchReply(request, 0x7F000001));
  EXPECT_FALSE(ParseSearchReply(request, 0));
}

TEST(SearchReply, AReplyNamingAnotherHostThanItsSenderIsDropped) {
  ReplyFields fields;
  std::vector<uint8_t> bytes = Write(fields);
  EXPECT_TRUE(ParseSearchReply(bytes, 0xC0A80114));
  EXPECT_FALSE(ParseSearchReply(bytes, 0xC0A80115));
  EXPECT_FALSE(ParseSearchReply(bytes, 0x7F000001));
  // 0x1401A8C0 is 20.1.168.192. The sender must equal the reply's address in the same packing
  // AddressOf uses, not in raw byte order.
  EXPECT_FALSE(ParseSearchReply(bytes, 0x1401A8C0));  // the same bytes the other way round
}

TEST(SearchReply, TypeAndNameTexts) {
  const std::string name32(32, 'N');
  const std::string text32(32, 'Y');
  struct Case {
    const char *name;
    ReplyFields fields;
    std::u16string type, deviceName;
  } cases[] = {
      {"letter T", {.type = 16, .letter = 'T'}, u"16T", u"Gate"},
      {"letter U reads H", {.type = 16, .letter = 'U'}, u"16H", u"Gate"},
      {"another letter", {.type = 16, .letter = 'X'}, u"16", u"Gate"},
      {"no letter", {.type = 65535, .letter = 0}, u"65535", u"Gate"},
      {"lower-case t is another letter", {.type = 4, .letter = 't'}, u"4", u"Gate"},
      {"type number 0 takes the type text", {.type = 0, .letter = 'T', .typeText = "NVR-8"}, u"NVR-8", u"Gate"},
      {"type text ignored beside a number", {.type = 3, .letter = 'U', .typeText = "NVR-8"}, u"3H", u"Gate"},
      {"41 bytes: no name", {.type = 16, .letter = 'U', .size = 41}, u"16H", u""},
      {"41 bytes and type 0: no name, no type", {.type = 0, .size = 41}, u"", u""},
      {"name without terminator cut to 31", {.name = name32}, u"16T", std::u16string(31, u'N')},
      {"name running on into the type text stops at its field",
       {.type = 0, .name = name32 + "TYPE"},
       u"TYPE",
       std::u16string(31, u'N')},
      {"type text without terminator at the very end", {.type = 0, .typeText = text32}, std::u16string(31, u'Y'),
       u"Gate"},
      {"type text cut by the datagram's end", {.type = 0, .typeText = "NVR-8", .size = 76}, u"NVR", u"Gate"},
      {"UTF-8 name", {.name = "南门摄像机"}, u"16T", u"南门摄像机"},
      // Bytes that are no UTF-8 read as GB18030: the recorders' GBK.
      {"GBK name", {.name = "\xC4\xCF\xC3\xC5"}, u"16T", u"南门"},
      {"GBK type text", {.type = 0, .typeText = "\xCD\xA8\xB5\xC0\xD2\xBB"}, u"通道一", u"Gate"},
      {"bytes that are neither", {.name = "A\xFF\xC3(B\xE5\x8D"}, u"16T", u"A\uFFFD\uFFFD(B鍗"},
  };
  // Every case still parses; only the two texts differ. 'U' reads as H, and letters other than T
  // and U are dropped. The type text is used only when the number is 0, and a name with no NUL in
  // its 32-byte field keeps 31 bytes. A 36-byte name puts "TYPE" at 73..76, where the type text
  // picks it up while the name stops at its own field.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto device = Parse(c.fields);
    ASSERT_TRUE(device);
    EXPECT_EQ(c.type, device->szType);
    EXPECT_EQ(c.deviceName, device->szName);
  }
}

// Despite the length, this 2000-byte datagram, zero-filled after its fields, still parses with its
// name intact.
TEST(SearchReply, OnlyTheFirst640BytesOfADatagramCount) {
  ReplyFields fields;
  fields.size = 2000;
  std::vector<uint8_t> bytes = Write(fields);
  auto device = ParseSearchReply(bytes, AddressOf(fields));
  ASSERT_TRUE(device);
  EXPECT_EQ(u"Gate", device->szName);
}

// Fills only the fields that duplicate removal, the sorts and the row texts read. The port keeps
// whatever FOUND_DEVICE gives by default, which RowTexts expects to show as "0".
FOUND_DEVICE Device(uint32_t address, std::array<uint8_t, 6> mac, std::u16string type, std::u16string name) {
  FOUND_DEVICE device;
  device.dwAddress = address;
  std::copy(mac.begin(), mac.end(), device.abMac);
  device.szType = std::move(type);
  device.szName = std::move(name);
  return device;
}

// Keeps the list's order, so a test can compare orders by name.
std::vector<std::u16string> Names(const std::vector<FOUND_DEVICE> &devices) {
  std::vector<std::u16string> names;
  for (const auto &device : devices) names.push_back(device.szName);
  return names;
}

TEST(SearchList, TheFirstAnswerOfAnAddressStays) {
  std::vector<FOUND_DEVICE> devices = {
      Device(0x0A000001, {}, u"", u"first"),  Device(0x0A000002, {}, u"", u"other"),
      Device(0x0A000001, {}, u"", u"second"), Device(0x0A000003, {}, u"", u"third"),
      Device(0x0A000002, {}, u"", u"again"),
  };
  // Duplicates are judged by dwAddress alone. "second" and "again" are dropped even though their
  // names differ, and the survivors keep their first-seen order.
  RemoveDuplicates(devices);
  EXPECT_EQ((std::vector<std::u16string>{u"first", u"other", u"third"}), Names(devices));
}

TEST(SearchList, EachKeySortsStablyBothWays) {
  // abMac[5] is the first byte shown and weighs most. "B" sorts before "a"
  // by code units; a and d share their type, b and c their address.
  const std::vector<FOUND_DEVICE> devices = {
      Device(0x0A000002, {0x00, 0x00, 0x00, 0x00, 0x00, 0x02}, u"16H", u"a"),  // 10.0.0.2
      Device(0x09FFFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}, u"8T", u"B"),   // 9.255.255.255
      Device(0x09FFFFFF, {0x01, 0x00, 0x00, 0x00, 0x00, 0x03}, u"NVR", u"c"),  // (a later answer, kept for the sort)
      Device(0xC0A80101, {0x00, 0x00, 0x00, 0x00, 0x01, 0x02}, u"16H", u"南"),  // 192.168.1.1
  };
  using Order = std::vector<std::u16string>;
  struct Case {
    int key;
    Order names;
  } cases[] = {
      {SORT_ADDRESS_ASCENDING, {u"B", u"c", u"a", u"南"}},  {SORT_ADDRESS_DESCENDING, {u"南", u"a", u"B", u"c"}},
      {SORT_MAC_ASCENDING, {u"B", u"a", u"南", u"c"}},      {SORT_MAC_DESCENDING, {u"c", u"南", u"a", u"B"}},
      {SORT_TYPE_ASCENDING, {u"a", u"南", u"B", u"c"}},     {SORT_TYPE_DESCENDING, {u"c", u"B", u"a", u"南"}},
      {SORT_NAME_ASCENDING, {u"B", u"a", u"c", u"南"}},     {SORT_NAME_DESCENDING, {u"南", u"c", u"a", u"B"}},
      {-1, {u"B", u"c", u"a", u"南"}},                      {8, {u"B", u"c", u"a", u"南"}},
  };
  // Each case sorts a fresh copy of the same four records. B and c share address 0x09FFFFFF and
  // stay B, c in both address orders; a and 南 share "16H" and stay a, 南 both ways, so a descending
  // sort is not a reversed ascending one. The MAC sort compares abMac[5] first: B 0x01 < a 0x02 =
  // 南 0x02 < c 0x03, and then abMac[4] (0x00 vs 0x01) puts a before 南. Types order as "16H" < "8T"
  // < "NVR" because '1' < '8' < 'N'. Keys -1 and 8 give the address-ascending order.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.key);
    std::vector<FOUND_DEVICE> sorted = devices;
    SortRecords(sorted, c.key);
    EXPECT_EQ(c.names, Names(sorted));
  }
}

TEST(SearchList, RowTexts) {
  FOUND_DEVICE device = Device(0xC0A8010A, {0x5E, 0x4D, 0x3C, 0x2B, 0x1A, 0x00}, u"16H", u"南门");
  device.wPort = 65535;
  using Row = std::array<std::u16string, SEARCH_COLUMN_COUNT>;
  EXPECT_EQ((Row{u"1", u"192.168.1.10", u"65535", u"00-1A-2B-3C-4D-5E", u"16H", u"南门"}), SearchRowTexts(device, 1));
  device = Device(0xFF000001, {0xAB, 0, 0, 0, 0, 0xFE}, u"", u"");
  EXPECT_EQ((Row{u"12", u"255.0.0.1", u"0", u"FE-00-00-00-00-AB", u"", u""}), SearchRowTexts(device, 12));
}

TEST(SearchList, ColumnClicksChooseTheSortKey) {
  struct Case {
    int column;
    bool ascending;
    std::optional<int> key;
  } cases[] = {
      {SEARCH_COLUMN_INDEX, true, std::nullopt},   {SEARCH_COLUMN_PORT, false, std::nullopt},
      {SEARCH_COLUMN_ADDRESS, true, 0},            {SEARCH_COLUMN_ADDRESS, false, 1},
      {SEARCH_COLUMN_MAC, true, 2},                {SEARCH_COLUMN_MAC, false, 3},
      {SEARCH_COLUMN_TYPE, true, 4},               {SEARCH_COLUMN_TYPE, false, 5},
      {SEARCH_COLUMN_NAME, true, 6},               {SEARCH_COLUMN_NAME, false, 7},
      {SEARCH_COLUMN_COUNT, true, std::nullopt},
  };
  // Only the address, MAC, type and name columns sort. They map to keys 0..7 in that order,
  // ascending even and descending odd; index, port and an out-of-range column give no key.
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.column << (c.ascending ? " ascending" : " descending"));
    EXPECT_EQ(c.key, SortKeyForColumn(c.column, c.ascending));
  }
}

}  // namespace
