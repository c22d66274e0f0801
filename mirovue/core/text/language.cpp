/*
 * Picks and loads the UI language file. ChooseLanguageFile maps the requested identifier, builds
 * the path and code page through Choice, and falls back to US English when that file is absent.
 * LoadLanguageFile hands the choice's code page to the store before reading, then fills the store
 * only from a file that was actually read.
 */
#include "mirovue/core/text/language.h"

#include <cstdio>
#include <filesystem>

#include "mirovue/core/system/input_file.h"
#include "mirovue/core/text/read_ini_file.h"

namespace {

constexpr uint16_t kUsEnglish = 0x0409;

struct LanguageCodePage {
  uint16_t langId;
  const char *codePage;
};
// GB18030 holds all of GBK, the mainland's code page 936.
constexpr LanguageCodePage kCodePages[] = {{0x0804, "GB18030"}, {0x0404, "CP950"}};

LanguageChoice Choice(const std::string &folder, uint16_t langId) {
  char name[32];
  // %x writes lower-case hex without leading zeros, so 0x0804 gives "/Mirovue804.ini"; 32 bytes
  // hold any 16-bit identifier.
  std::snprintf(name, sizeof name, "/Mirovue%x.ini", unsigned(langId));
  LanguageChoice choice{folder + name, langId, {}};
  for (const auto &entry : kCodePages)
    if (entry.langId == langId) choice.codePage = entry.codePage;
  return choice;
}

}  // namespace

uint16_t MapUiLanguage(uint16_t langId) {
  switch (langId) {
    case 0x0C04:
    case 0x1404:
      return 0x0404;
    case 0x1004:
      return 0x0804;
    default:
      return langId;
  }
}

LanguageChoice ChooseLanguageFile(const std::string &folder, uint16_t uiLanguage) {
  LanguageChoice choice = Choice(folder, MapUiLanguage(uiLanguage));
  std::error_code ignored;
  // The error_code form never throws, so a failed check counts as absent and selects the US
  // English file, which is not checked itself.
  if (!std::filesystem::exists(choice.path, ignored)) choice = Choice(folder, kUsEnglish);
  return choice;
}

std::string LoadLanguageFile(CReadIniFile &texts, const LanguageChoice &choice) {
  // This must come before LoadText, which decodes with the code page already stored.
  texts.SetCodePage(choice.codePage);
  InputFile file = ReadInputFile(choice.path, kMaxLanguageFileBytes);
  if (file.state == InputFileState::Read) texts.LoadText(file.bytes);
  return file.problem;
}
