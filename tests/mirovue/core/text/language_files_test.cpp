// The language files shipped with the player, checked against the table of
// every (section, key) the program reads: each file is loaded the way the
// frame loads it and also read line by line, so that a missing or empty
// text, a format text with the wrong conversions, a misspelt or misplaced
// key, two options of one choice that read the same, or a malformed file
// filter shows up here instead of as a blank or broken caption at run time.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mirovue/core/devices/login_dlg_model.h"
#include "mirovue/core/text/language_keys.h"
#include "mirovue/core/text/language_text.h"
#include "mirovue/core/text/read_ini_file.h"
#include "mirovue/core/text/text_format.h"
#include "mirovue/core/text/utf8.h"

#ifndef MIROVUE_RESOURCES_DIR
#error "MIROVUE_RESOURCES_DIR must name the folder of the shipped language files"
#endif

namespace {

namespace fs = std::filesystem;

// --- Text helpers ------------------------------------------------------------

std::string ToUtf8(std::u16string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t cp = text[i];
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[++i] - 0xDC00);
    }
    if (cp < 0x80) {
      out += char(cp);
    } else if (cp < 0x800) {
      out += char(0xC0 | (cp >> 6));
      out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += char(0xE0 | (cp >> 12));
      out += char(0x80 | ((cp >> 6) & 0x3F));
      out += char(0x80 | (cp & 0x3F));
    } else {
      out += char(0xF0 | (cp >> 18));
      out += char(0x80 | ((cp >> 12) & 0x3F));
      out += char(0x80 | ((cp >> 6) & 0x3F));
      out += char(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

// Strict UTF-8 decoding; nullopt for any malformed, overlong or surrogate
// sequence, which the loader would turn into replacement characters.
std::optional<std::u16string> FromUtf8(std::string_view bytes) {
  std::u16string out;
  for (size_t i = 0; i < bytes.size();) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    uint32_t cp = 0;
    size_t length = 0;
    uint32_t smallest = 0;
    if (lead < 0x80) {
      cp = lead, length = 1;
    } else if ((lead & 0xE0) == 0xC0) {
      cp = lead & 0x1F, length = 2, smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      cp = lead & 0x0F, length = 3, smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      cp = lead & 0x07, length = 4, smallest = 0x10000;
    } else {
      return std::nullopt;
    }
    if (i + length > bytes.size()) return std::nullopt;
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      cp = (cp << 6) | (next & 0x3F);
    }
    if (cp < smallest || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) return std::nullopt;
    if (cp >= 0x10000) {
      out += char16_t(0xD800 + ((cp - 0x10000) >> 10));
      out += char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += char16_t(cp);
    }
    i += length;
  }
  return out;
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// --- The key table -----------------------------------------------------------

TEST(LanguageKeyTable, ListsEachSectionKeyPairOnce) {
  std::set<std::pair<std::u16string_view, std::u16string_view>> seen;
  ASSERT_FALSE(LanguageKeyTable().empty());
  for (const LanguageKey &entry : LanguageKeyTable()) {
    EXPECT_FALSE(entry.section.empty());
    EXPECT_FALSE(entry.key.empty());
    EXPECT_TRUE(seen.emplace(entry.section, entry.key).second)
        << "[" << ToUtf8(entry.section) << "] " << ToUtf8(entry.key) << " is listed twice";
  }
}

// --- A language file as written ----------------------------------------------

struct FileLine {
  int number;
  std::u16string section;
  std::u16string key;
  std::u16string value;
};

// The file read line by line, with every way in which it departs from the
// plain form the loader takes as the writer meant it.
struct WrittenFile {
  std::vector<FileLine> lines;
  std::vector<std::string> problems;
};

WrittenFile ReadWritten(const fs::path &path) {
  WrittenFile file;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    file.problems.push_back("cannot be read");
    return file;
  }
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (bytes.starts_with("\xEF\xBB\xBF")) file.problems.push_back("starts with a byte-order mark");
  const std::optional<std::u16string> text = FromUtf8(bytes);
  if (!text) {
    file.problems.push_back("is not valid UTF-8");
    return file;
  }

  std::set<std::u16string> sections;
  std::set<std::pair<std::u16string, std::u16string>> keys;
  std::u16string section;
  int number = 0;
  for (std::u16string_view line : SplitFields(*text, u'\n')) {
    ++number;
    const std::string where = "line " + std::to_string(number) + ": ";
    if (line.ends_with(u'\r')) {
      file.problems.push_back(where + "ends with a carriage return");
      line.remove_suffix(1);
    }
    if (line.empty()) continue;
    if (line.starts_with(u'[')) {
      if (!line.ends_with(u']') || line.size() < 3) {
        file.problems.push_back(where + "malformed section header");
        continue;
      }
      section = std::u16string(line.substr(1, line.size() - 2));
      // The loader keeps the first section of a name and drops the rest.
      if (!sections.insert(section).second) file.problems.push_back(where + "section [" + ToUtf8(section) + "] again");
      continue;
    }
    const size_t equals = line.find(u'=');
    if (equals == line.npos) {
      file.problems.push_back(where + "neither a section nor key=value: " + ToUtf8(line));
      continue;
    }
    if (section.empty()) {
      file.problems.push_back(where + "key before the first section");
      continue;
    }
    FileLine entry{number, section, std::u16string(line.substr(0, equals)), std::u16string(line.substr(equals + 1))};
    // Keys and values are taken as they stand: a blank beside '=' becomes
    // part of the key (which then is never found) or shows in the text.
    if (entry.key.empty() || IsBlank(entry.key.front()) || IsBlank(entry.key.back())) {
      file.problems.push_back(where + "key with surrounding blanks: \"" + ToUtf8(entry.key) + "\"");
    }
    if (!entry.value.empty() && (IsBlank(entry.value.front()) || IsBlank(entry.value.back()))) {
      file.problems.push_back(where + "value with surrounding blanks: \"" + ToUtf8(entry.value) + "\"");
    }
    if (!keys.emplace(section, entry.key).second) {
      file.problems.push_back(where + ToUtf8(entry.key) + " again in [" + ToUtf8(section) + "]");
    }
    file.lines.push_back(std::move(entry));
  }
  return file;
}

// --- The shipped files -------------------------------------------------------

class LanguageFile : public testing::TestWithParam<const char *> {
 protected:
  void SetUp() override {
    path_ = fs::path(MIROVUE_RESOURCES_DIR) / GetParam();
    ASSERT_TRUE(fs::is_regular_file(path_)) << path_;
    ASSERT_EQ(store_.Load(path_.string().c_str()), 1) << path_;
  }

  // The text the program gets, null when the store lacks it.
  const char16_t *Text(std::u16string_view section, std::u16string_view key) const {
    return store_.GetString(std::u16string(section).c_str(), std::u16string(key).c_str(), nullptr);
  }

  fs::path path_;
  CReadIniFile store_;
};

TEST_P(LanguageFile, IsPlainUtf8WithOneLinePerKey) {
  const WrittenFile file = ReadWritten(path_);
  for (const std::string &problem : file.problems) ADD_FAILURE() << GetParam() << ": " << problem;
  EXPECT_FALSE(file.lines.empty());
  // What the loader stores is what each line says.
  for (const FileLine &line : file.lines) {
    const char16_t *stored = store_.GetString(line.section.c_str(), line.key.c_str(), nullptr);
    if (stored == nullptr) {
      ADD_FAILURE() << GetParam() << " line " << line.number << ": " << ToUtf8(line.key) << " was not stored";
      continue;
    }
    EXPECT_EQ(ToUtf8(stored), ToUtf8(line.value)) << "line " << line.number << ": " << ToUtf8(line.key);
  }
}

TEST_P(LanguageFile, HasATextForEveryKeyTheProgramReads) {
  for (const LanguageKey &entry : LanguageKeyTable()) {
    const char16_t *text = Text(entry.section, entry.key);
    EXPECT_TRUE(text != nullptr && *text != u'\0')
        << GetParam() << " lacks [" << ToUtf8(entry.section) << "] " << ToUtf8(entry.key);
  }
}

TEST_P(LanguageFile, TextsHoldTheConversionsTheyAreFormattedWith) {
  for (const LanguageKey &entry : LanguageKeyTable()) {
    const char16_t *text = Text(entry.section, entry.key);
    if (text == nullptr) continue;  // reported as missing above
    // A text that fails the program's own rule would be shown unformatted.
    EXPECT_TRUE(FormatMatches(text, entry.conversion))
        << GetParam() << " [" << ToUtf8(entry.section) << "] " << ToUtf8(entry.key) << "=" << ToUtf8(text);
  }
}

TEST_P(LanguageFile, HoldsOnlyKeysTheProgramReads) {
  std::set<std::pair<std::u16string, std::u16string>> known;
  for (const LanguageKey &entry : LanguageKeyTable()) known.emplace(entry.section, entry.key);
  for (const FileLine &line : ReadWritten(path_).lines) {
    EXPECT_TRUE(known.contains({line.section, line.key}))
        << GetParam() << " line " << line.number << ": [" << ToUtf8(line.section) << "] " << ToUtf8(line.key)
        << " is read by nothing (misspelt, or in the wrong section)";
  }
}

// Options of one choice, and entries of one radio group or toggle: the
// attribute pane finds the chosen option by comparing texts, and a menu whose
// entries read alike cannot be told apart.
struct DistinctTexts {
  std::u16string_view section;
  std::vector<std::u16string_view> keys;
};

const std::vector<DistinctTexts> &DistinctTextSets() {
  static const std::vector<DistinctTexts> sets = {
      // Attribute rows: values of display rows and options of choice rows.
      {u"Attribute", {u"IDS_MODE_UNKNOW", u"IDS_MODE_FILE", u"IDS_MODE_STREAM"}},
      {u"Attribute", {u"IDS_BUFFER_NONE", u"IDS_BUFFER_STREAM", u"IDS_BUFFER_BALANCED", u"IDS_BUFFER_FLUENCY"}},
      {u"Attribute", {u"IDS_STATE_STOP", u"IDS_STATE_PAUSE", u"IDS_STATE_PLAY"}},
      {u"Attribute", {u"IDS_DIRECTION_FOR", u"IDS_DIRECTION_BACK"}},
      {u"Attribute", {u"IDS_FILE_INDEX_FINISH", u"IDS_FILE_INDEX_UNFINISH"}},
      {u"Attribute", {u"IDS_FILE_END_FINISH", u"IDS_FILE_END_UNFINISH"}},
      {u"Attribute",
       {u"IDS_STREAM_VERSION_UNKNOW", u"IDS_STREAM_VERSION_15", u"IDS_STREAM_VERSION_ROOK", u"IDS_STREAM_VERSION_ONE",
        u"IDS_STREAM_VERSION_TWO", u"IDS_STREAM_VERSION_THREE", u"IDS_STREAM_VERSION_RZ"}},
      {u"Attribute", {u"IDS_AUTO_PLAY_YES", u"IDS_AUTO_PLAY_NO"}},
      {u"Attribute", {u"IDS_SOUND_STATE_START", u"IDS_SOUND_STATE_STOP"}},
      // Attribute rows: the enable switches.
      {u"Attribute", {u"IDS_VIDEO_DECODE_ENABLE", u"IDS_VIDEO_DECODE_DISABLE"}},
      {u"Attribute", {u"IDS_MUTI_DECODE_ENABLE", u"IDS_MUTI_DECODE_DISABLE"}},
      {u"Attribute", {u"IDS_HARDWARE_DECODE_ENABLE", u"IDS_HARDWARE_DECODE_DISABLE"}},
      {u"Attribute", {u"IDS_QUALITY_DECODE_ENABLE", u"IDS_QUALITY_DECODE_DISABLE"}},
      {u"Attribute", {u"IDS_CONTINUS_DECODE_ENABLE", u"IDS_CONTINUS_DECODE_DISABLE"}},
      {u"Attribute", {u"IDS_DISPLAY_DECODE_ENABLE", u"IDS_DISPLAY_DECODE_DISABLE"}},
      {u"Attribute", {u"IDS_DISPLAY_MODE_ENABLE", u"IDS_DISPLAY_MODE_DISABLE"}},
      {u"Attribute", {u"IDS_PRESENT_IMMEDIATE_ENABLE", u"IDS_PRESENT_IMMEDIATE_DISABLE"}},
      {u"Attribute", {u"IDS_AUDIO_CODEC_ENABLE", u"IDS_AUDIO_CODEC_DISABLE"}},
      {u"Attribute", {u"IDS_SOUND_ENABLE", u"IDS_SOUND_DISABLE"}},
      {u"Attribute", {u"IDS_SOUND_PRIORITY_ENABLE", u"IDS_SOUND_PRIORITY_DISABLE"}},
      // Radio groups and toggles of the menus and toolbars.
      {u"Main Frame",
       {u"IDS_PLAY_PLAY_FORWARD_MENU", u"IDS_PLAY_PLAY_BACKWARD_MENU", u"IDS_PLAY_PAUSE_MENU", u"IDS_PLAY_STOP_MENU"}},
      {u"Main Frame", {u"IDS_PLAY_SEEK_RATIO", u"IDS_PLAY_SEEK_TIME", u"IDS_PLAY_SEEK_INDEX"}},
      {u"Multi Video View",
       {u"IDS_VIEW_PICTURE_1", u"IDS_VIEW_PICTURE_4", u"IDS_VIEW_PICTURE_9", u"IDS_VIEW_PICTURE_16",
        u"IDS_VIEW_PICTURE_25", u"IDS_VIEW_PICTURE_36", u"IDS_VIEW_PICTURE_49", u"IDS_VIEW_PICTURE_64",
        u"IDS_VIEW_PICTURE_81", u"IDS_VIEW_PICTURE_100"}},
      {u"Multi Video View",
       {u"IDS_VIEW_DISPLAY_FULL", u"IDS_VIEW_DISPLAY_ORIGINAL", u"IDS_VIEW_DISPLAY_16_9", u"IDS_VIEW_DISPLAY_11_9",
        u"IDS_VIEW_DISPLAY_4_3"}},
      {u"Multi Video View",
       {u"IDS_VIEW_SIZE_0_5X", u"IDS_VIEW_SIZE_1X_MENU", u"IDS_VIEW_SIZE_1_5X", u"IDS_VIEW_SIZE_2X"}},
      {u"Multi Video View", {u"IDS_VIEW_SIZE_FULL_SCREEN_MENU", u"IDS_VIEW_SIZE_FULL_CLOSE"}},
      {u"Multi Video View", {u"IDS_VIEW_PREVIOUS_PAGE", u"IDS_VIEW_NEXT_PAGE"}},
      {u"Playlist Window",
       {u"IDS_PLAYLIST_ORDER_TOP", u"IDS_PLAYLIST_LIST_LOOP_TOP", u"IDS_PLAYLIST_SINGLE_TOP",
        u"IDS_PLAYLIST_SINGLE_LOOP_TOP"}},
      // Items of the login dialog's device-type list.
      {u"Login Dialog", {u"IDS_DEVICE_EMBEDED", u"IDS_DEVICE_BOARD"}},
  };
  return sets;
}

TEST_P(LanguageFile, OptionsOfOneChoiceReadDifferently) {
  for (const DistinctTexts &set : DistinctTextSets()) {
    std::map<std::u16string, std::u16string_view> owner;  // text -> first key showing it
    for (std::u16string_view key : set.keys) {
      const char16_t *text = Text(set.section, key);
      ASSERT_NE(text, nullptr) << GetParam() << " lacks [" << ToUtf8(set.section) << "] " << ToUtf8(key);
      const auto [it, fresh] = owner.emplace(text, key);
      EXPECT_TRUE(fresh) << GetParam() << " [" << ToUtf8(set.section) << "] " << ToUtf8(key) << " and "
                         << ToUtf8(it->second) << " both read \"" << ToUtf8(text) << '"';
    }
  }
}

TEST_P(LanguageFile, FiltersPairDescriptionsWithPatterns) {
  struct Filter {
    std::u16string_view section;
    std::u16string_view key;
    bool catchAll;  // one pattern must be "*", so that any file can be chosen
  };
  const Filter filters[] = {
      {u"Main Frame", u"IDS_OPEN_FILTER", true},
      {u"Playlist Window", u"IDS_OPEN_FILTER", true},
      {u"Main Frame", u"IDS_SAVE_FILTER", false},
  };
  for (const Filter &filter : filters) {
    const char16_t *text = Text(filter.section, filter.key);
    ASSERT_NE(text, nullptr) << GetParam() << " lacks [" << ToUtf8(filter.section) << "] " << ToUtf8(filter.key);
    const std::string where = std::string(GetParam()) + " [" + ToUtf8(filter.section) + "] " + ToUtf8(filter.key);
    const std::vector<std::u16string_view> fields = SplitFields(text, u'|');
    ASSERT_EQ(fields.size() % 2, 0u) << where << ": description and pattern fields do not pair up";
    bool hasCatchAll = false;
    for (size_t i = 0; i < fields.size(); i += 2) {
      EXPECT_FALSE(fields[i].empty()) << where << ": empty description";
      for (std::u16string_view pattern : SplitFields(fields[i + 1], u';')) {
        const bool wellFormed = pattern == u"*" || (pattern.starts_with(u"*.") && pattern.size() > 2 &&
                                                    pattern.find_first_of(u" \t*?", 2) == pattern.npos);
        EXPECT_TRUE(wellFormed) << where << ": pattern \"" << ToUtf8(pattern) << '"';
        hasCatchAll = hasCatchAll || pattern == u"*";
      }
    }
    EXPECT_EQ(hasCatchAll, filter.catchAll) << where;
    EXPECT_EQ(text, DialogFilter(text)) << where << ": the dialogs would get the built-in filter";
  }
}

// The password's limit is in bytes of UTF-8, which nobody typing counts:
// the message gives it as letters and as Chinese characters (three bytes
// each), and so holds exactly those two numbers.
TEST_P(LanguageFile, ThePasswordLimitIsSaidInWhatIsTyped) {
  const char16_t *text = Text(u"Login Dialog", u"IDS_LOGIN_PASSWORD_TOO_LONG");
  ASSERT_NE(nullptr, text);
  std::vector<size_t> numbers;
  std::optional<size_t> number;
  for (const char16_t *c = text;; ++c) {
    if (*c >= u'0' && *c <= u'9') {
      number = number.value_or(0) * 10 + size_t(*c - u'0');
    } else if (number) {
      numbers.push_back(*number);
      number.reset();
    }
    if (*c == u'\0') break;
  }
  EXPECT_EQ((std::vector<size_t>{kMaxPasswordBytes, kMaxPasswordBytes / Utf8Size(u"密")}), numbers) << ToUtf8(text);
}

INSTANTIATE_TEST_SUITE_P(Shipped, LanguageFile, testing::Values("Mirovue409.ini", "Mirovue804.ini"),
                         [](const testing::TestParamInfo<const char *> &info) {
                           std::string name = fs::path(info.param).stem().string();
                           return name;
                         });

}  // namespace
