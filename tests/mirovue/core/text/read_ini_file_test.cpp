// The language-text store and the choice of the language file, over small
// files written by the tests.
#include <gtest/gtest.h>
#include <locale.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "mirovue/core/text/language.h"
#include "mirovue/core/text/read_ini_file.h"
#include "platform/kernel/kernel.h"

namespace {

namespace fs = std::filesystem;

class TempFolder {
 public:
  // Each construction takes the next counter value, so two folders in one process get different
  // paths even within one test, for example the folder a ScopedLocale builds a locale in and the
  // test's own folder: mirovue_ini_<pid>_0 and mirovue_ini_<pid>_1.
  TempFolder() : path_(fs::temp_directory_path() / ("mirovue_ini_" + std::to_string(getpid()) + "_" + std::to_string(next_++))) {
    fs::create_directories(path_);
  }
  ~TempFolder() { fs::remove_all(path_); }
  // Writes the bytes in binary mode, so "\r\n" line ends and UTF-16 bytes reach the file
  // unchanged, and returns the full path that Load and ChooseLanguageFile are compared against.
  std::string Write(const std::string &name, const std::string &bytes) const {
    // The temporary stream is destroyed at the end of this statement, which closes and flushes the
    // file before its path is returned and read.
    std::ofstream(path_ / name, std::ios::binary) << bytes;
    return (path_ / name).string();
  }
  std::string Path() const { return path_.string(); }

 private:
  static inline int next_ = 0;
  fs::path path_;
};

// Looks up the key with "<missing>" as the default, so a missing key shows as that text and a null
// result shows as "<null>", and both compare as plain strings.
std::u16string Value(const CReadIniFile &ini, const char16_t *section, const char16_t *key) {
  const char16_t *value = ini.GetString(section, key, u"<missing>");
  return value ? value : u"<null>";
}

TEST(ReadIniFile, LinesSplitAtTheFirstEqualsSignAsTheyStand) {
  TempFolder folder;
  CReadIniFile ini;
  ASSERT_EQ(1, ini.Load(folder.Write("a.ini", "[S]\r\n"
                                               "plain=text\r\n"
                                               "a=b=c\r\n"
                                               " blank key = blank value \r\n"
                                               "empty=\r\n"
                                               "no equals sign\r\n"
                                               "dup=first\r\n"
                                               "dup=second\r\n"
                                               "Case=upper\r\n"
                                               ";comment=not a key\n"
                                               "=no key\n"
                                               "last=no line end")
                                    .c_str()));
  // From these cases: the split is at the first '=', and spaces around keys and values are kept.
  // The first of two equal keys wins, and keys are case-sensitive. An empty value reads as
  // missing, and so do a line without '=' and a line starting with ';'. "=no key" stores the empty
  // key, and a last line without a line end still loads.
  struct Case {
    const char16_t *key;
    std::u16string expected;
  } cases[] = {
      {u"plain", u"text"},        {u"a", u"b=c"},         {u" blank key ", u" blank value "},
      {u"empty", u"<missing>"},   {u"dup", u"first"},     {u"Case", u"upper"},
      {u"case", u"<missing>"},    {u";comment", u"<missing>"}, {u"", u"no key"},
      {u"last", u"no line end"},  {u"no equals sign", u"<missing>"},
  };
  for (const auto &c : cases) {
    std::u16string_view key(c.key);
    EXPECT_EQ(c.expected, Value(ini, u"S", c.key)) << std::string(key.begin(), key.end());
  }
}

// Keys before the first header belong to no section. A repeated section name is skipped whole,
// even keys only it has. A name is matched with its case.
TEST(ReadIniFile, TheFirstSectionOfANameWinsAndEmptySectionsAreNotStored) {
  TempFolder folder;
  CReadIniFile ini;
  ASSERT_EQ(1, ini.Load(folder.Write("a.ini", "before=section\n[Main Frame]\nk=first\n[Other]\nx=1\n[Main Frame]\nk=second\n"
                                               "extra=only in the second\n[Empty]\n[Blank]\nno value=\n")
                                    .c_str()));
  EXPECT_EQ(u"first", Value(ini, u"Main Frame", u"k"));
  EXPECT_EQ(u"<missing>", Value(ini, u"Main Frame", u"extra"));
  EXPECT_EQ(u"1", Value(ini, u"Other", u"x"));
  EXPECT_EQ(u"<missing>", Value(ini, u"Empty", u"anything"));
  EXPECT_EQ(u"<missing>", Value(ini, u"main frame", u"k"));
  // AddSection returns 0 for a name already stored and adds none of the given keys to it.
  EXPECT_EQ(0, ini.AddSection(u"Other", u"y=2\0"));  // a stored name keeps its keys
  EXPECT_EQ(u"<missing>", Value(ini, u"Other", u"y"));
}

std::string Utf16Le(std::u16string_view text) {
  std::string bytes;
  for (char16_t c : text) {
    bytes.push_back(char(c & 0xFF));
    bytes.push_back(char(c >> 8));
  }
  return bytes;
}

// The locale a case runs under, named by LC_ALL for its length. A locale
// the machine lacks is made in a folder of its own when the locale sources
// are at hand; available tells whether it can be used.
class ScopedLocale {
 public:
  // LC_ALL is set before anything else so that the rest of the case runs under the name. When the
  // locale is missing and the name has a code set after a dot, localedef builds it into a folder
  // of this object's own, and LOCPATH points the C library there.
  explicit ScopedLocale(const std::string &name) {
    setenv("LC_ALL", name.c_str(), 1);
    available = Exists(name);
    // "de_DE.ISO-8859-1" splits into the input "de_DE" and the charmap "ISO-8859-1". A name
    // without a dot, such as "C", is left as Exists found it.
    size_t dot = name.find('.');
    if (available || dot == std::string::npos) return;
    folder_.emplace();
    std::string command = "localedef -i '" + name.substr(0, dot) + "' -f '" + name.substr(dot + 1) + "' '" +
                          folder_->Path() + "/" + name + "' > /dev/null 2>&1";
    // localedef's output is discarded. Only a failure to start the command stops here; a build
    // that fails shows when Exists checks again below.
    if (std::system(command.c_str()) == -1) return;
    // LOCPATH has to be set before the second check, so that newlocale searches the new folder.
    setenv("LOCPATH", folder_->Path().c_str(), 1);
    available = Exists(name);
  }
  // Both variables are removed rather than restored to earlier values. The built locale's folder
  // goes when folder_ is destroyed, after this body runs.
  ~ScopedLocale() {
    unsetenv("LC_ALL");
    if (folder_) unsetenv("LOCPATH");
  }
  bool available = false;

 private:
  // Asks only for LC_CTYPE, enough to tell whether the code set can be used. The probe locale is
  // freed at once.
  static bool Exists(const std::string &name) {
    locale_t locale = newlocale(LC_CTYPE_MASK, name.c_str(), locale_t(0));
    if (locale != locale_t(0)) freelocale(locale);
    return locale != locale_t(0);
  }
  std::optional<TempFolder> folder_;
};

// A language file as a system saved it: the user interface language that
// chooses it, the locale the program runs under, its bytes, and what its
// key k of section S reads.
struct SavedFile {
  const char *name;
  uint16_t uiLanguage;
  const char *locale;
  std::string bytes;
  std::u16string text;
};

const std::string kUtf8Text = "\xE6\x92\xAD\xE6\x94\xBE\xE5\x88\x97\xE8\xA1\xA8";  // 播放列表
const std::string kGb18030Text = "\xB2\xA5\xB7\xC5\xC1\xD0\xB1\xED";
const std::string kBig5Text = "\xBC\xBD\xA9\xF1\xA6\x43\xAA\xED";

const SavedFile kSavedFiles[] = {
    {"Utf8", 0x0409, "C", "[S]\nk=" + kUtf8Text + "\n", u"\u64AD\u653E\u5217\u8868"},
    {"Utf8WithItsMark", 0x0409, "C", "\xEF\xBB\xBF[S]\nk=" + kUtf8Text + "\n", u"\u64AD\u653E\u5217\u8868"},
    {"Utf16WithItsMark", 0x0409, "C", Utf16Le(u"\uFEFF[S]\r\nk=\u64AD\u653E\u5217\u8868\r\n"),
     u"\u64AD\u653E\u5217\u8868"},
    // The Chinese files are read in their systems' code pages when they are
    // not UTF-8, whatever the locale.
    {"Utf8InTheMainlandFile", 0x0804, "C.UTF-8", "[S]\nk=" + kUtf8Text + "\n", u"\u64AD\u653E\u5217\u8868"},
    {"Gb18030InTheMainlandFile", 0x0804, "C", "[S]\nk=" + kGb18030Text + "\n", u"\u64AD\u653E\u5217\u8868"},
    {"Gb18030InTheSingaporeFileUnderAUtf8Locale", 0x1004, "C.UTF-8", "[S]\r\nk=" + kGb18030Text + "\r\n",
     u"\u64AD\u653E\u5217\u8868"},
    {"Big5InTheHongKongFile", 0x0C04, "C.UTF-8", "[S]\nk=" + kBig5Text + "\n", u"\u64AD\u653E\u5217\u8868"},
    // Other files are read in the locale's own code set.
    {"Latin1UnderALatin1Locale", 0x0409, "de_DE.ISO-8859-1", "[S]\nk=Wiedergabe l\xE4uft\n", u"Wiedergabe l\u00E4uft"},
    // Under a UTF-8 or plain ASCII locale a file that is no UTF-8 is damaged
    // UTF-8: it reads with its bad bytes replaced.
    {"DamagedUtf8UnderAUtf8Locale", 0x0409, "C.UTF-8", "[S]\nk=a\xFF" "b " + kUtf8Text + "\n",
     u"a\uFFFDb \u64AD\u653E\u5217\u8868"},
    {"DamagedUtf8UnderTheCLocale", 0x0409, "C", "[S]\nk=a\xFF" "b\n", u"a\uFFFDb"},
};

class SavedLanguageFile : public testing::TestWithParam<SavedFile> {};

// The file is written under the name ChooseLanguageFile looks for. The case checks that this file
// is chosen and that the code page returned with it decodes key k to the expected text.
TEST_P(SavedLanguageFile, ReadsAsItsSystemSavedIt) {
  const SavedFile &file = GetParam();
  // The locale is set before the file is chosen. A locale that is neither installed nor buildable
  // skips the case instead of failing it.
  ScopedLocale locale(file.locale);
  if (!locale.available) GTEST_SKIP() << "the locale " << file.locale << " is not installed";
  TempFolder folder;
  char name[32];
  std::snprintf(name, sizeof name, "Mirovue%x.ini", unsigned(MapUiLanguage(file.uiLanguage)));
  std::string path = folder.Write(name, file.bytes);
  LanguageChoice choice = ChooseLanguageFile(folder.Path(), file.uiLanguage);
  ASSERT_EQ(path, choice.path);
  CReadIniFile ini;
  // The code page is set on the store before Load, the order the program needs for the file's
  // bytes to be decoded with it.
  ini.SetCodePage(choice.codePage);
  ASSERT_EQ(1, ini.Load(choice.path.c_str()));
  EXPECT_EQ(file.text, Value(ini, u"S", u"k"));
}

INSTANTIATE_TEST_SUITE_P(Encodings, SavedLanguageFile, testing::ValuesIn(kSavedFiles),
                         [](const testing::TestParamInfo<SavedFile> &info) { return std::string(info.param.name); });

// Load returns 0 for a null path, a missing file and a file without any section, and the store
// stays empty. After one successful Load a second returns 0. A null section or key makes GetString
// return nullptr rather than the default. AddSection returns 0 for a null name or null keys.
TEST(ReadIniFile, LoadsOnceAndRefusesWhatItCannotRead) {
  TempFolder folder;
  std::string good = folder.Write("a.ini", "[S]\nk=v\n");
  CReadIniFile ini;
  EXPECT_EQ(0, ini.Load(nullptr));
  EXPECT_EQ(0, ini.Load((folder.Path() + "/missing.ini").c_str()));
  EXPECT_EQ(0, ini.Load(folder.Write("none.ini", "k=v\nno sections here\n").c_str()));
  EXPECT_TRUE(ini.Empty());
  EXPECT_EQ(1, ini.Load(good.c_str()));
  EXPECT_EQ(0, ini.Load(good.c_str()));
  EXPECT_EQ(nullptr, ini.GetString(nullptr, u"k", u"d"));
  EXPECT_EQ(nullptr, ini.GetString(u"S", nullptr, u"d"));
  EXPECT_EQ(0, ini.AddSection(nullptr, u"a=b\0"));
  EXPECT_EQ(0, ini.AddSection(u"T", nullptr));
}

TEST(ReadIniFile, ManySectionsAllLoad) {
  // Far more section names than fit a first 4096-character name list.
  TempFolder folder;
  std::string text;
  // The names are 28 to 30 characters long. With a terminator each, the 600 come to about 18,500
  // characters, far past 4096.
  for (int i = 0; i < 600; ++i) text += "[A fairly long section name " + std::to_string(i) + "]\nk=" + std::to_string(i) + "\n";
  CReadIniFile ini;
  ASSERT_EQ(1, ini.Load(folder.Write("a.ini", text).c_str()));
  // The first and last names are checked, so a name list cut short would show.
  EXPECT_EQ(u"0", Value(ini, u"A fairly long section name 0", u"k"));
  EXPECT_EQ(u"599", Value(ini, u"A fairly long section name 599", u"k"));
}

// A file of 80,000 sections, each name also appearing again later: every
// name is served from its first section, an empty first section hides a
// later one of its name, and the file loads in time linear in its size (a
// search of the earlier sections for each one took minutes here).
TEST(ReadIniFile, EightyThousandSectionsLoadWithTheFirstOfEachName) {
  constexpr int kSections = 80000;
  std::string text = "[Empty]\n";
  for (int i = 0; i < kSections; ++i) text += "[S" + std::to_string(i) + "]\nk=" + std::to_string(i) + "\n";
  // Every 1000th name appears again with another k and a new key, more. Because the first section
  // wins, neither may show.
  for (int i = 0; i < kSections; i += 1000) text += "[S" + std::to_string(i) + "]\nk=again\nmore=1\n";
  text += "[Empty]\nk=late\n";
  TempFolder folder;
  CReadIniFile ini;
  ASSERT_EQ(1, ini.Load(folder.Write("a.ini", text).c_str()));
  // Checks 81 names, S0, S997, S1994 up to S79760. Of these only S0 also has a later section.
  for (int i = 0; i < kSections; i += 997) {
    const std::string number = std::to_string(i);
    const std::u16string value(number.begin(), number.end()), name = u"S" + value;
    EXPECT_EQ(value, Value(ini, name.c_str(), u"k"));
    EXPECT_EQ(u"<missing>", Value(ini, name.c_str(), u"more"));
  }
  // The first [Empty] holds no key, yet its later section with k=late is still not served.
  EXPECT_EQ(u"<missing>", Value(ini, u"Empty", u"k"));
}

// Leading spaces and a sign are taken, and reading stops at the first non-digit, so "  -17x" gives
// -17. "abc" gives 0, while "Not Found" gives the default 5, like a missing key. A value past the
// int32 range comes out as INT32_MAX.
TEST(ReadIniFile, IntegersFollowTheCLibrarysRules) {
  TempFolder folder;
  CReadIniFile ini;
  ASSERT_EQ(1, ini.Load(folder.Write("a.ini", "[S]\na=42\nb=  -17x\nc=abc\nd=Not Found\ne=+8\nf=99999999999\n").c_str()));
  struct Case {
    const char16_t *key;
    int32_t expected;
  } cases[] = {{u"a", 42}, {u"b", -17}, {u"c", 0}, {u"d", 5}, {u"e", 8}, {u"f", INT32_MAX}, {u"missing", 5}};
  for (const auto &c : cases) EXPECT_EQ(c.expected, ini.GetInt(u"S", c.key, 5));
}

// Each file's IDS_TITLE_NEUTRAL holds the file's own name, so the loaded text shows which file was
// read. zh_HK, zh_MO and zh_TW all pick Mirovue404.ini, while zh_HK with only 409 and c04 picks
// 409. de_DE with no 407 falls back to 409. The C locale with only 804 finds nothing and reports
// 0x0409.
TEST(LanguageFile, IsChosenByTheUserInterfaceLanguage) {
  struct Case {
    const char *locale;
    std::vector<std::string> present;
    std::string expected;  // empty: none of them exists
  } cases[] = {
      {"zh_HK.UTF-8", {"Mirovue404.ini", "Mirovue409.ini"}, "Mirovue404.ini"},
      {"zh_MO.UTF-8", {"Mirovue404.ini", "Mirovue409.ini"}, "Mirovue404.ini"},
      {"zh_TW.UTF-8", {"Mirovue404.ini", "Mirovue409.ini"}, "Mirovue404.ini"},
      {"zh_HK.UTF-8", {"Mirovue409.ini", "Mirovuec04.ini"}, "Mirovue409.ini"},
      {"zh_SG.UTF-8", {"Mirovue804.ini", "Mirovue409.ini"}, "Mirovue804.ini"},
      {"zh_CN.UTF-8", {"Mirovue804.ini", "Mirovue409.ini"}, "Mirovue804.ini"},
      {"de_DE.UTF-8", {"Mirovue407.ini", "Mirovue409.ini"}, "Mirovue407.ini"},
      {"de_DE.UTF-8", {"Mirovue409.ini"}, "Mirovue409.ini"},
      {"en_US.UTF-8", {"Mirovue409.ini"}, "Mirovue409.ini"},
      {"C", {"Mirovue804.ini"}, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.locale);
    TempFolder folder;
    for (const auto &name : c.present) folder.Write(name, "[About Dialog]\nIDS_TITLE_NEUTRAL=" + name + "\n");
    // LC_ALL is set only around the call and removed right after it, so later cases and tests do
    // not inherit it.
    setenv("LC_ALL", c.locale, 1);
    LanguageChoice choice = ChooseLanguageFile(folder.Path(), GetUserDefaultUILanguage());
    unsetenv("LC_ALL");
    CReadIniFile ini;
    // Load's result is not checked. When no file exists the store stays empty, which the first
    // branch tests.
    ini.Load(choice.path.c_str());
    if (c.expected.empty()) {
      EXPECT_TRUE(ini.Empty());
      EXPECT_EQ(0x0409, choice.langId);
    } else {
      EXPECT_EQ(folder.Path() + "/" + c.expected, choice.path);
      std::u16string name(c.expected.begin(), c.expected.end());
      EXPECT_EQ(name, Value(ini, u"About Dialog", u"IDS_TITLE_NEUTRAL"));
    }
  }
}

}  // namespace
