/*
 * Helpers for a cell's play list, title and file names that work on values passed in and never on
 * a PLAY_CELL. A caller that passes lstPlaylist or strCurrentFile is the one that must hold
 * csLock.
 */
#include "mirovue/core/cells/play_cell.h"

#include <algorithm>

std::optional<FirstPicture> FirstPictureSize(const PLAY2_FRAME_INFO *frame) {
  // A null frame, or a type outside FRAME_TYPE_I..FRAME_TYPE_E, gives no size.
  if (frame == nullptr || frame->dwFrameType < FRAME_TYPE_I || frame->dwFrameType > FRAME_TYPE_E) return std::nullopt;
  int width = static_cast<int>(frame->video.dwWidth), height = static_cast<int>(frame->video.dwHeight);
  if (width <= 0 || height <= 0) return std::nullopt;
  return FirstPicture{width, height};
}

std::optional<std::u16string> NextPlaylistFile(int mode, const std::list<std::u16string> &list,
                                               const std::u16string &current) {
  if (list.empty()) return std::nullopt;
  auto found = std::find(list.begin(), list.end(), current);
  switch (mode) {
    case PLAYLIST_MODE_ORDER:
      // In order mode, play stops both after the last file and when current is not in the list.
      if (found == list.end() || std::next(found) == list.end()) return std::nullopt;
      return *std::next(found);
    case PLAYLIST_MODE_LIST_LOOP:
      // List loop wraps from the last file to the head. It also starts at the head when current is
      // not in the list.
      if (found == list.end() || std::next(found) == list.end()) return list.front();
      return *std::next(found);
    case PLAYLIST_MODE_SINGLE_LOOP:
      // Single loop repeats current even when the list lacks it. PLAYLIST_MODE_SINGLE falls to the
      // default case and stops.
      return current;
    default:
      return std::nullopt;
  }
}

bool InsertAtFrontIfAbsent(std::list<std::u16string> &list, const std::u16string &path) {
  if (std::find(list.begin(), list.end(), path) != list.end()) return false;
  list.push_front(path);
  return true;
}

std::u16string FileLabel(const std::u16string &text) {
  // With no '/', the whole text is kept, and "a/b/c.mp4" gives "c.mp4". Backslashes are not split
  // on.
  size_t slash = text.rfind(u'/');
  return slash == std::u16string::npos ? text : text.substr(slash + 1);
}

std::u16string PortableFileName(std::u16string_view name) {
  std::u16string portable(name);
  // Characters are replaced in place, so the length holds until the trailing trim. For example,
  // "a:b. " becomes "a_b".
  for (char16_t &c : portable)
    if (c < u' ' || c == u'\x7F' || std::u16string_view(u"\\/:*?\"<>|").find(c) != std::u16string_view::npos) c = u'_';
  while (!portable.empty() && (portable.back() == u'.' || portable.back() == u' ')) portable.pop_back();
  return portable;
}

std::u16string FormatTitle(const std::u16string &title, int index, bool hasPlayer, const std::u16string &cellText) {
  std::u16string number;
  // std::to_string gives only ASCII digits, so widening each char is exact. Index 0 shows as "1".
  for (char c : std::to_string(index + 1)) number.push_back(static_cast<char16_t>(c));
  std::u16string text = title + u" [" + number + u"]";
  return hasPlayer ? FileLabel(cellText) + u" - " + text : text;
}
