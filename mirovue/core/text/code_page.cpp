#include "mirovue/core/text/code_page.h"

#include <iconv.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>

#include "mirovue/core/text/utf8.h"

static_assert(std::endian::native == std::endian::little, "char16_t texts are read as UTF-16LE");

std::u16string FromCodePage(std::string_view bytes, const char *charset) {
  iconv_t cd = iconv_open("UTF-16LE", charset);
  if (cd == iconv_t(-1)) return FromUtf8(bytes);
  // Most sets take at least a byte a UTF-16 unit; the few that make more
  // characters of a byte grow the text as they need.
  std::u16string text(bytes.size() + 1, u'\0');
  size_t used = 0;  // bytes of text written
  char *in = const_cast<char *>(bytes.data());
  size_t inLeft = bytes.size();
  while (inLeft > 0) {
    char *out = reinterpret_cast<char *>(text.data()) + used;
    size_t outLeft = text.size() * sizeof(char16_t) - used;
    size_t result = iconv(cd, &in, &inLeft, &out, &outLeft);
    used = size_t(out - reinterpret_cast<char *>(text.data()));
    if (result != size_t(-1) || errno == EINVAL) break;  // EINVAL: a last character cut short stays unread
    if (errno == E2BIG || outLeft < sizeof(char16_t)) {
      text.resize(text.size() * 2);
      continue;
    }
    const char16_t replacement = u'\uFFFD';  // EILSEQ: a byte that starts no character
    std::memcpy(reinterpret_cast<char *>(text.data()) + used, &replacement, sizeof replacement);
    used += sizeof replacement;
    ++in;
    --inLeft;
  }
  iconv_close(cd);
  text.resize(used / sizeof(char16_t));
  return text;
}

std::u16string FromDeviceField(const char *field, size_t size) {
  const void *end = std::memchr(field, 0, size);
  std::string_view bytes(field, end ? static_cast<const char *>(end) - field : size);
  if (std::optional<size_t> whole = WholeUtf8Length(bytes)) return FromUtf8(bytes.substr(0, *whole));
  return FromCodePage(bytes, "GB18030");
}
