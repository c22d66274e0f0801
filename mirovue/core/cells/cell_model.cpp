/*
 * Keeps the cells' playlists, current files and modes, the current cell and the shared settings,
 * and tells subscribed listeners about changes. Subscribers live in a registry shared by the model
 * and each Subscription handle. A handle holds only a weak reference and its id, so dropping it
 * unsubscribes, and a handle that outlives the model does nothing. Setters that notify do so after
 * releasing any cell lock, and only when a value changed.
 */
#include "mirovue/core/cells/cell_model.h"

#include <algorithm>
#include <mutex>
#include <utility>

struct CellModel::Subscription::Registry {
  struct Entry {
    Event event;
    std::function<void(const News &)> listener;
  };
  std::map<uint64_t, Entry> entries;  // by id, which grows: the order of subscription
  uint64_t nextId = 1;
};

// The moved-from handle is left with id 0 and an empty registry reference, so its destructor
// erases nothing.
CellModel::Subscription::Subscription(Subscription &&other) noexcept
    : m_registry(std::move(other.m_registry)), m_id(std::exchange(other.m_id, 0)) {}

CellModel::Subscription &CellModel::Subscription::operator=(Subscription &&other) noexcept {
  if (this != &other) {
    // The old subscription is dropped before this handle takes the other's, so assigning a handle
    // unsubscribes its previous listener.
    Reset();
    m_registry = std::move(other.m_registry);
    m_id = std::exchange(other.m_id, 0);
  }
  return *this;
}

CellModel::Subscription::~Subscription() { Reset(); }

void CellModel::Subscription::Reset() {
  // If the model and its registry are gone, lock yields null and there is nothing to erase.
  if (auto registry = m_registry.lock()) registry->entries.erase(m_id);
  m_registry.reset();
  m_id = 0;
}

CellModel::CellModel() : m_registry(std::make_shared<Subscription::Registry>()) {
  for (int i = 0; i < PLAY_CELL_COUNT; ++i) m_cells[size_t(i)].nIndex = i;
}

CellModel::~CellModel() = default;

CellModel::Subscription CellModel::Subscribe(Event event, std::function<void(const News &)> listener) {
  // Ids start at 1 and only grow, so 0 marks an empty handle and the map's order is the order of
  // subscription.
  const uint64_t id = m_registry->nextId++;
  m_registry->entries.emplace(id, Subscription::Registry::Entry{event, std::move(listener)});
  return Subscription(m_registry, id);
}

CellModel::Subscription CellModel::OnCellChanged(std::function<void(int)> listener) {
  // Each typed subscribe method wraps its listener to pick its own fields out of News; for a cell
  // event that is just the cell index in value.
  return Subscribe(Event::Cell, [listener = std::move(listener)](const News &news) { listener(news.value); });
}

CellModel::Subscription CellModel::OnCurrentCellChanged(std::function<void(int)> listener) {
  return Subscribe(Event::CurrentCell, [listener = std::move(listener)](const News &news) { listener(news.value); });
}

CellModel::Subscription CellModel::OnSettingsChanged(std::function<void(Setting)> listener) {
  return Subscribe(Event::Settings,
                   [listener = std::move(listener)](const News &news) { listener(Setting(news.value)); });
}

CellModel::Subscription CellModel::OnPlayerChanged(std::function<void(int, PlayerChange)> listener) {
  return Subscribe(Event::PlayerChanged,
                   [listener = std::move(listener)](const News &news) { listener(news.value, news.change); });
}

CellModel::Subscription CellModel::OnPictureSize(std::function<void(int, int, int)> listener) {
  return Subscribe(Event::PictureSize, [listener = std::move(listener)](const News &news) {
    listener(news.value, news.width, news.height);
  });
}

CellModel::Subscription CellModel::OnCellClosed(std::function<void(int, CellLink)> listener) {
  return Subscribe(Event::CellClosed,
                   [listener = std::move(listener)](const News &news) { listener(news.value, news.link); });
}

CellModel::Subscription CellModel::OnFeedEvent(std::function<void(int, FeedEvent)> listener) {
  return Subscribe(Event::Feed,
                   [listener = std::move(listener)](const News &news) { listener(news.value, news.feed); });
}

void CellModel::Tell(Event event, const News &news) {
  // A listener may subscribe or unsubscribe others (or itself) while it is
  // told: the ones subscribed when the change came are told, each only
  // while it is still subscribed.
  std::vector<uint64_t> ids;
  // Ids are collected first because a listener may change entries, which would invalidate an
  // iterator into the map.
  for (const auto &[id, entry] : m_registry->entries)
    if (entry.event == event) ids.push_back(id);
  // A local reference keeps the registry alive for the whole loop, even if a listener destroys
  // this model.
  const std::shared_ptr<Subscription::Registry> registry = m_registry;
  for (uint64_t id : ids) {
    auto found = registry->entries.find(id);
    if (found == registry->entries.end()) continue;
    const std::function<void(const News &)> listener = found->second.listener;  // may unsubscribe itself
    listener(news);
  }
}

void CellModel::SelectCell(int cell) {
  // Selecting an out-of-range cell, or the one already current, tells nobody.
  if (!IsCell(cell) || cell == m_currentCell) return;
  m_currentCell = cell;
  Tell(Event::CurrentCell, News(cell));
}

void CellModel::TellCellChanged(int cell) {
  if (IsCell(cell)) Tell(Event::Cell, News(cell));
}

void CellModel::TellPlayerChanged(int cell, PlayerChange change) {
  if (IsCell(cell)) Tell(Event::PlayerChanged, News(cell, change));
}

void CellModel::TellPictureSize(int cell, int width, int height) {
  if (IsCell(cell)) Tell(Event::PictureSize, News(cell, width, height));
}

void CellModel::TellCellClosed(int cell, CellLink link) {
  if (IsCell(cell)) Tell(Event::CellClosed, News(cell, link));
}

void CellModel::TellFeedEvent(int cell, FeedEvent event) {
  if (IsCell(cell)) Tell(Event::Feed, News(cell, event));
}

std::vector<int> CellModel::CommandTargets() const {
  std::vector<int> cells;
  // With synchronised operation every cell that has a player is a target; otherwise at most the
  // current cell is, and none when it has no player.
  for (int i = 0; i < PLAY_CELL_COUNT; ++i)
    if ((m_syncOperate || i == m_currentCell) && Cell(i).hPlayer.load() != nullptr) cells.push_back(i);
  return cells;
}

std::list<std::u16string> CellModel::Playlist(int cell) const {
  const PLAY_CELL &target = Cell(cell);
  std::lock_guard lock(target.csLock);
  return target.lstPlaylist;
}

std::u16string CellModel::CurrentFile(int cell) const {
  const PLAY_CELL &target = Cell(cell);
  std::lock_guard lock(target.csLock);
  return target.strCurrentFile;
}

void CellModel::SetCurrentFile(int cell, const std::u16string &file) {
  if (!IsCell(cell)) return;
  {
    std::lock_guard lock(Cell(cell).csLock);
    // Setting the same file again returns inside the lock, with no news.
    if (Cell(cell).strCurrentFile == file) return;
    Cell(cell).strCurrentFile = file;
  }
  TellCellChanged(cell);
}

bool CellModel::AddToPlaylist(int cell, const std::u16string &path) {
  if (!IsCell(cell)) return false;
  bool inserted;
  {
    std::lock_guard lock(Cell(cell).csLock);
    // Listeners are told only when InsertAtFrontIfAbsent reports an insertion, and its answer is
    // the return value.
    inserted = InsertAtFrontIfAbsent(Cell(cell).lstPlaylist, path);
  }
  if (inserted) TellCellChanged(cell);
  return inserted;
}

// Returns whether any given path was the current file, whether or not it was in the playlist;
// listeners hear only when an entry was erased. Each given path erases at most one matching entry.
bool CellModel::RemoveFromPlaylist(int cell, const std::vector<std::u16string> &paths) {
  if (!IsCell(cell)) return false;
  bool current = false, removed = false;
  {
    PLAY_CELL &target = Cell(cell);
    std::lock_guard lock(target.csLock);
    for (const std::u16string &path : paths) {
      if (path == target.strCurrentFile) current = true;
      auto found = std::find(target.lstPlaylist.begin(), target.lstPlaylist.end(), path);
      if (found == target.lstPlaylist.end()) continue;
      target.lstPlaylist.erase(found);
      removed = true;
    }
  }
  if (removed) TellCellChanged(cell);
  return current;
}

void CellModel::ClearPlaylist(int cell) {
  if (!IsCell(cell)) return;
  {
    std::lock_guard lock(Cell(cell).csLock);
    // An already empty playlist is left alone and tells nobody.
    if (Cell(cell).lstPlaylist.empty()) return;
    Cell(cell).lstPlaylist.clear();
  }
  TellCellChanged(cell);
}

int CellModel::PlaylistMode(int cell) const {
  const PLAY_CELL &target = Cell(cell);
  std::lock_guard lock(target.csLock);
  return target.nPlaylistMode;
}

void CellModel::SetSeekMode(int mode) {
  if (!m_syncOperate) {
    Current().nSeekMode = mode;
    return;
  }
  for (PLAY_CELL &cell : m_cells) cell.nSeekMode = SEEK_MODE_RATIO;
}

void CellModel::SetPlaylistMode(int mode) {
  // With synchronised operation every cell takes the mode; otherwise only the current one does,
  // and only cells whose mode changed are told about.
  for (int i = 0; i < PLAY_CELL_COUNT; ++i) {
    if (!m_syncOperate && i != m_currentCell) continue;
    {
      // The file-ended callback reads the mode under the cell's lock.
      std::lock_guard lock(Cell(i).csLock);
      if (Cell(i).nPlaylistMode == mode) continue;
      Cell(i).nPlaylistMode = mode;
    }
    TellCellChanged(i);
  }
}

void CellModel::SetSyncOperate(bool on) {
  if (on == m_syncOperate) return;
  m_syncOperate = on;
  // Settings news carries only which Setting changed, as an int in value.
  Tell(Event::Settings, News(int(Setting::SyncOperate)));
}

void CellModel::SetVolume(int percent) {
  // Volume is kept within 0..100: 150 becomes 100, and if the volume is already 100 no news goes
  // out.
  percent = std::clamp(percent, 0, 100);
  if (percent == m_volume) return;
  m_volume = percent;
  Tell(Event::Settings, News(int(Setting::Volume)));
}

void CellModel::SetRecordFolder(const std::u16string &folder) {
  if (folder == m_recordFolder) return;
  m_recordFolder = folder;
  Tell(Event::Settings, News(int(Setting::RecordFolder)));
}

void CellModel::SetDeviceAddress(const std::u16string &address) {
  if (address == m_deviceAddress) return;
  m_deviceAddress = address;
  Tell(Event::Settings, News(int(Setting::DeviceAddress)));
}

void CellModel::SetAutoPlay(bool on) {
  if (on == m_autoPlay) return;
  m_autoPlay = on;
  Tell(Event::Settings, News(int(Setting::AutoPlay)));
}
