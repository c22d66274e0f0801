/*
 * Picks the language file for a UI language id: some ids are first mapped to another id, and when
 * that id's file is missing, US English is used instead.
 */
#include "mirovue/frame/language.h"

#include <cstdio>
#include <filesystem>

namespace {

constexpr uint16_t kUsEnglish = 0x0409;

std::string FilePath(const std::string &folder, uint16_t langId) {
  char name[32];
  // The id is written in lowercase hex with no padding, so 0x0804 gives Mirovue804.ini in the
  // given folder.
  std::snprintf(name, sizeof name, "/Mirovue%x.ini", unsigned(langId));
  return folder + name;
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
  LanguageChoice choice{FilePath(folder, MapUiLanguage(uiLanguage)), MapUiLanguage(uiLanguage)};
  std::error_code ignored;
  if (!std::filesystem::exists(choice.path, ignored)) choice = {FilePath(folder, kUsEnglish), kUsEnglish};
  return choice;
}
