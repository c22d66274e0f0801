#include "mirovue/frame/code_page.h"

#include <iconv.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>

#include "mirovue/frame/utf8.h"

namespace {

static_assert(std::endian::native == std::endian::little, "char16_t texts are read as UTF-16LE");

std::u16string FromGb18030(std::string_view bytes) {
  iconv_t cd = iconv_open("UTF-16LE", "GB18030");
  if (cd == iconv_t(-1)) return FromUtf8(bytes);
  // No character takes fewer bytes than UTF-16 units, and a byte that starts
  // none becomes one unit: the text fits.
  std::u16string text(bytes.size(), u'\0');
  char *in = const_cast<char *>(bytes.data());
  size_t inLeft = bytes.size();
  char *out = reinterpret_cast<char *>(text.data());
  size_t outLeft = text.size() * sizeof(char16_t);
  while (inLeft > 0 && iconv(cd, &in, &inLeft, &out, &outLeft) == size_t(-1) && errno == EILSEQ) {
    const char16_t replacement = u'\uFFFD';
    std::memcpy(out, &replacement, sizeof replacement);
    out += sizeof replacement;
    outLeft -= sizeof replacement;
    ++in;
    --inLeft;
  }
  // EINVAL left a character cut short by the field's end unread.
  iconv_close(cd);
  text.resize(size_t(out - reinterpret_cast<char *>(text.data())) / sizeof(char16_t));
  return text;
}

}  // namespace

std::u16string FromDeviceField(const char *field, size_t size) {
  const void *end = std::memchr(field, 0, size);
  std::string_view bytes(field, end ? static_cast<const char *>(end) - field : size);
  if (std::optional<size_t> whole = WholeUtf8Length(bytes)) return FromUtf8(bytes.substr(0, *whole));
  return FromGb18030(bytes);
}
