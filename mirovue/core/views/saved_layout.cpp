#include "mirovue/core/views/saved_layout.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <vector>

namespace {

// The docking manager's flags and places that a layout may change.
constexpr uint32_t kFloating = 1u << 0, kHidden = 1u << 1, kActive = 1u << 14;
constexpr uint32_t kPlacementFlags = kFloating | kHidden | kActive;
constexpr int kDockCentre = 5;
// Far beyond what a window of a few panes uses; the manager walks every
// layer and row up to the highest.
constexpr int64_t kMaxLayerOrRow = 100, kMaxPosition = 1000;
// Ten times the share each pane starts with.
constexpr int64_t kMaxProportion = 10 * 100000;

std::string_view TrimRight(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

std::string_view Trim(std::string_view text) {
  text = TrimRight(text);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  return text;
}

// Splits at the first separator, as the manager does: the part before it,
// and the rest after it (empty when there is none).
std::pair<std::string_view, std::string_view> SplitFirst(std::string_view text, char separator) {
  const size_t at = text.find(separator);
  if (at == text.npos) return {text, {}};
  return {text.substr(0, at), text.substr(at + 1)};
}

// A whole decimal number, with an optional minus sign, and nothing else.
std::optional<int64_t> Number(std::string_view text) {
  const bool negative = text.starts_with('-');
  if (negative) text.remove_prefix(1);
  if (text.empty() || text.size() > 10) return std::nullopt;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

bool InRange(std::optional<int64_t> value, int64_t low, int64_t high) {
  return value && *value >= low && *value <= high;
}

// A size the manager reads as "none given" (-1) or one that fits extent.
bool IsSize(std::optional<int64_t> value, int extent) { return value == -1 || InRange(value, 0, extent); }

// "dock_size(direction,layer,row)=size".
bool IsDockSize(std::string_view part, const ScreenArea &screen) {
  auto [name, size] = SplitFirst(part, '=');
  if (!name.starts_with("dock_size(") || !name.ends_with(")")) return false;
  name = name.substr(10, name.size() - 11);
  auto [direction, rest] = SplitFirst(name, ',');
  auto [layer, row] = SplitFirst(rest, ',');
  return InRange(Number(direction), 1, kDockCentre) && InRange(Number(layer), 0, kMaxLayerOrRow) &&
         InRange(Number(row), 0, kMaxLayerOrRow) && InRange(Number(size), 0, std::max(screen.width, screen.height));
}

// One pane's fields, "name=value;..." with the escaped bars and
// semicolons still as the manager turns them before it splits.
struct PaneFields {
  std::string name;
  std::map<std::string, std::string_view> numbers;
};

std::optional<PaneFields> ReadPane(std::string_view part) {
  static constexpr std::string_view kNumbers[] = {"state", "dir",   "layer", "row",  "pos",    "prop",
                                                  "bestw", "besth", "minw",  "minh", "maxw",   "maxh",
                                                  "floatx", "floaty", "floatw", "floath"};
  PaneFields pane;
  bool named = false;
  while (true) {
    auto [field, rest] = SplitFirst(part, ';');
    part = rest;
    auto [key, value] = SplitFirst(field, '=');
    std::string name(Trim(key));
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    value = Trim(value);
    // The manager stops at the first field without a name.
    if (name.empty()) break;
    if (name == "name") {
      pane.name.clear();
      for (char c : value) pane.name.push_back(c == '\a' ? '|' : c == '\b' ? ';' : c);
      named = true;
    } else if (name != "caption") {
      // Any other name is a complaint of the manager's.
      if (std::find(std::begin(kNumbers), std::end(kNumbers), name) == std::end(kNumbers)) return std::nullopt;
      pane.numbers[name] = value;
    }
  }
  if (!named) return std::nullopt;
  return pane;
}

bool FitsAsPane(const PaneFields &fields, const LayoutPane &pane, const ScreenArea &screen) {
  auto number = [&](const char *key) -> std::optional<int64_t> {
    auto found = fields.numbers.find(key);
    if (found == fields.numbers.end()) return std::nullopt;
    return Number(found->second);
  };
  const std::optional<int64_t> state = number("state");
  if (!InRange(state, 0, UINT32_MAX)) return false;
  const uint32_t flags = static_cast<uint32_t>(*state);
  if ((flags & ~kPlacementFlags) != (pane.state & ~kPlacementFlags)) return false;
  const std::optional<int64_t> direction = number("dir");
  if (pane.centre ? direction != kDockCentre || (flags & (kHidden | kFloating)) != 0
                  : !InRange(direction, 1, kDockCentre - 1))
    return false;
  if (!InRange(number("layer"), 0, kMaxLayerOrRow) || !InRange(number("row"), 0, kMaxLayerOrRow) ||
      !InRange(number("pos"), 0, kMaxPosition) || !InRange(number("prop"), 0, kMaxProportion))
    return false;
  for (const char *key : {"bestw", "minw", "maxw", "floatw"})
    if (!IsSize(number(key), screen.width)) return false;
  for (const char *key : {"besth", "minh", "maxh", "floath"})
    if (!IsSize(number(key), screen.height)) return false;
  // A floating place, when one is given, keeps some of the pane's width
  // and its top edge on the screen.
  const std::optional<int64_t> x = number("floatx"), y = number("floaty");
  if (!x || !y) return false;
  if (*x == -1 && *y == -1) return true;
  const int64_t width = std::max<int64_t>(*number("floatw"), 1);
  return *x > int64_t(screen.left) - width && *x < int64_t(screen.left) + screen.width && *y >= screen.top &&
         *y < int64_t(screen.top) + screen.height;
}

}  // namespace

bool IsUsableLayout(std::string_view layout, std::span<const LayoutPane> panes, const ScreenArea &screen) {
  if (layout.size() > kMaxLayoutLength) return false;
  auto [version, body] = SplitFirst(layout, '|');
  if (Trim(version) != "layout2") return false;
  // The manager reads "\|" and "\;" as characters of a name or caption.
  std::string text;
  for (size_t i = 0; i < body.size(); ++i) {
    if (body[i] == '\\' && i + 1 < body.size() && (body[i + 1] == '|' || body[i + 1] == ';')) {
      text.push_back(body[++i] == '|' ? '\a' : '\b');
    } else {
      text.push_back(body[i]);
    }
  }
  std::vector<bool> placed(panes.size(), false);
  std::string_view rest = text;
  while (true) {
    auto [part, after] = SplitFirst(rest, '|');
    rest = after;
    part = TrimRight(part);
    // The manager stops at the first empty part.
    if (part.empty()) break;
    if (part.starts_with("dock_size")) {
      if (!IsDockSize(part, screen)) return false;
      continue;
    }
    std::optional<PaneFields> fields = ReadPane(part);
    if (!fields) return false;
    auto pane = std::find_if(panes.begin(), panes.end(), [&](const LayoutPane &p) { return p.name == fields->name; });
    if (pane == panes.end() || placed[pane - panes.begin()] || !FitsAsPane(*fields, *pane, screen)) return false;
    placed[pane - panes.begin()] = true;
  }
  return std::all_of(placed.begin(), placed.end(), [](bool p) { return p; });
}

bool IsUsableFrameSize(long width, long height, int minWidth, int minHeight, const ScreenArea &screen) {
  return width >= minWidth && width <= screen.width && height >= minHeight && height <= screen.height;
}
