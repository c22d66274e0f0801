// Which language file the program reads: one per UI language, named after
// the language's identifier in the program's folder.
#pragma once

#include <cstdint>
#include <string>

class CReadIniFile;

struct LanguageChoice {
  std::string path;  // the file to load; it may not exist
  uint16_t langId;   // the identifier the file is named after
  // The code page a system of that language saves text in, for a file that
  // is neither UTF-8 nor UTF-16 (as iconv names it); empty: the locale's.
  std::string codePage;
};

// Traditional Chinese of Hong Kong and Macao read the Taiwan file, Chinese of
// Singapore the mainland file; every other identifier stays.
uint16_t MapUiLanguage(uint16_t langId);
// "<folder>/Mirovue<id in lower-case hex>.ini" for the mapped identifier, or
// for US English when that file does not exist. The Chinese files are read
// in their systems' code pages whatever the locale's code set.
LanguageChoice ChooseLanguageFile(const std::string &folder, uint16_t uiLanguage);

// Fills texts from the chosen file, read in the system code page the choice
// names when it is neither UTF-8 nor UTF-16. A file that is there but is no
// regular file of at most kMaxLanguageFileBytes is not read (the texts stay
// empty): the answer then says why ("is not a regular file"); it is empty
// otherwise.
std::string LoadLanguageFile(CReadIniFile &texts, const LanguageChoice &choice);
