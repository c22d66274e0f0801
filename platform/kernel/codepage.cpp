/*
 * Implements the Windows code-page calls over iconv. GetACP takes the system code page from the
 * SetSystemCodePage override, or else from the LC_ALL, LC_CTYPE or LANG locale, read once.
 * MultiByteToWideChar, WideCharToMultiByte and the platform helpers map a code page to an iconv
 * charset name and run Convert. Convert takes a per-thread cached iconv descriptor from Converter,
 * resets it, and streams the input through a 1 KB buffer, either substituting a replacement for
 * bad input or failing. GetUserDefaultUILanguage likewise takes its override or matches the
 * LC_MESSAGES locale against language prefixes.
 */
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <iconv.h>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/kernel/kernel.h"
#include "platform/kernel/text.h"

namespace {

// Zero means not set, and GetACP then falls back to the locale; being atomic, any thread may set
// it.
std::atomic<UINT> g_codePageOverride{0};
// Zero means not set, and GetUserDefaultUILanguage then reads the locale.
std::atomic<WORD> g_uiLanguageOverride{0};

struct CodePageName {
  UINT codePage;
  const char *iconvName;
};
// Code pages that have an iconv charset. For any other code page IconvName answers null, and the
// calls that use it fail with ERROR_INVALID_PARAMETER, or with ERROR_INVALID_NAME in CreateFileA.
constexpr CodePageName kCodePages[] = {
    {65001, "UTF-8"},   {936, "CP936"},   {54936, "GB18030"}, {950, "BIG5"},   {932, "CP932"},
    {949, "CP949"},     {1250, "CP1250"}, {1251, "CP1251"},   {1252, "CP1252"}, {20127, "ASCII"},
    {28591, "ISO-8859-1"},
};

const char *IconvName(UINT codePage) {
  for (const auto &entry : kCodePages)
    if (entry.codePage == codePage) return entry.iconvName;
  return nullptr;
}

// The locale's character set, from the environment as setlocale would read
// it (the library never changes the process locale).
std::string_view LocaleName(const char *category) {
  // LC_ALL wins over the category, which wins over LANG; an empty variable counts as unset.
  for (const char *name : {"LC_ALL", category, "LANG"}) {
    const char *value = std::getenv(name);
    if (value && *value) return value;
  }
  return "C";
}

UINT CodePageOfLocale() {
  std::string_view locale = LocaleName("LC_CTYPE");
  auto dot = locale.find('.');
  if (dot == std::string_view::npos) return 65001;  // C, POSIX and bare names: UTF-8 on this system
  // Keeps the text between the dot and any '@' modifier: "zh_CN.gbk@euro" gives "gbk", which is
  // upper-cased to "GBK" and maps to 936. With no '@', the length wraps to a huge value and substr
  // keeps the rest.
  std::string charset(locale.substr(dot + 1, locale.find('@') - dot - 1));
  for (auto &c : charset) c = char(std::toupper(static_cast<unsigned char>(c)));
  struct Alias {
    const char *charset;
    UINT codePage;
  };
  static constexpr Alias kAliases[] = {{"UTF-8", 65001}, {"UTF8", 65001},     {"GBK", 936},    {"GB2312", 936},
                                       {"CP936", 936},   {"GB18030", 54936}, {"BIG5", 950},   {"EUCJP", 932},
                                       {"SJIS", 932},    {"EUCKR", 949},     {"ISO-8859-1", 28591}, {"ISO88591", 28591},
                                       {"CP1252", 1252}};
  for (const auto &alias : kAliases)
    if (charset == alias.charset) return alias.codePage;
  // An unknown charset falls back to UTF-8, the same as a locale with no charset.
  return 65001;
}

UINT Resolve(UINT codePage) {
  // CP_OEMCP resolves to the system code page as well; no separate OEM page is kept.
  if (codePage == CP_ACP || codePage == CP_OEMCP) return GetACP();
  return codePage;
}

// iconv descriptors are reused per thread: OSD texts are converted per frame.
class Converter {
 public:
  // Opens the descriptor on first use for this thread and pair of charsets. A failed iconv_open is
  // cached too, as iconv_t(-1), so later calls fail the same way without retrying.
  static iconv_t For(const char *from, const char *to) {
    // Per thread because a descriptor carries conversion state between calls; each thread's
    // descriptors are closed when it exits.
    thread_local std::map<std::pair<std::string, std::string>, std::unique_ptr<Converter>> cache;
    auto &slot = cache[{from, to}];
    if (!slot) slot.reset(new Converter(iconv_open(to, from)));
    // Resets the shift state, so a conversion cut short earlier leaves nothing behind for the next
    // caller.
    iconv(slot->cd_, nullptr, nullptr, nullptr, nullptr);
    return slot->cd_;
  }
  ~Converter() {
    if (cd_ != iconv_t(-1)) iconv_close(cd_);
  }

 private:
  explicit Converter(iconv_t cd) : cd_(cd) {}
  iconv_t cd_;
};

// Converts with iconv; an undefined or truncated input sequence becomes
// `replacement` (one input unit of `unit` bytes is skipped), or fails the
// conversion when `replacement` is empty. Answers false on failure.
bool Convert(const char *from, const char *to, const char *input, size_t inputBytes, size_t unit,
             std::string_view replacement, std::string &output, bool *replaced = nullptr) {
  iconv_t cd = Converter::For(from, to);
  if (cd == iconv_t(-1)) return false;
  output.clear();
  char buffer[1024];
  char *in = const_cast<char *>(input);
  size_t inLeft = inputBytes;
  // Each pass converts as much as fits in the buffer; E2BIG only means the buffer filled, so the
  // loop appends it and goes on.
  while (inLeft > 0) {
    char *out = buffer;
    size_t outLeft = sizeof buffer;
    size_t result = iconv(cd, &in, &inLeft, &out, &outLeft);
    output.append(buffer, size_t(out - buffer));
    // Any result other than -1 means all input was consumed.
    if (result != size_t(-1)) break;
    if (errno == E2BIG) continue;
    if (replacement.empty()) return false;  // EILSEQ or EINVAL
    output.append(replacement);
    if (replaced) *replaced = true;
    // Skips one input unit, one byte for multibyte input or two for UTF-16LE, clamped so a
    // truncated final unit is dropped whole.
    size_t skip = std::min(unit, inLeft);
    in += skip;
    inLeft -= skip;
    // Resets state after the skip, since iconv may have stopped in the middle of a sequence.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  char *out = buffer;
  size_t outLeft = sizeof buffer;
  // Flushes any closing shift sequence the target charset needs; this also runs for empty input.
  iconv(cd, nullptr, nullptr, &out, &outLeft);
  output.append(buffer, size_t(out - buffer));
  return true;
}

size_t WideLength(const char16_t *text) {
  size_t n = 0;
  while (text[n]) ++n;
  return n;
}

constexpr char kReplacementUtf16[] = {char(0xFD), char(0xFF)};  // U+FFFD, little-endian

}  // namespace

namespace platform {

void SetSystemCodePage(UINT codePage) { g_codePageOverride = codePage; }
void SetUiLanguage(WORD langId) { g_uiLanguageOverride = langId; }

bool Utf16ToUtf8(const char16_t *text, std::string &out) {
  // The byte count is twice the unit count. No replacement is given, so any input iconv rejects
  // fails the call.
  return Convert("UTF-16LE", "UTF-8", reinterpret_cast<const char *>(text), WideLength(text) * 2, 2, {}, out);
}

std::u16string Utf8ToUtf16(const std::string &text) {
  std::string bytes;
  // Invalid UTF-8 becomes U+FFFD one byte at a time: two bad bytes give two replacements.
  Convert("UTF-8", "UTF-16LE", text.data(), text.size(), 1, std::string_view(kReplacementUtf16, 2), bytes);
  // Every two bytes of UTF-16LE become one char16_t.
  std::u16string wide(bytes.size() / 2, u'\0');
  std::memcpy(wide.data(), bytes.data(), wide.size() * 2);
  return wide;
}

bool SystemCodePageToUtf8(const char *text, std::string &out) {
  const char *name = IconvName(GetACP());
  // Fails when the system code page has no iconv name or when a byte is not valid in it.
  return name && Convert(name, "UTF-8", text, std::strlen(text), 1, {}, out);
}

int RecordedTextToWide(LPCSTR text, int length, LPWSTR wide, int wideLength) {
  constexpr UINT kGb18030 = 54936;
  // Tries the system code page strictly, then GB18030 strictly. Only when both reject the bytes
  // does it convert with the system code page leniently, substituting U+FFFD. Any other failure,
  // such as a bad parameter or a short buffer, returns 0 at once without trying the next page.
  for (UINT codePage : {CP_ACP, kGb18030}) {
    const int units = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text, length, wide, wideLength);
    if (units != 0 || GetLastError() != ERROR_NO_UNICODE_TRANSLATION) return units;
  }
  return MultiByteToWideChar(CP_ACP, 0, text, length, wide, wideLength);
}

}  // namespace platform

UINT GetACP() {
  UINT set = g_codePageOverride;
  if (set != 0) return set;
  // Computed on the first call that finds no override; later changes to the environment are not
  // seen.
  static const UINT fromLocale = CodePageOfLocale();
  return fromLocale;
}

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int length, LPWSTR wide, int wideLength) {
  const char *name = IconvName(Resolve(codePage));
  // Null text, a length of zero or below -1, a buffer length with no buffer, and an unknown code
  // page all fail with ERROR_INVALID_PARAMETER.
  if (text == nullptr || length == 0 || length < -1 || wideLength < 0 || (wideLength > 0 && wide == nullptr) ||
      name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // -1 means NUL-terminated, and the terminator is converted too, so "ab" with -1 gives 3 units.
  size_t bytes = length == -1 ? std::strlen(text) + 1 : size_t(length);
  std::string_view replacement =
      (flags & MB_ERR_INVALID_CHARS) ? std::string_view() : std::string_view(kReplacementUtf16, 2);
  std::string converted;
  if (!Convert(name, "UTF-16LE", text, bytes, 1, replacement, converted)) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  int units = int(converted.size() / 2);
  // A wideLength of 0 asks for the size only and writes nothing.
  if (wideLength == 0) return units;
  if (units > wideLength) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(wide, converted.data(), converted.size());
  return units;
}

int WideCharToMultiByte(UINT codePage, DWORD, LPCWSTR wide, int wideLength, LPSTR text, int length, LPCSTR defaultChar,
                        LPBOOL usedDefaultChar) {
  const char *name = IconvName(Resolve(codePage));
  if (wide == nullptr || wideLength == 0 || wideLength < -1 || length < 0 || (length > 0 && text == nullptr) ||
      name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // -1 counts the terminator as well.
  size_t units = wideLength == -1 ? WideLength(wide) + 1 : size_t(wideLength);
  std::string converted;
  bool replaced = false;
  // Each unconvertible UTF-16 unit becomes defaultChar, or "?" when none is given; the flags are
  // not consulted.
  Convert("UTF-16LE", name, reinterpret_cast<const char *>(wide), units * 2, 2, defaultChar ? defaultChar : "?",
          converted, &replaced);
  if (usedDefaultChar) *usedDefaultChar = replaced;
  // A length of 0 asks for the byte count only.
  if (length == 0) return int(converted.size());
  if (converted.size() > size_t(length)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(text, converted.data(), converted.size());
  return int(converted.size());
}

WORD GetUserDefaultUILanguage() {
  WORD set = g_uiLanguageOverride;
  if (set != 0) return set;
  std::string_view locale = LocaleName("LC_MESSAGES");
  // Drops the charset and modifier: "pt_BR.UTF-8" becomes "pt_BR".
  locale = locale.substr(0, locale.find_first_of(".@"));
  struct Language {
    std::string_view prefix;
    WORD langId;
  };
  // Prefixes are tried in order, so each regional entry must precede its bare language. "zh_TW"
  // matches its own entry while "zh_XX" falls to "zh", and "en_US" matches nothing and gets the
  // default.
  static constexpr Language kLanguages[] = {
      {"zh_CN", 0x0804}, {"zh_SG", 0x1004}, {"zh_TW", 0x0404}, {"zh_HK", 0x0C04}, {"zh_MO", 0x1404}, {"zh", 0x0804},
      {"pl", 0x0415},    {"es", 0x0C0A},    {"en_GB", 0x0809}, {"de", 0x0407},    {"fr", 0x040C},    {"ru", 0x0419},
      {"ja", 0x0411},    {"ko", 0x0412},    {"it", 0x0410},    {"pt_BR", 0x0416}, {"pt", 0x0816},
  };
  for (const auto &language : kLanguages)
    if (locale.starts_with(language.prefix)) return language.langId;
  return 0x0409;
}
