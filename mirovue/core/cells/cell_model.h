// What the player holds apart from its windows: the 100 play cells (each
// one's player, play list and current file), the current cell, synchronous
// operation and the program-wide settings (volume, snapshot folder, the last
// device address, auto-play). The application owns it; the frame, the view
// and the panes get it by reference, change it through it and learn of each
// other's changes by subscribing to its events instead of calling each other.
//
// It is used on the UI thread. Library and device threads touch only what
// PLAY_CELL allows them (the atomic player handle, and the play list and
// current file under the cell's lock); nothing they change is told, so the
// UI thread tells it once it has taken their news over.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mirovue/core/cells/play_cell.h"

class CellModel {
 public:
  // The settings that "settings changed" names.
  enum class Setting { Volume, RecordFolder, DeviceAddress, AutoPlay, SyncOperate };
  // How a cell came by a new player.
  struct PlayerChange {
    bool live = false;  // a device channel's player
    // It took the place of a player the cell held without closing the cell
    // (the last picture of a lost connection).
    bool replaced = false;
  };
  // The device channel a cell was linked to; no device when it had none.
  using CellLink = ChannelLink;
  // What a cell's live feed did, told by the device roster: a channel was
  // linked to the cell (its label is the cell's current file by then); the
  // feed lost its connection, or went silent though its device is not known
  // to be lost (the cell keeps its last picture either way); data comes
  // again after silence; the feed carries no stream the library knows.
  enum class FeedEvent { Started, Lost, Silent, Back, Unrecognised };

  // A listener's registration: the listener is not called any more once its
  // subscription has been destroyed or reset, also in the middle of telling
  // a change. It may outlive the model.
  class Subscription {
   public:
    Subscription() = default;
    Subscription(Subscription &&other) noexcept;
    Subscription &operator=(Subscription &&other) noexcept;
    Subscription(const Subscription &) = delete;
    Subscription &operator=(const Subscription &) = delete;
    ~Subscription();
    void Reset();

   private:
    friend class CellModel;
    struct Registry;
    Subscription(const std::shared_ptr<Registry> &registry, uint64_t id) : m_registry(registry), m_id(id) {}
    std::weak_ptr<Registry> m_registry;
    uint64_t m_id = 0;
  };

  CellModel();
  ~CellModel();
  CellModel(const CellModel &) = delete;
  CellModel &operator=(const CellModel &) = delete;

  // cell: 0..PLAY_CELL_COUNT-1.
  PLAY_CELL &Cell(int cell) { return m_cells[size_t(cell)]; }
  const PLAY_CELL &Cell(int cell) const { return m_cells[size_t(cell)]; }
  static bool IsCell(int cell) { return cell >= 0 && cell < PLAY_CELL_COUNT; }

  int CurrentCell() const { return m_currentCell; }
  PLAY_CELL &Current() { return Cell(m_currentCell); }
  // Makes the cell current and tells it; an invalid cell or the current
  // one changes nothing and tells nothing.
  void SelectCell(int cell);
  // Tells that something of the cell was changed on its record directly
  // (its player, its device link).
  void TellCellChanged(int cell);
  // What the cells' players do, told by the one that gives and takes them
  // (CellPlayers) once the cell's record says so: the cell was given a
  // player; the cell's player knows the size of its pictures; the cell was
  // closed (its player taken out, its device link cut, link telling which).
  void TellPlayerChanged(int cell, PlayerChange change);
  void TellPictureSize(int cell, int width, int height);
  void TellCellClosed(int cell, CellLink link);
  // What a cell's live feed did, told by the device roster.
  void TellFeedEvent(int cell, FeedEvent event);

  // The cells a play command acts on: every cell with a player under
  // synchronous operation, else the current cell when it has one.
  std::vector<int> CommandTargets() const;

  // The play list and the current file, read and changed under the cell's
  // lock; each change is told once, and only a change is told.
  std::list<std::u16string> Playlist(int cell) const;
  std::u16string CurrentFile(int cell) const;
  void SetCurrentFile(int cell, const std::u16string &file);
  // Puts path at the head of the list unless the list holds it already;
  // true when it was put there.
  bool AddToPlaylist(int cell, const std::u16string &path);
  // Takes the paths out of the list; true when one of them was the cell's
  // current file.
  bool RemoveFromPlaylist(int cell, const std::vector<std::u16string> &paths);
  void ClearPlaylist(int cell);
  int PlaylistMode(int cell) const;
  // Under synchronous operation every cell's mode, else the current cell's.
  void SetPlaylistMode(int mode);
  // The current cell's seek mode (SEEK_MODE_). Under synchronous operation
  // every cell's becomes the ratio instead, the only one that moves files of
  // different lengths together.
  void SetSeekMode(int mode);

  bool IsSyncOperate() const { return m_syncOperate; }
  void SetSyncOperate(bool on);
  int Volume() const { return m_volume; }  // percent, 0..100
  // Taken into 0..100.
  void SetVolume(int percent);
  const std::u16string &RecordFolder() const { return m_recordFolder; }
  void SetRecordFolder(const std::u16string &folder);
  const std::u16string &DeviceAddress() const { return m_deviceAddress; }
  void SetDeviceAddress(const std::u16string &address);
  // New files get their viewport and play at once.
  bool AutoPlay() const { return m_autoPlay; }
  void SetAutoPlay(bool on);

  // Listeners are called on the UI thread, in the order they subscribed.
  [[nodiscard]] Subscription OnCellChanged(std::function<void(int cell)> listener);
  [[nodiscard]] Subscription OnCurrentCellChanged(std::function<void(int cell)> listener);
  [[nodiscard]] Subscription OnSettingsChanged(std::function<void(Setting setting)> listener);
  [[nodiscard]] Subscription OnPlayerChanged(std::function<void(int cell, PlayerChange change)> listener);
  [[nodiscard]] Subscription OnPictureSize(std::function<void(int cell, int width, int height)> listener);
  [[nodiscard]] Subscription OnCellClosed(std::function<void(int cell, CellLink link)> listener);
  [[nodiscard]] Subscription OnFeedEvent(std::function<void(int cell, FeedEvent event)> listener);

 private:
  enum class Event { Cell, CurrentCell, Settings, PlayerChanged, PictureSize, CellClosed, Feed };
  // What one piece of news carries; each event reads its own fields.
  struct News {
    explicit News(int told) : value(told) {}
    News(int cell, PlayerChange told) : value(cell), change(told) {}
    News(int cell, int pictureWidth, int pictureHeight) : value(cell), width(pictureWidth), height(pictureHeight) {}
    News(int cell, CellLink told) : value(cell), link(told) {}
    News(int cell, FeedEvent told) : value(cell), feed(told) {}
    int value = 0;  // the cell, or the setting
    PlayerChange change;
    int width = 0, height = 0;
    CellLink link;
    FeedEvent feed = FeedEvent::Started;
  };
  Subscription Subscribe(Event event, std::function<void(const News &)> listener);
  void Tell(Event event, const News &news);

  std::array<PLAY_CELL, PLAY_CELL_COUNT> m_cells;
  int m_currentCell = 0;
  bool m_syncOperate = false;
  int m_volume = 0;
  std::u16string m_recordFolder;
  std::u16string m_deviceAddress;
  bool m_autoPlay = true;
  std::shared_ptr<Subscription::Registry> m_registry;
};
