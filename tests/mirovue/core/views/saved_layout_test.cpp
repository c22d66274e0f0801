// The window layout read back from the settings: what is applied and what
// is dropped for the default.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mirovue/core/views/saved_layout.h"

namespace {

// The program's four panes, as it makes them, and the layout it saves for
// them with the three side panes hidden.
const std::vector<LayoutPane> kPanes = {
    {"view", 768, true}, {"playlist", 2099198, false}, {"attribute", 2099198, false}, {"device", 2099198, false}};

// One pane's part of the saved string: its name field first, then the given fields after a
// semicolon.
std::string Pane(const std::string &name, const std::string &fields) { return "name=" + name + ";" + fields; }

// The view pane's part with a changeable state and dock direction; the defaults are the ones the
// as-saved layout uses.
std::string View(const std::string &state = "17152", const std::string &dir = "5") {
  return Pane("view", "caption=;state=" + state + ";dir=" + dir +
                          ";layer=0;row=0;pos=0;prop=100000;bestw=20;besth=20;minw=-1;minh=-1;maxw=-1;maxh=-1;"
                          "floatx=-1;floaty=-1;floatw=-1;floath=-1");
}
// A side pane's part with its caption equal to its name. A non-empty more replaces all four float
// fields at once, so callers pass the whole set.
std::string Side(const std::string &name, const std::string &state = "2099198", const std::string &dir = "2",
                 const std::string &more = "") {
  return Pane(name, "caption=" + name + ";state=" + state + ";dir=" + dir +
                        ";layer=0;row=0;pos=0;prop=100000;bestw=200;besth=200;minw=100;minh=100;maxw=-1;maxh=-1;" +
                        (more.empty() ? "floatx=-1;floaty=-1;floatw=-1;floath=-1" : more));
}

// Joins the version tag, the view, the given playlist part, the attribute pane and the device pane
// docked in direction 4, then the tail, with bars. The default tail is a single dock size entry
// ending in a bar.
std::string Layout(const std::string &playlist, const std::string &tail = "dock_size(5,0,0)=22|",
                   const std::string &view = View()) {
  return "layout2|" + view + "|" + playlist + "|" + Side("attribute") + "|" + Side("device", "2099198", "4") + "|" +
         tail;
}

// A field of the playlist pane changed.
std::string Playlist(const std::string &field, const std::string &value) {
  std::string pane = Side("playlist");
  // Index just past "field=": find locates ";field=", and field.size() + 2 skips the semicolon,
  // the name and the equals sign, so for "state" it moves seven characters on.
  const size_t at = pane.find(";" + field + "=") + field.size() + 2;
  // The replaced span runs to the next semicolon, or to the end when the field is last. The value
  // may hold semicolons itself, which is how cases append extra fields such as ";colour=red".
  return Layout(pane.replace(at, pane.find(';', at) == std::string::npos ? std::string::npos : pane.find(';', at) - at,
                             value));
}

TEST(SavedLayout, IsAppliedOnlyWhenTheManagerParsesItAndItFitsTheScreen) {
  // The last two fields act as the screen's width and height: bestw 1280 is accepted and 1281
  // refused.
  const ScreenArea screen{0, 0, 1280, 1024};
  struct Case {
    const char *name;
    std::string layout;
    // Whether IsUsableLayout accepts the string. In "another version", substr(8) drops the eight
    // characters of "layout2|", so only the tag differs from the saved layout.
    bool usable;
  } cases[] = {
      {"as saved", Layout(Side("playlist")), true},
      {"a pane shown", Playlist("state", "2099196"), true},
      {"a pane floating on the screen",
       Layout(Side("playlist", "2099197", "2", "floatx=100;floaty=120;floatw=300;floath=400")), true},
      {"a floating pane partly left of the screen",
       Layout(Side("playlist", "2099197", "2", "floatx=-200;floaty=120;floatw=300;floath=400")), true},
      {"a pane as wide as the screen", Playlist("bestw", "1280"), true},
      {"a dock's size", Layout(Side("playlist"), "dock_size(2,0,0)=300|"), true},
      {"escaped bars and semicolons in a caption", Playlist("caption", "a\\|b\\;c"), true},
      {"parts after an empty one, which the manager never reads", Layout(Side("playlist"), "|garbage"), true},
      {"no version", "", false},
      {"another version", "layout1|" + Layout(Side("playlist")).substr(8), false},
      {"a part without fields", "layout2|x", false},
      {"an unknown field", Playlist("bestw", "200;colour=red"), false},
      {"a field without a value", Playlist("bestw", "200;x"), false},
      {"a width of 2^31-1", Playlist("bestw", "2147483647"), false},
      {"a height of -2^31", Playlist("besth", "-2147483648"), false},
      {"wider than the screen", Playlist("bestw", "1281"), false},
      {"a negative size", Playlist("minw", "-2"), false},
      {"a size that is no number", Playlist("maxh", "abc"), false},
      {"an empty size", Playlist("floath", ""), false},
      {"a size with more after the number", Playlist("bestw", "200px"), false},
      {"a floating pane off the screen",
       Layout(Side("playlist", "2099197", "2", "floatx=5000;floaty=120;floatw=300;floath=400")), false},
      {"a floating pane left of the screen",
       Layout(Side("playlist", "2099197", "2", "floatx=-300;floaty=120;floatw=300;floath=400")), false},
      {"a floating pane above the screen",
       Layout(Side("playlist", "2099197", "2", "floatx=100;floaty=-50;floatw=300;floath=400")), false},
      {"a huge layer", Playlist("layer", "2147483647"), false},
      {"a huge row", Playlist("row", "101"), false},
      {"a huge position", Playlist("pos", "1001"), false},
      {"a huge share", Playlist("prop", "2000000"), false},
      {"a side pane in no dock", Playlist("dir", "0"), false},
      {"a side pane in the centre", Playlist("dir", "5"), false},
      {"a side pane in an unknown dock", Playlist("dir", "9"), false},
      {"a pane destroyed when closed", Playlist("state", std::to_string(2099198 | 1 << 12)), false},
      {"a pane with a maximize button", Playlist("state", std::to_string(2099198 | 1 << 22)), false},
      {"a state of more than 32 bits", Playlist("state", "4294967296"), false},
      {"the view hidden", Layout(Side("playlist"), "", View("17154")), false},
      {"the view floating", Layout(Side("playlist"), "", View("17153")), false},
      {"the view docked at a side", Layout(Side("playlist"), "", View("17152", "4")), false},
      {"a pane missing", "layout2|" + View() + "|" + Side("playlist") + "|" + Side("attribute") + "|", false},
      {"a pane twice", Layout(Side("playlist"), Side("device") + "|"), false},
      {"an unknown pane", Layout(Side("playlist"), Side("other") + "|"), false},
      {"a pane without a name", Layout(Side("playlist"), "caption=x;state=0|"), false},
      {"a dock in a huge layer", Layout(Side("playlist"), "dock_size(2,2147483647,0)=1|"), false},
      {"a dock in an unknown direction", Layout(Side("playlist"), "dock_size(6,0,0)=1|"), false},
      {"a dock larger than the screen", Layout(Side("playlist"), "dock_size(2,0,0)=99999|"), false},
      {"a dock without a row", Layout(Side("playlist"), "dock_size(2,0)=5|"), false},
      {"a dock size that is no number", Layout(Side("playlist"), "dock_size(2,0,0)=|"), false},
      {"longer than any layout this program saves", Playlist("caption", std::string(kMaxLayoutLength, 'c')), false},
  };
  // The cases expect each of the four panes exactly once, the view shown and docked in the centre,
  // side panes in a known side dock, and layers, rows, positions, shares and sizes within bounds.
  // A floating pane may stick partly off the screen: x -200 with width 300 passes, while x -300
  // with width 300 is refused.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The layout is printed cut to 2000 characters on failure, because one case carries a caption
    // of kMaxLayoutLength characters.
    EXPECT_EQ(c.usable, IsUsableLayout(c.layout, kPanes, screen)) << c.layout.substr(0, 2000);
  }
}

TEST(SavedLayout, AFrameSizeIsUsedWhenItIsAtLeastTheLeastAndFitsTheScreen) {
  // Here too the last two fields are a width and height: the frame is accepted up to 2560 x 1024,
  // and one pixel more in either direction is refused.
  const ScreenArea screen{-1280, 0, 2560, 1024};  // two monitors side by side
  struct Case {
    // long lets the extreme cases 2147483647 and -2147483648 be written as they are.
    long width, height;
    bool usable;
  } cases[] = {{1024, 720, true},  {400, 300, true},   {2560, 1024, true}, {2561, 1024, false},
               {2560, 1025, false}, {399, 300, false}, {400, 299, false},  {2147483647, -2147483648L, false},
               {-1, -1, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    // 400 and 300 are the least frame size: 399 wide or 299 high is refused, as are negative
    // sizes.
    EXPECT_EQ(c.usable, IsUsableFrameSize(c.width, c.height, 400, 300, screen));
  }
}

}  // namespace
