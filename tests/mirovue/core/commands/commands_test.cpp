// The commands' prompts (which language section and key each command's
// tip comes from) and the programs of the Tool menu.
#include "mirovue/core/commands/commands.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(Commands, PromptsComeFromTheirSections) {
  struct Case {
    int id;
    std::u16string_view section, key;
  } cases[] = {
      {ID_FILE_OPEN, u"Main Frame", u"IDS_FILE_OPEN_TIP"},
      {ID_PLAY_PAUSE, u"Main Frame", u"IDS_PLAY_PAUSE_MENU"},
      {ID_FILE_MRU_FILE1 + 3, u"Main Frame", u"IDS_FILE_MRU_FILE_TIP"},
      {ID_FILE_MRU_LAST, u"Main Frame", u"IDS_FILE_MRU_FILE_TIP"},
      {ID_VIEW_PICTURE_1 + 3, u"Multi Video View", u"IDS_VIEW_PICTURE_16"},
      {ID_PLAY_VOLUME, u"Main Frame", u""},
  };
  for (const auto &c : cases) {
    auto text = FindCommandText(c.id);
    ASSERT_TRUE(text.has_value()) << c.id;
    EXPECT_EQ(c.section, text->szPromptSection);
    EXPECT_EQ(c.key, text->szPromptKey);
  }
  EXPECT_FALSE(FindCommandText(ID_FILE_MRU_LAST + 1).has_value());
  EXPECT_FALSE(FindCommandText(0).has_value());
}

// Each Tool entry starts a program of its own; no other command starts one.
TEST(Commands, EachToolEntryNamesItsOwnProgram) {
  const std::set<int> tools = {ID_TOOL_PARSE_STREAM, ID_TOOL_CONVERT_FORMAT, ID_TOOL_TRIM_FILE, ID_TOOL_EXTRACT_H264,
                               ID_TOOL_MERGE_FILE};
  std::set<std::string> names;
  for (int id : tools) {
    const ToolProgram *tool = FindToolProgram(id);
    ASSERT_NE(nullptr, tool) << id;
    EXPECT_TRUE(names.insert(tool->name).second) << tool->name;
  }
  for (const ToolProgram &tool : ToolPrograms()) EXPECT_TRUE(tools.contains(tool.id)) << tool.name;
  const int others[] = {ID_FILE_OPEN, ID_APP_ABOUT, ID_PLAY_STOP, 0};
  for (int id : others) EXPECT_EQ(nullptr, FindToolProgram(id)) << id;
}

}  // namespace
