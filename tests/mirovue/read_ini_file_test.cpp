// The language-text store and the choice of the language file, over small
// files written by the tests.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "mirovue/frame/language.h"
#include "mirovue/frame/read_ini_file.h"
#include "platform/kernel/kernel.h"

namespace {

namespace fs = std::filesystem;

// Each instance gets a folder of its own under the system temporary directory. The process id
// keeps test processes that run side by side apart, and the counter keeps one process's folders
// apart: "mirovue_ini_4242_0", then "mirovue_ini_4242_1". The destructor removes the folder with
// everything written into it.
class TempFolder {
 public:
  TempFolder() : path_(fs::temp_directory_path() / ("mirovue_ini_" + std::to_string(getpid()) + "_" + std::to_string(next_++))) {
    fs::create_directories(path_);
  }
  ~TempFolder() { fs::remove_all(path_); }
  // The bytes are written in binary mode, so "\r\n" and byte-order marks reach the file unchanged.
  // The stream is a temporary that is destroyed at the end of the statement, so the file is
  // flushed and closed before its path goes to Load.
  std::string Write(const std::string &name, const std::string &bytes) const {
    std::ofstream(path_ / name, std::ios::binary) << bytes;
    return (path_ / name).string();
  }
  std::string Path() const { return path_.string(); }

 private:
  // One counter shared by every TempFolder in the process. It only ever grows, so a folder name is
  // not reused while the process runs.
  static inline int next_ = 0;
  fs::path path_;
};

// Flattens GetString's answer into one comparable string. "<missing>" is the default passed in, so
// it stands for a key that was not found or was treated as absent. "<null>" marks a null return,
// which no case in these tests expects.
std::u16string Value(const CReadIniFile &ini, const char16_t *section, const char16_t *key) {
  const char16_t *value = ini.GetString(section, key, u"<missing>");
  return value ? value : u"<null>";
}

// The cases read as follows. A value is everything after the first '=', so "a=b=c" gives "b=c".
// Spaces around keys and values stay. An empty value reads as absent. The first of two duplicate
// keys wins. Keys match case-sensitively. A line starting with ';' is no key, and neither is a
// line without '='. "=no key" stores the empty key. The last line needs no line end.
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

// Keys of the second [Main Frame] are dropped, even "extra", which only that section has. Keys
// before any section and a section with no keys give nothing. Section names match
// case-sensitively.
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
  // The key list is NUL-separated "key=value" pairs. The literal's own terminator after "y=2\0"
  // ends the list with two zeros.
  EXPECT_EQ(0, ini.AddSection(u"Other", u"y=2\0"));  // a stored name keeps its keys
  EXPECT_EQ(u"<missing>", Value(ini, u"Other", u"y"));
}

// The same text is written three ways: plain UTF-8, UTF-8 after the EF BB BF mark, and UTF-16
// little-endian after the FF FE mark. All three must read back as the same two characters.
TEST(ReadIniFile, ReadsUtf8AndUtf16WithTheirMarks) {
  TempFolder folder;
  const std::string chinese = "\xE6\x92\xAD\xE6\x94\xBE";  // 播放 in UTF-8
  std::string utf16 = "\xFF\xFE";
  // Each UTF-16 unit is pushed low byte first, which is the order the FF FE mark announces.
  for (char16_t c : std::u16string(u"[S]\r\nk=\u64AD\u653E\r\n")) {
    utf16.push_back(char(c & 0xFF));
    utf16.push_back(char(c >> 8));
  }
  for (const std::string &bytes : {"[S]\nk=" + chinese + "\n", "\xEF\xBB\xBF[S]\nk=" + chinese + "\n", utf16}) {
    CReadIniFile ini;
    ASSERT_EQ(1, ini.Load(folder.Write("a.ini", bytes).c_str()));
    EXPECT_EQ(u"\u64AD\u653E", Value(ini, u"S", u"k"));
  }
  // A byte that is not valid UTF-8 turns into a single U+FFFD, and the bytes on either side of it
  // survive.
  CReadIniFile damaged;
  ASSERT_EQ(1, damaged.Load(folder.Write("b.ini", "[S]\nk=a\xFF" "b\n").c_str()));
  EXPECT_EQ(u"a\uFFFDb", Value(damaged, u"S", u"k"));
}

// Load returns 0 for a null path, a missing file and a file without any section, and the store
// stays empty after all three. After one successful Load, a second Load returns 0. A null section
// or key gives a null result rather than the default. AddSection refuses a null name and a null
// key list.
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

// Each name is about 30 characters, so 600 of them make roughly 18000 characters of names, far
// more than 4096. The first and the last section must both be readable.
TEST(ReadIniFile, ManySectionsAllLoad) {
  // Far more section names than fit a first 4096-character name list.
  TempFolder folder;
  std::string text;
  for (int i = 0; i < 600; ++i) text += "[A fairly long section name " + std::to_string(i) + "]\nk=" + std::to_string(i) + "\n";
  CReadIniFile ini;
  ASSERT_EQ(1, ini.Load(folder.Write("a.ini", text).c_str()));
  EXPECT_EQ(u"0", Value(ini, u"A fairly long section name 0", u"k"));
  EXPECT_EQ(u"599", Value(ini, u"A fairly long section name 599", u"k"));
}

// Leading spaces are skipped and digits stop at the first non-digit, so "  -17x" gives -17. A '+'
// sign is accepted. Text without digits gives 0, not the default. The value "Not Found" gives the
// default 5, the same as a missing key. 99999999999 is clamped to INT32_MAX.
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
    // LC_ALL is set just before GetUserDefaultUILanguage runs and removed right after, so one
    // case's locale does not carry over into the next case or into later tests.
    setenv("LC_ALL", c.locale, 1);
    LanguageChoice choice = ChooseLanguageFile(folder.Path(), GetUserDefaultUILanguage());
    unsetenv("LC_ALL");
    CReadIniFile ini;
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
