#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/kernel/kernel.h"
#include "platform/kernel/text.h"

namespace {

std::u16string ToWide(UINT codePage, const std::string &text, DWORD flags = 0) {
  int units = MultiByteToWideChar(codePage, flags, text.c_str(), -1, nullptr, 0);
  if (units == 0) return u"<error>";
  std::u16string wide(size_t(units), u'\0');
  EXPECT_EQ(MultiByteToWideChar(codePage, flags, text.c_str(), -1, wide.data(), units), units);
  wide.pop_back();  // the terminator is counted
  return wide;
}

struct CodePageCase {
  UINT codePage;
  std::string bytes;
  std::u16string text;
};

class SystemCodePage : public ::testing::TestWithParam<CodePageCase> {
 protected:
  void TearDown() override { platform::SetSystemCodePage(0); }
};

TEST_P(SystemCodePage, RoundTripsThroughUtf16) {
  const auto &c = GetParam();
  platform::SetSystemCodePage(c.codePage);
  EXPECT_EQ(GetACP(), c.codePage);
  EXPECT_EQ(ToWide(CP_ACP, c.bytes), c.text);
  int bytes = WideCharToMultiByte(CP_ACP, 0, c.text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string back(size_t(bytes), '\0');
  ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, c.text.c_str(), -1, back.data(), bytes, nullptr, nullptr), bytes);
  back.pop_back();
  EXPECT_EQ(back, c.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    KernelText, SystemCodePage,
    ::testing::Values(CodePageCase{936, "\xCD\xA8\xB5\xC0" "1 ABC", u"通道1 ABC"},
                      CodePageCase{65001, "\xE9\x80\x9A\xE9\x81\x93" "1", u"通道1"},
                      CodePageCase{1252, "caf\xE9", u"café"},
                      CodePageCase{950, "\xB3\x71\xB9\x44", u"通道"}),
    [](const auto &info) { return "cp" + std::to_string(info.param.codePage); });

TEST(KernelText, LengthsBuffersAndErrors) {
  platform::SetSystemCodePage(936);
  const char text[] = "\xCD\xA8\xB5\xC0";
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0), 3);
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, text, 2, nullptr, 0), 1);  // explicit length: no terminator
  char16_t small[2];
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, text, -1, small, 2), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, nullptr, -1, nullptr, 0), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // an undefined byte becomes U+FFFD, or fails with MB_ERR_INVALID_CHARS
  EXPECT_EQ(ToWide(CP_ACP, "A\xFF" "B"), u"A\uFFFDB");
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, "A\xFF" "B", -1, nullptr, 0), 0);
  EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
  // a character the code page lacks becomes the default character
  BOOL usedDefault = FALSE;
  char out[8] = {};
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"a\u00E9", 2, out, 8, nullptr, &usedDefault), 3);
  platform::SetSystemCodePage(0);
  usedDefault = FALSE;
  EXPECT_EQ(WideCharToMultiByte(20127, 0, u"a\u00E9", 2, out, 8, nullptr, &usedDefault), 2);
  EXPECT_EQ(std::string(out, 2), "a?");
  EXPECT_TRUE(usedDefault);
}

TEST(KernelText, CodePageFollowsTheLocaleUnlessSet) {
  // The locale's code page is read once; this process runs under a UTF-8 or
  // plain C locale in the tests, both of which mean UTF-8 here.
  EXPECT_EQ(GetACP(), 65001u);
  platform::SetSystemCodePage(936);
  EXPECT_EQ(GetACP(), 936u);
  platform::SetSystemCodePage(0);
}

// Texts of recordings are read in the system code page when they are valid
// there, else as GB18030 (what recorders write), else with replacements;
// plain conversions of the system code page (paths) never guess.
TEST(KernelText, RecordedTextsFallBackToGb18030) {
  struct {
    UINT codePage;
    std::string bytes;
    std::u16string recorded, plain;
  } const cases[] = {
      // The first two bytes happen to be valid UTF-8 (U+0368), the others not.
      {65001, "\xCD\xA8\xB5\xC0" "01", u"通道01", u"\u0368\uFFFD\uFFFD" "01"},
      {65001, "\xE9\x80\x9A\xE9\x81\x93" "01", u"通道01", u"通道01"},
      {65001, "A\xFF" "B", u"A\uFFFDB", u"A\uFFFDB"},  // valid in neither
      {936, "\xCD\xA8\xB5\xC0" "01", u"通道01", u"通道01"},
      {1252, "caf\xE9", u"café", u"café"},  // valid in the code page: read there
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.codePage);
    platform::SetSystemCodePage(c.codePage);
    WCHAR wide[32] = {};
    const int units = platform::RecordedTextToWide(c.bytes.data(), int(c.bytes.size()), wide, 32);
    EXPECT_EQ(std::u16string(wide, size_t(units)), c.recorded);
    EXPECT_EQ(ToWide(CP_ACP, c.bytes), c.plain);
  }
  const std::string gbk = "\xCD\xA8\xB5\xC0";
  WCHAR small[1] = {};
  EXPECT_EQ(platform::RecordedTextToWide(gbk.data(), int(gbk.size()), small, 1), 0) << "too long";
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  platform::SetSystemCodePage(0);
}

TEST(KernelText, UiLanguageFollowsLangUnlessSet) {
  const char *saved = std::getenv("LANG");
  std::string keep = saved ? saved : "";
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  struct {
    const char *lang;
    WORD id;
  } cases[] = {{"zh_CN.UTF-8", 0x0804}, {"zh_TW.Big5", 0x0404}, {"pl_PL.UTF-8", 0x0415},
               {"es_ES", 0x0C0A},       {"en_US.UTF-8", 0x0409}, {"C", 0x0409}};
  for (const auto &c : cases) {
    setenv("LANG", c.lang, 1);
    EXPECT_EQ(GetUserDefaultUILanguage(), c.id) << c.lang;
  }
  platform::SetUiLanguage(0x0415);
  EXPECT_EQ(GetUserDefaultUILanguage(), 0x0415);
  platform::SetUiLanguage(0);
  if (saved)
    setenv("LANG", keep.c_str(), 1);
  else
    unsetenv("LANG");
}

}  // namespace
