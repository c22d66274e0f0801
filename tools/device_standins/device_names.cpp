#include "tools/device_standins/device_names.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace standin {
namespace {

bool Utf8Continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The text in GBK; what cannot be converted becomes '?', one per character.
std::string ToGbk(const std::string &utf8) {
  const iconv_t converter = iconv_open("GBK", "UTF-8");
  if (converter == iconv_t(-1)) return utf8;
  std::string gbk;
  char *in = const_cast<char *>(utf8.data());
  size_t left = utf8.size();
  while (left > 0) {
    char out[64];
    char *at = out;
    size_t room = sizeof out;
    const size_t done = iconv(converter, &in, &left, &at, &room);
    gbk.append(out, size_t(at - out));
    if (done != size_t(-1) || errno == E2BIG) continue;
    // A character GBK lacks, or bytes that are no UTF-8: skip one character.
    gbk += '?';
    do {
      ++in;
      --left;
    } while (left > 0 && Utf8Continuation(static_cast<unsigned char>(*in)));
  }
  iconv_close(converter);
  return gbk;
}

// How many bytes of text fit into a field of `room` bytes without splitting a
// character: GBK's are one byte below 0x80, else two; UTF-8's end before a
// continuation byte.
size_t FittingLength(const std::string &text, size_t room, NameEncoding encoding) {
  if (encoding == NameEncoding::kUtf8) {
    size_t length = std::min(text.size(), room);
    while (length > 0 && length < text.size() && Utf8Continuation(static_cast<unsigned char>(text[length]))) --length;
    return length;
  }
  size_t length = 0;
  while (length < text.size()) {
    const size_t next = length + (static_cast<unsigned char>(text[length]) < 0x80 ? 1 : 2);
    if (next > std::min(text.size(), room)) break;
    length = next;
  }
  return length;
}

}  // namespace

void WriteName(char (&field)[DEVICE_NAME_BYTES], const std::string &text, NameEncoding encoding) {
  const std::string written = encoding == NameEncoding::kGbk ? ToGbk(text) : text;
  std::memset(field, 0, sizeof field);
  std::memcpy(field, written.data(), FittingLength(written, sizeof field - 1, encoding));
}

}  // namespace standin
