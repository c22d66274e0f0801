// The device search's datagrams: the request the player sends, the replies
// the devices answer with, what a reply becomes in the search list, and the
// list's de-duplication, sort orders and row texts. The stand-in responder
// built for tests and samples shares the marker and the reply layout.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The 17 ASCII characters that open every request and every reply: a
// datagram without them comes from no device of ours.
inline constexpr std::string_view kSearchMarker = "MIROVUE-DEVSEARCH";
static_assert(kSearchMarker.size() == 17);

// The devices listen on this port, and the search listens on it for replies.
inline constexpr uint16_t kSearchPort = 27156;

// The request: the marker, seven zero bytes and the request tag.
inline constexpr size_t kSearchRequestSize = 25;
inline constexpr size_t kSearchRequestTagOffset = 24;
inline constexpr uint8_t kSearchRequestTag = 0xA8;
constexpr std::array<uint8_t, kSearchRequestSize> SearchRequest() {
  std::array<uint8_t, kSearchRequestSize> request{};
  for (size_t i = 0; i < kSearchMarker.size(); ++i) request[i] = uint8_t(kSearchMarker[i]);
  request[kSearchRequestTagOffset] = kSearchRequestTag;
  return request;
}

// Where a reply keeps its values. Bytes beyond a received datagram count as
// zero; at most kSearchReplyReadSize bytes of a datagram are read.
namespace search_reply {
inline constexpr size_t kMarkerEnd = 17;   // must be 0
inline constexpr size_t kMac = 25;         // six bytes in display order
inline constexpr size_t kAddress = 31;     // four bytes, the last dotted number first; byte 31 is never 0
inline constexpr size_t kTypeNumber = 35;  // u16, little-endian
inline constexpr size_t kTypeLetter = 38;  // 'T' or 'U' decorate the type number
inline constexpr size_t kPort = 39;        // u16, little-endian
inline constexpr size_t kName = 41;        // device name
inline constexpr size_t kTypeText = 73;    // type text, read only when the type number is 0
inline constexpr size_t kTextBytes = 32;   // both texts: UTF-8 or GBK, NUL-terminated within their field
inline constexpr size_t kTextChars = 31;   // what a text keeps, in UTF-16 units
inline constexpr size_t kSize = kTypeText + kTextBytes;
}  // namespace search_reply
inline constexpr size_t kSearchReplyReadSize = 640;

// One device that answered.
struct FOUND_DEVICE {
  // IPv4, the first dotted number in the top byte: the address the reply
  // came from, which is also the one it names (see ParseSearchReply).
  uint32_t dwAddress = 0;
  uint16_t wPort = 0;
  uint8_t abMac[6] = {};   // reversed: abMac[0] is the last byte shown, abMac[5] the first
  std::u16string szType;   // at most 31 UTF-16 units
  std::u16string szName;   // at most 31 UTF-16 units
};

// The device a datagram describes, or nothing when it is not a device's
// reply: no marker, byte 17 not 0, byte 31 0 (which also turns away the
// request itself when it loops back), or an address other than sender, the
// address the datagram came from (same byte order as dwAddress): a reply
// that names another host could steer the user's login and password there.
std::optional<FOUND_DEVICE> ParseSearchReply(std::span<const uint8_t> datagram, uint32_t sender);

// Keeps the first record of every address, in their order.
void RemoveDuplicates(std::vector<FOUND_DEVICE> &devices);

// Sort keys: address, MAC, type and name, each ascending then descending.
enum SearchSortKey {
  SORT_ADDRESS_ASCENDING = 0,
  SORT_ADDRESS_DESCENDING,
  SORT_MAC_ASCENDING,
  SORT_MAC_DESCENDING,
  SORT_TYPE_ASCENDING,
  SORT_TYPE_DESCENDING,
  SORT_NAME_ASCENDING,
  SORT_NAME_DESCENDING,
};
// A stable sort by key; a key outside 0..7 sorts by address ascending.
// Addresses compare as numbers, MACs as 48-bit numbers in display order,
// texts by UTF-16 units (case-sensitive).
void SortRecords(std::vector<FOUND_DEVICE> &devices, int key);

// The list's columns, in order.
enum SearchColumn {
  SEARCH_COLUMN_INDEX = 0,
  SEARCH_COLUMN_ADDRESS,
  SEARCH_COLUMN_PORT,
  SEARCH_COLUMN_MAC,
  SEARCH_COLUMN_TYPE,
  SEARCH_COLUMN_NAME,
  SEARCH_COLUMN_COUNT,
};
// The language key of each column's caption ("Search Dialog").
extern const std::array<std::u16string_view, SEARCH_COLUMN_COUNT> kSearchColumnKeys;

// The sort key a click on column gives when its header now shows ascending
// (or descending); nothing for the row-number and port columns, whose
// click only clears the header's mark.
std::optional<int> SortKeyForColumn(int column, bool ascending);

// "192.168.1.20" for the address whose top byte is 192.
std::u16string AddressText(uint32_t address);
// A row's texts: row (counted from 1), address, port, MAC ("00-1A-..." in
// display order), type and name.
std::array<std::u16string, SEARCH_COLUMN_COUNT> SearchRowTexts(const FOUND_DEVICE &device, int row);
