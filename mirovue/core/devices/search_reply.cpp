/*
 * Turns a device's search reply into a FOUND_DEVICE and serves the search list: duplicates dropped
 * by address, a stable sort by one of eight keys, and each row's texts. Parsing reads fixed
 * offsets through At, so a short datagram yields zeros instead of reading past its end. A reply is
 * kept only when its marker checks out and the address it names is the one it came from.
 */
#include "mirovue/core/devices/search_reply.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "mirovue/core/text/code_page.h"

namespace {

using namespace search_reply;

// A reply's byte; what lies beyond the datagram reads as zero.
uint8_t At(std::span<const uint8_t> datagram, size_t offset) {
  return offset < datagram.size() ? datagram[offset] : 0;
}

uint16_t U16At(std::span<const uint8_t> datagram, size_t offset) {
  // Little-endian: bytes 0x95 then 0x1F give 0x1F95, which is 8085.
  return uint16_t(At(datagram, offset) | At(datagram, offset + 1) << 8);
}

// The text of a 32-byte field: up to its first NUL, never past the field or
// the datagram, and cut to what the list keeps without splitting a pair of
// surrogates.
std::u16string FieldText(std::span<const uint8_t> datagram, size_t offset) {
  if (offset >= datagram.size()) return {};
  std::u16string text = FromDeviceField(reinterpret_cast<const char *>(datagram.data() + offset),
                                      std::min(kTextBytes, datagram.size() - offset));
  if (text.size() > kTextChars) {
    size_t keep = kTextChars;
    // When the 31st unit is a high surrogate, its low half would be cut off, so only 30 units are
    // kept.
    if (text[keep - 1] >= 0xD800 && text[keep - 1] < 0xDC00) --keep;
    text.resize(keep);
  }
  return text;
}

std::u16string Ascii(const char *text) { return std::u16string(text, text + std::char_traits<char>::length(text)); }

uint64_t MacNumber(const FOUND_DEVICE &device) {
  uint64_t number = 0;
  for (int i = 5; i >= 0; --i) number = number << 8 | device.abMac[i];
  return number;
}

}  // namespace

std::optional<FOUND_DEVICE> ParseSearchReply(std::span<const uint8_t> datagram, uint32_t sender) {
  // Cutting the datagram here makes every later bound, including At's, count against the 640 bytes
  // read.
  datagram = datagram.first(std::min(datagram.size(), kSearchReplyReadSize));
  if (datagram.size() < kMarkerEnd + 1 || !std::equal(kSearchMarker.begin(), kSearchMarker.end(), datagram.begin()) ||
      datagram[kMarkerEnd] != 0 || At(datagram, kAddress) == 0)
    return std::nullopt;
  FOUND_DEVICE device;
  // Byte 31 is the low byte, so bytes 20, 1, 168, 192 build 0xC0A80114, which is 192.168.1.20.
  for (size_t i = 0; i < 4; ++i) device.dwAddress |= uint32_t(At(datagram, kAddress + i)) << (8 * i);
  if (device.dwAddress != sender) return std::nullopt;
  device.wPort = U16At(datagram, kPort);
  // The order is reversed on the way in, so abMac[5] holds byte 25, the first byte shown.
  for (size_t i = 0; i < 6; ++i) device.abMac[i] = At(datagram, kMac + 5 - i);
  unsigned typeNumber = U16At(datagram, kTypeNumber);
  if (typeNumber == 0) {
    device.szType = FieldText(datagram, kTypeText);
  } else {
    char text[16];
    uint8_t letter = At(datagram, kTypeLetter);
    // Type number 3000 gives "3000T" with letter 'T', "3000H" with 'U', and "3000" with any other
    // letter.
    snprintf(text, sizeof text, letter == 'T' ? "%uT" : letter == 'U' ? "%uH" : "%u", typeNumber);
    device.szType = Ascii(text);
  }
  device.szName = FieldText(datagram, kName);
  return device;
}

void RemoveDuplicates(std::vector<FOUND_DEVICE> &devices) {
  std::set<uint32_t> seen;
  // set::insert reports false for an address already seen, so every later record of that address
  // is erased and the first one stays.
  std::erase_if(devices, [&seen](const FOUND_DEVICE &device) { return !seen.insert(device.dwAddress).second; });
}

void SortRecords(std::vector<FOUND_DEVICE> &devices, int key) {
  if (key < SORT_ADDRESS_ASCENDING || key > SORT_NAME_DESCENDING) key = SORT_ADDRESS_ASCENDING;
  // -1, 0 or 1 by the key's field, ascending.
  auto compare = [key](const FOUND_DEVICE &a, const FOUND_DEVICE &b) -> int {
    // key / 2 picks the field and key % 2 picks the direction. For example, key 5 gives field 2
    // (type), descending.
    switch (key / 2) {
      case 0:
        return a.dwAddress < b.dwAddress ? -1 : a.dwAddress > b.dwAddress;
      case 1:
        return MacNumber(a) < MacNumber(b) ? -1 : MacNumber(a) > MacNumber(b);
      case 2:
        return a.szType.compare(b.szType) < 0 ? -1 : a.szType.compare(b.szType) > 0;
      default:
        return a.szName.compare(b.szName) < 0 ? -1 : a.szName.compare(b.szName) > 0;
    }
  };
  bool descending = key % 2 == 1;
  // Only the direction flips the comparison, so in both directions records that compare equal keep
  // their earlier order under stable_sort.
  std::stable_sort(devices.begin(), devices.end(), [&](const FOUND_DEVICE &a, const FOUND_DEVICE &b) {
    int order = compare(a, b);
    return descending ? order > 0 : order < 0;
  });
}

const std::array<std::u16string_view, SEARCH_COLUMN_COUNT> kSearchColumnKeys = {
    u"IDS_COLUMN_INDEX", u"IDS_COLUMN_ADDRESS", u"IDS_COLUMN_PORT",
    u"IDS_COLUMN_MAC",   u"IDS_COLUMN_TYPE",    u"IDS_COLUMN_NAME",
};

std::optional<int> SortKeyForColumn(int column, bool ascending) {
  int base;
  switch (column) {
    case SEARCH_COLUMN_ADDRESS: base = SORT_ADDRESS_ASCENDING; break;
    case SEARCH_COLUMN_MAC: base = SORT_MAC_ASCENDING; break;
    case SEARCH_COLUMN_TYPE: base = SORT_TYPE_ASCENDING; break;
    case SEARCH_COLUMN_NAME: base = SORT_NAME_ASCENDING; break;
    default: return std::nullopt;
  }
  // Each ascending key is even, and its descending key is the odd number after it.
  return ascending ? base : base + 1;
}

std::u16string AddressText(uint32_t address) {
  char text[16];
  snprintf(text, sizeof text, "%u.%u.%u.%u", address >> 24, address >> 16 & 0xFF, address >> 8 & 0xFF,
           address & 0xFF);
  return Ascii(text);
}

std::array<std::u16string, SEARCH_COLUMN_COUNT> SearchRowTexts(const FOUND_DEVICE &device, int row) {
  char index[16], port[8], mac[24];
  snprintf(index, sizeof index, "%d", row);
  snprintf(port, sizeof port, "%u", unsigned(device.wPort));
  const uint8_t *m = device.abMac;
  // Printed from abMac[5] down to abMac[0], which undoes the reversal made when the reply was
  // parsed.
  snprintf(mac, sizeof mac, "%02X-%02X-%02X-%02X-%02X-%02X", m[5], m[4], m[3], m[2], m[1], m[0]);
  return {Ascii(index), AddressText(device.dwAddress), Ascii(port), Ascii(mac), device.szType, device.szName};
}
