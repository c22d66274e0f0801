#include "mirovue/core/cells/cell_players.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <utility>

#include "mirovue/core/cells/play_cell.h"
#include "mirovue/core/system/input_file.h"
#include "mirovue/core/text/utf8.h"
#include "mirovue/core/threads/routed_mailbox.h"

namespace {

// Requests of which only the newest matters: a newer one replaces the one
// still waiting. Seeks, steps and jumps; reads for a window's refresh.
constexpr int kNoLane = -1;
constexpr int kSeekLane = 0;
constexpr int kRefreshLane = 1;

// The answers' way to the UI thread. The play loop's callbacks know only
// their cell, and may run after the controller has gone (a live player that
// the device side closes later still carries them): the way outlives every
// controller and leads to the one open at the time.
RoutedMailbox<CellPlayers> &Answers() { return RoutedMailbox<CellPlayers>::Instance(); }

// Held by a request's job and its answer: the request counts as pending
// until both are gone (run, handled, replaced or refused).
using PendingMark = std::shared_ptr<void>;
PendingMark MarkPending(const std::shared_ptr<std::atomic<int>> &pending) {
  ++*pending;
  return PendingMark(nullptr, [pending](void *) { --*pending; });
}

// Only a regular file is read without waiting for a writer (a FIFO) or
// reading without end (a device): anything else fails at once, as a file
// that is no recording does.
PLAY_HANDLE OpenRecording(const std::u16string &path) {
  PLAY_HANDLE player = nullptr;
  if (!IsRegularFile(ToUtf8(path))) return nullptr;
  if (QV_PLAY2_OpenFileW(&player, reinterpret_cast<const WCHAR *>(path.c_str())) < 0) return nullptr;
  return player;
}

}  // namespace

CellPlayers::CellPlayers(CellModel &model, ToUiThread toUiThread) : m_model(model) {
  Answers().Open(this, std::move(toUiThread));
}

CellPlayers::~CellPlayers() { Finish(); }

void CellPlayers::Finish() {
  if (m_finished) return;
  m_finished = true;
  // No answer reaches the controller from here on; the closes posted before
  // run. The way stays open to a controller made since.
  Answers().Close(this);
  for (auto &worker : m_workers)
    if (worker) worker->Finish(std::chrono::steady_clock::time_point::max());
}

void CellPlayers::RegisterCellCallbacks(PLAY_HANDLE player, PLAY_CELL *cell) {
  QV_PLAY2_RegisterDecodeCallback(player, 0, &CellPlayers::OnFirstPicture, cell);
  QV_PLAY2_RegisterFileEndedCallback(player, &CellPlayers::OnFileEnded, cell);
}

void CellPlayers::OnFirstPicture(PLAY_HANDLE handle, PLAY2_FRAME_INFO *frame, void *user) {
  std::optional<FirstPicture> size = FirstPictureSize(frame);
  if (!size) return;
  auto *cell = static_cast<PLAY_CELL *>(user);
  int index = cell->nIndex;
  uint32_t serial = cell->nPlayerSerial.load();
  Answers().Post([size = *size, index, handle, serial](CellPlayers &players) {
    if (players.HoldsPlayer(index, handle, serial)) players.OnPictureSize(index, size.width, size.height);
  });
  QV_PLAY2_RegisterDecodeCallback(handle, 0, nullptr, nullptr);
}

void CellPlayers::OnFileEnded(PLAY_HANDLE handle, void *user) {
  auto *cell = static_cast<PLAY_CELL *>(user);
  std::optional<std::u16string> next;
  {
    std::lock_guard lock(cell->csLock);
    // A player already taken out of its cell, waiting to be closed, leaves
    // the cell's file alone.
    if (cell->hPlayer.load() != handle) return;
    next = NextPlaylistFile(cell->nPlaylistMode, cell->lstPlaylist, cell->strCurrentFile);
    if (next) cell->strCurrentFile = *next;
  }
  if (next) {
    int index = cell->nIndex;
    uint32_t serial = cell->nPlayerSerial.load();
    // By the time this runs the user may have opened another file into the
    // cell or closed it: that choice stands.
    Answers().Post([path = *next, index, handle, serial](CellPlayers &players) {
      if (players.HoldsPlayer(index, handle, serial)) players.OpenFileInCell(path, index);
    });
  }
}

bool CellPlayers::HoldsPlayer(int cell, PLAY_HANDLE player, uint32_t serial) const {
  return m_model.Cell(cell).hPlayer.load() == player && m_model.Cell(cell).nPlayerSerial.load() == serial;
}

SerialWorker &CellPlayers::WorkerOf(int cell) {
  std::unique_ptr<SerialWorker> &worker = m_workers[size_t(cell)];
  if (worker == nullptr) worker = std::make_unique<SerialWorker>();
  return *worker;
}

void CellPlayers::PostPlayerCall(int cell, PlayerCall call, PlayerDone done) {
  PostCellWork(cell, kNoLane, std::move(call), std::move(done));
}

void CellPlayers::PostPlayerSeek(int cell, PlayerCall call, PlayerDone done) {
  PostCellWork(cell, kSeekLane, std::move(call), std::move(done));
}

void CellPlayers::PostPlayerRefresh(int cell, PlayerCall call, PlayerDone done) {
  PostCellWork(cell, kRefreshLane, std::move(call), std::move(done));
}

void CellPlayers::PostShowAndPlay(int cell, PlayerCall start, PlayerDone done) {
  if (!CellModel::IsCell(cell) || !m_viewportOf) return;
  PostPlayerCall(
      cell,
      [viewport = m_viewportOf(cell), start = std::move(start)](PLAY_HANDLE player) {
        if (viewport) QV_PLAY2_AddViewport(player, &*viewport);
        return start(player);
      },
      std::move(done));
}

void CellPlayers::PostCellWork(int cell, int lane, PlayerCall call, PlayerDone done) {
  if (!CellModel::IsCell(cell)) return;
  PLAY_HANDLE player = m_model.Cell(cell).hPlayer.load();
  if (player == nullptr) return;
  const uint32_t serial = m_model.Cell(cell).nPlayerSerial.load();
  // A window's refresh is not a request anyone waits for.
  PendingMark mark = lane == kRefreshLane ? nullptr : MarkPending(m_pending);
  auto job = [cell, player, serial, call = std::move(call), done = std::move(done), mark] {
    const LONG result = call(player);
    if (!done) return;
    Answers().Post([cell, player, serial, result, done, mark](CellPlayers &players) {
      if (players.HoldsPlayer(cell, player, serial)) done(result);
    });
  };
  if (lane == kNoLane)
    WorkerOf(cell).Post(std::move(job));
  else
    WorkerOf(cell).PostLatest(lane, std::move(job));
}

uint32_t CellPlayers::NewRequest(int cell) { return ++m_model.Cell(cell).nRequest; }

bool CellPlayers::IsLatestRequest(int cell, uint32_t request) const { return m_model.Cell(cell).nRequest == request; }

void CellPlayers::OpenFileInCell(const std::u16string &path, int cell, std::function<void(bool)> done) {
  if (!CellModel::IsCell(cell)) {
    if (done) done(false);
    return;
  }
  CloseCell(cell);
  PLAY_CELL *target = &m_model.Cell(cell);
  const uint32_t request = NewRequest(cell);
  // Giving the player its window and starting it take the library a while
  // too: done on the worker, before the player is in the cell.
  const bool start = m_model.AutoPlay() && m_viewportOf;
  std::optional<VIEWPORT_INFO> viewport;
  if (start) viewport = m_viewportOf(cell);
  WorkerOf(cell).Post([cell, target, request, path, start, viewport, done = std::move(done),
                       mark = MarkPending(m_pending)] {
    PLAY_HANDLE player = OpenRecording(path);
    if (player != nullptr) {
      // The callbacks find the cell without the player until it is there,
      // and leave it alone.
      RegisterCellCallbacks(player, target);
      if (viewport) QV_PLAY2_AddViewport(player, &*viewport);
      if (start) QV_PLAY2_Play(player);
    }
    // The request stays pending until its answer has reached the UI thread.
    const bool posted = Answers().Post(
        [=, held = mark](CellPlayers &players) { players.OnFileOpened(cell, request, path, player, done); });
    if (!posted && player != nullptr) QV_PLAY2_Close(player);  // the controller has finished
  });
}

void CellPlayers::OnFileOpened(int cell, uint32_t request, const std::u16string &path, PLAY_HANDLE player,
                               const std::function<void(bool)> &done) {
  if (!IsLatestRequest(cell, request)) {
    // Overtaken: the user opened another file into the cell or closed it.
    ClosePlayerLater(cell, player);
    return;
  }
  if (player != nullptr) InstallPlayer(cell, path, player, true);
  if (done) done(player != nullptr);
}

void CellPlayers::OpenEachFile(int first, int last, const std::vector<std::u16string> &files,
                               std::function<void(const OpenedFiles &)> done) {
  // The open is a request of each cell it may fill, made now. The cells are
  // handed out once every file has answered: an open or close of a cell
  // asked before that is a later request and keeps the cell.
  first = std::max(first, 0);
  last = std::min(last, PLAY_CELL_COUNT - 1);
  std::vector<uint32_t> requests;
  for (int cell = first; cell <= last; ++cell) requests.push_back(NewRequest(cell));
  auto mayFill = [this, first, requests](int cell) {
    return cell >= first && size_t(cell - first) < requests.size() &&
           IsLatestRequest(cell, requests[size_t(cell - first)]);
  };
  struct Gathered {
    OpenedFiles answer;
    size_t left;
  };
  auto gathered = std::make_shared<Gathered>(
      Gathered{OpenedFiles{std::vector<PLAY_HANDLE>(files.size()), std::move(mayFill)}, files.size()});
  if (files.empty()) return done(gathered->answer);
  PendingMark mark = MarkPending(m_pending);
  auto shared = std::make_shared<std::function<void(const OpenedFiles &)>>(std::move(done));
  for (size_t i = 0; i < files.size(); ++i) {
    WorkerOf(int((size_t(first) + i) % PLAY_CELL_COUNT)).Post([i, path = files[i], gathered, shared, mark] {
      PLAY_HANDLE player = OpenRecording(path);
      const bool posted = Answers().Post([=, held = mark](CellPlayers &) {
        gathered->answer.players[i] = player;
        if (--gathered->left > 0) return;
        (*shared)(gathered->answer);
      });
      if (!posted && player != nullptr) QV_PLAY2_Close(player);  // the controller has finished
    });
  }
}

void CellPlayers::InstallPlayer(int cell, const std::u16string &path, PLAY_HANDLE player, bool started) {
  PLAY_CELL &target = m_model.Cell(cell);
  if (target.hPlayer.load() != nullptr || target.link.Linked()) CloseCell(cell);
  target.hPlayer = player;
  ++target.nPlayerSerial;
  m_model.SetCurrentFile(cell, path);
  if (!started) {
    RegisterCellCallbacks(player, &target);
    if (m_model.AutoPlay()) PostShowAndPlay(cell);
  }
  m_model.TellCellChanged(cell);
  m_model.TellPlayerChanged(cell, {});
  TellKnownPictureSize(cell, player);
}

PLAY_HANDLE CellPlayers::SetLivePlayer(int cell, PLAY_HANDLE player) {
  if (!CellModel::IsCell(cell) || player == nullptr) return nullptr;
  PLAY_CELL &target = m_model.Cell(cell);
  NewRequest(cell);  // an open still under way is overtaken
  PLAY_HANDLE old = target.hPlayer.exchange(player);
  ++target.nPlayerSerial;
  QV_PLAY2_RegisterDecodeCallback(player, 0, &CellPlayers::OnFirstPicture, &target);
  PostShowAndPlay(cell);
  m_model.TellCellChanged(cell);
  m_model.TellPlayerChanged(cell, {.live = true, .replaced = old != nullptr});
  TellKnownPictureSize(cell, player);
  return old;
}

void CellPlayers::TellKnownPictureSize(int cell, PLAY_HANDLE player) {
  DWORD width = 0, height = 0;
  if (QV_PLAY2_GetPictureSize(player, &width, &height) >= 0 && width > 0 && height > 0)
    OnPictureSize(cell, int(width), int(height));
}

void CellPlayers::OnPictureSize(int cell, int width, int height) {
  // Its callers drop the sizes of players the cell no longer holds.
  if (m_model.Cell(cell).hPlayer.load() == nullptr || width <= 0 || height <= 0) return;
  m_model.TellPictureSize(cell, width, height);
}

void CellPlayers::CloseCell(int cell) {
  if (!CellModel::IsCell(cell)) return;
  PLAY_CELL &target = m_model.Cell(cell);
  // A live link still waiting for its first data has no player yet; it is
  // cut here all the same, or its data would later land in whatever the
  // cell plays next.
  const CellModel::CellLink link = std::exchange(target.link, {});
  NewRequest(cell);  // an open still under way is overtaken
  PLAY_HANDLE player = target.hPlayer.exchange(nullptr);
  if (player == nullptr && !link.Linked()) return;
  m_model.SetCurrentFile(cell, {});
  m_model.TellCellChanged(cell);
  // The channel's stream stops on this news, before the player closes.
  m_model.TellCellClosed(cell, link);
  // After what the cell's worker was asked before; the player's callbacks
  // find the cell without it meanwhile and queue nothing for it.
  ClosePlayerLater(cell, player);
}

void CellPlayers::CloseAllCells() {
  for (int cell = 0; cell < PLAY_CELL_COUNT; ++cell) CloseCell(cell);
}

void CellPlayers::ClosePlayerLater(int cell, PLAY_HANDLE player) {
  // Pending until the player is closed: whoever waits for the cells' work to
  // settle then finds the library done with it.
  if (player != nullptr) WorkerOf(cell).Post([player, mark = MarkPending(m_pending)] { QV_PLAY2_Close(player); });
}
