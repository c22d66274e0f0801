// The language-text store: section -> key -> value, filled once from an INI
// file and never changed afterwards. Names, keys and values are UTF-16 and
// compared exactly (case-sensitive).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

// The largest language file read: several times what a full translation
// takes, and little enough to read at once at start.
constexpr size_t kMaxLanguageFileBytes = size_t(4) << 20;

class CReadIniFile {
 public:
  virtual ~CReadIniFile();

  // Fills the store from the file at path, read only when it is a regular
  // file of at most kMaxLanguageFileBytes (see ReadInputFile): as LoadText.
  // 1 when at least one section was stored, 0 otherwise; a null path or a
  // store that already holds sections is refused with 0.
  virtual int Load(const char *path);
  // Fills the store from the bytes of a file: UTF-16LE with a BOM, UTF-8
  // with a BOM or without one, or else text in the system code page (see
  // SetCodePage). In time linear in the size of the file. 1 when at least
  // one section was stored, 0 otherwise (also when the store already holds
  // sections).
  int LoadText(std::string_view bytes);
  // The stored value, def when the section or key is not stored; null when
  // section or key is null. The pointer stays valid while the store lives.
  virtual const char16_t *GetString(const char16_t *section, const char16_t *key, const char16_t *def) const;
  // The stored value read as a decimal number (leading blanks, sign, digits;
  // 0 when none), def when not stored or stored as "Not Found".
  virtual int32_t GetInt(const char16_t *section, const char16_t *key, int32_t def) const;
  // Parses a section text: lines each ended by a NUL, the whole ended by a
  // second NUL. Each line splits at its first '='; no trimming; lines without
  // '=' or with an empty value are skipped; the first line of a key wins.
  // Returns the number of keys stored, 0 when the section exists already
  // (the first section of a name wins) or an argument is null.
  virtual int AddSection(const char16_t *name, const char16_t *text);

  bool Empty() const { return m_Sections.empty(); }
  // The system code page of the files Load reads, as iconv names it; empty
  // (the start value) is the code set of the user's locale.
  void SetCodePage(std::string codePage) { m_codePage = std::move(codePage); }

 private:
  std::string m_codePage;
  std::map<std::u16string, std::map<std::u16string, std::u16string>> m_Sections;
};
