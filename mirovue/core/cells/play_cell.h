// The play cells: each holds at most one player of the library, the cell's
// play list and what it shows. The list logic here has no window code, so
// the frame and the tests share it.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "korvex/korvex.h"

#define PLAY_CELL_COUNT 100

#define SEEK_MODE_RATIO 0
#define SEEK_MODE_TIME 1
#define SEEK_MODE_INDEX 2

#define PLAYLIST_MODE_ORDER 0
#define PLAYLIST_MODE_LIST_LOOP 1
#define PLAYLIST_MODE_SINGLE 2
#define PLAYLIST_MODE_SINGLE_LOOP 3

// The device channel a cell previews, named by the device's serial: no
// pointer runs between a cell and a device, so neither outlives the other's
// record by mistake.
struct ChannelLink {
  uint64_t device = 0;  // the device's serial; 0 for none
  int channel = -1;
  bool Linked() const { return device != 0; }
  bool operator==(const ChannelLink &) const = default;
};

struct PLAY_CELL {
  int nIndex = 0;
  // Written on the UI thread only, by the cells' players (a live preview's
  // player too, once its feed hands it over there); read there without the
  // cell's lock, and by the play loop's callbacks on the library's threads.
  std::atomic<PLAY_HANDLE> hPlayer{nullptr};
  // Counts the players the cell was given. Work a player's callbacks queue
  // carries its handle and this count, and is dropped once the cell holds
  // another player, even one the library gave the same handle value.
  std::atomic<uint32_t> nPlayerSerial{0};
  // Counts the opens and closes asked of the cell (UI thread only): an
  // open's answer is taken only while no later request came.
  uint32_t nRequest = 0;
  int nSnapFileType = 0;  // 0 JPEG, 1 BMP
  int nSnapQuality = 95;
  int nSnapCount = 1;
  int nSeekMode = SEEK_MODE_TIME;
  int nPlaylistMode = PLAYLIST_MODE_ORDER;
  std::list<std::u16string> lstPlaylist;  // guarded by csLock
  std::u16string strCurrentFile;          // guarded by csLock
  mutable std::mutex csLock;
  // Written by the device roster when it links a channel to the cell; cut
  // when the cell closes.
  ChannelLink link;
};

struct FirstPicture {
  int width;
  int height;
};
// The size a decoded frame reports for the cell's first picture: only a
// video frame with a width and height above 0 has one.
std::optional<FirstPicture> FirstPictureSize(const PLAY2_FRAME_INFO *frame);

// The file that follows current in list when a file ends in mode, or none.
std::optional<std::u16string> NextPlaylistFile(int mode, const std::list<std::u16string> &list,
                                               const std::u16string &current);
// Puts path at the head of list unless the list holds it already (exact
// comparison); true when it was inserted.
bool InsertAtFrontIfAbsent(std::list<std::u16string> &list, const std::u16string &path);
// What the title shows of a cell's text: the part after the last '/'.
std::u16string FileLabel(const std::u16string &text);
// name as a file name that every common file system takes: each of
// \ / : * ? " < > | and each control character becomes '_', and trailing
// dots and blanks go. Other characters, Chinese ones too, stay.
std::u16string PortableFileName(std::u16string_view name);
// "<label> - <title> [<index+1>]" for a cell with a player, else "<title> [<index+1>]".
std::u16string FormatTitle(const std::u16string &title, int index, bool hasPlayer, const std::u16string &cellText);
