#include "mirovue/core/text/read_ini_file.h"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "mirovue/core/system/input_file.h"
#include "mirovue/core/text/code_page.h"
#include "mirovue/core/text/utf8.h"

namespace {

// The code set of the locale the environment names, read without changing
// the process's own locale; empty when that locale is not installed.
std::string LocaleCodeSet() {
  locale_t locale = newlocale(LC_CTYPE_MASK, "", locale_t(0));
  if (locale == locale_t(0)) return {};
  std::string codeSet = nl_langinfo_l(CODESET, locale);
  freelocale(locale);
  return codeSet;
}

// A BOM says UTF-16LE or UTF-8; a file without one that is valid UTF-8 is
// UTF-8, as files written on this system are; any other was saved in the
// system code page, as editors on other systems save them. Under a UTF-8 or plain ASCII locale such a file is damaged
// UTF-8, and reads with its bad bytes replaced.
std::u16string DecodeFile(std::string_view bytes, const std::string &codePage) {
  if (bytes.starts_with("\xFF\xFE")) {
    std::u16string out;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
      out.push_back(char16_t(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    return out;
  }
  if (bytes.starts_with("\xEF\xBB\xBF")) return FromUtf8(bytes.substr(3));
  if (WholeUtf8Length(bytes) == bytes.size()) return FromUtf8(bytes);
  const std::string codeSet = codePage.empty() ? LocaleCodeSet() : codePage;
  if (codeSet.empty() || codeSet == "UTF-8" || codeSet == "ANSI_X3.4-1968") return FromUtf8(bytes);
  return FromCodePage(bytes, codeSet.c_str());
}

struct FileSection {
  std::u16string name;
  std::u16string text;  // lines each ended by a NUL, the whole ended by a second NUL
};

// Splits the file into its sections, the way the system's profile reader
// hands them out: a header "[name]" starts a section, lines before the first
// header and comment lines (';' first) belong to none, and every other line
// is passed on as it stands, only without its line end.
std::vector<FileSection> SplitSections(const std::u16string &file) {
  std::vector<FileSection> sections;
  size_t start = 0;
  while (start < file.size()) {
    size_t end = file.find_first_of(u"\r\n", start);
    if (end == std::u16string::npos) end = file.size();
    std::u16string_view line(file.data() + start, end - start);
    start = end + 1;
    size_t first = line.find_first_not_of(u" \t");
    if (first == std::u16string_view::npos || line[first] == u';') continue;
    if (line[first] == u'[') {
      size_t close = line.find(u']', first);
      if (close != std::u16string_view::npos) {
        sections.push_back({std::u16string(line.substr(first + 1, close - first - 1)), {}});
        continue;
      }
    }
    if (sections.empty()) continue;
    sections.back().text.append(line);
    sections.back().text.push_back(u'\0');
  }
  for (auto &section : sections) section.text.push_back(u'\0');
  return sections;
}

}  // namespace

CReadIniFile::~CReadIniFile() = default;

int CReadIniFile::Load(const char *path) {
  if (path == nullptr || !m_Sections.empty()) return 0;
  InputFile file = ReadInputFile(path, kMaxLanguageFileBytes);
  return file.state == InputFileState::Read ? LoadText(file.bytes) : 0;
}

int CReadIniFile::LoadText(std::string_view bytes) {
  if (!m_Sections.empty()) return 0;
  std::vector<FileSection> sections = SplitSections(DecodeFile(bytes, m_codePage));
  // A name that appears twice is served from its first section both times:
  // a later section of the name changes nothing, even when the first one
  // holds no line and was not stored.
  std::unordered_set<std::u16string_view> seen;
  for (const auto &section : sections) {
    if (!seen.insert(section.name).second) continue;
    if (section.text.size() > 1) AddSection(section.name.c_str(), section.text.c_str());
  }
  return m_Sections.empty() ? 0 : 1;
}

int CReadIniFile::AddSection(const char16_t *name, const char16_t *text) {
  if (name == nullptr || text == nullptr || m_Sections.contains(name)) return 0;
  std::map<std::u16string, std::u16string> keys;
  for (const char16_t *line = text; *line != u'\0';) {
    std::u16string_view current(line);
    line += current.size() + 1;
    size_t equals = current.find(u'=');
    if (equals == std::u16string_view::npos || equals + 1 == current.size()) continue;
    keys.emplace(current.substr(0, equals), current.substr(equals + 1));  // keeps the first of a key
  }
  int stored = static_cast<int>(keys.size());
  m_Sections.emplace(name, std::move(keys));
  return stored;
}

const char16_t *CReadIniFile::GetString(const char16_t *section, const char16_t *key, const char16_t *def) const {
  if (section == nullptr || key == nullptr) return nullptr;
  auto found = m_Sections.find(section);
  if (found == m_Sections.end()) return def;
  auto value = found->second.find(key);
  return value == found->second.end() ? def : value->second.c_str();
}

int32_t CReadIniFile::GetInt(const char16_t *section, const char16_t *key, int32_t def) const {
  const char16_t *value = GetString(section, key, u"Not Found");
  if (value == nullptr || std::u16string_view(value) == u"Not Found") return def;
  // The C library's atol rules: leading blanks, an optional sign, digits.
  while (*value == u' ' || (*value >= u'\t' && *value <= u'\r')) ++value;
  bool negative = *value == u'-';
  if (*value == u'-' || *value == u'+') ++value;
  int64_t number = 0;
  for (; *value >= u'0' && *value <= u'9'; ++value) {
    number = number * 10 + (*value - u'0');
    if (number > 0x80000000LL) number = 0x80000000LL;  // saturate instead of overflowing
  }
  if (negative) number = -number;
  return static_cast<int32_t>(std::clamp<int64_t>(number, INT32_MIN, INT32_MAX));
}
