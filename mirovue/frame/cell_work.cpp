// The cells' workers: the player calls that can take long (opening and
// closing files, seeks, steps, commands, snapshots) run on a thread of the
// cell's own, so that the window never waits on the library and cells under
// synchronous operation work side by side. Answers come back to the UI
// thread carrying the player they were asked of, and are dropped once the
// cell holds another.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "mirovue/core/play_cell.h"
#include "mirovue/frame/input_file.h"
#include "mirovue/frame/main_frame.h"
#include "mirovue/frame/ui_thread.h"
#include "mirovue/frame/utf8.h"
#include "mirovue/core/window_mailbox.h"
#include "mirovue/views/multi_video_view.h"
#include "mirovue/views/viewport_wnd.h"

namespace {

// Requests of which only the newest matters: a newer one replaces the one
// still waiting. Seeks, steps and jumps; reads for a window's refresh.
constexpr int kNoLane = -1;
constexpr int kSeekLane = 0;
constexpr int kRefreshLane = 1;

WindowMailbox<CMainFrame> &FrameMailbox() {
  static auto *mailbox = new WindowMailbox<CMainFrame>(UiThreadPoster());
  return *mailbox;
}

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

void RegisterCellCallbacks(PLAY_HANDLE player, PLAY_CELL *cell) {
  QV_PLAY2_RegisterDecodeCallback(player, 0, &CMainFrame::OnFirstPicture, cell);
  QV_PLAY2_RegisterFileEndedCallback(player, &CMainFrame::OnFileEnded, cell);
}

}  // namespace

void CMainFrame::StartCellWork() { FrameMailbox().Open(this); }

SerialWorker &CMainFrame::WorkerOf(int cell) {
  std::unique_ptr<SerialWorker> &worker = m_workers[size_t(cell)];
  if (worker == nullptr) worker = std::make_unique<SerialWorker>();
  return *worker;
}

void CMainFrame::OnFirstPicture(PLAY_HANDLE handle, PLAY2_FRAME_INFO *frame, void *user) {
  std::optional<FirstPicture> size = FirstPictureSize(frame);
  if (!size) return;
  auto *cell = static_cast<PLAY_CELL *>(user);
  int index = cell->nIndex;
  uint32_t serial = cell->nPlayerSerial.load();
  FrameMailbox().Post([size = *size, index, handle, serial](CMainFrame &frameWindow) {
    if (frameWindow.HoldsPlayer(index, handle, serial)) frameWindow.OnCellPictureSize(size.width, size.height, index);
  });
  QV_PLAY2_RegisterDecodeCallback(handle, 0, nullptr, nullptr);
}

void CMainFrame::OnFileEnded(PLAY_HANDLE handle, void *user) {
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
    FrameMailbox().Post([path = *next, index, handle, serial](CMainFrame &frame) {
      if (frame.HoldsPlayer(index, handle, serial)) frame.OpenFileInCell(path, index);
    });
  }
}

bool CMainFrame::CellWorkPending() const { return m_pPendingRequests->load() > 0; }

void CMainFrame::PostPlayerCall(int cell, PlayerCall call, PlayerDone done) {
  PostCellWork(cell, kNoLane, std::move(call), std::move(done));
}

void CMainFrame::PostPlayerSeek(int cell, PlayerCall call, PlayerDone done) {
  PostCellWork(cell, kSeekLane, std::move(call), std::move(done));
}

void CMainFrame::PostPlayerRefresh(int cell, PlayerCall call, PlayerDone done) {
  PostCellWork(cell, kRefreshLane, std::move(call), std::move(done));
}

void CMainFrame::PostShowAndPlay(int cell, PlayerCall start, PlayerDone done) {
  if (cell < 0 || cell >= PLAY_CELL_COUNT || !m_wndView) return;
  const VIEWPORT_INFO viewport = m_wndView->GetCellWindow(cell)->Viewport();
  PostPlayerCall(
      cell,
      [viewport, start = std::move(start)](PLAY_HANDLE player) {
        QV_PLAY2_AddViewport(player, &viewport);
        return start(player);
      },
      std::move(done));
}

void CMainFrame::PostCellWork(int cell, int lane, PlayerCall call, PlayerDone done) {
  if (cell < 0 || cell >= PLAY_CELL_COUNT) return;
  PLAY_HANDLE player = m_model.Cell(cell).hPlayer.load();
  if (player == nullptr) return;
  const uint32_t serial = m_model.Cell(cell).nPlayerSerial.load();
  // A window's refresh is not a request anyone waits for.
  PendingMark mark = lane == kRefreshLane ? nullptr : MarkPending(m_pPendingRequests);
  auto job = [cell, player, serial, call = std::move(call), done = std::move(done), mark] {
    const LONG result = call(player);
    if (!done) return;
    FrameMailbox().Post([cell, player, serial, result, done, mark](CMainFrame &frame) {
      if (frame.HoldsPlayer(cell, player, serial)) done(result);
    });
  };
  if (lane == kNoLane)
    WorkerOf(cell).Post(std::move(job));
  else
    WorkerOf(cell).PostLatest(lane, std::move(job));
}

uint32_t CMainFrame::NewRequest(int cell) { return ++m_model.Cell(cell).nRequest; }

bool CMainFrame::IsLatestRequest(int cell, uint32_t request) const { return m_model.Cell(cell).nRequest == request; }

void CMainFrame::OpenFileInCell(const std::u16string &path, int cell, std::function<void(bool)> done) {
  if (cell < 0 || cell >= PLAY_CELL_COUNT) {
    if (done) done(false);
    return;
  }
  CloseCell(cell);
  PLAY_CELL *target = &m_model.Cell(cell);
  const uint32_t request = NewRequest(cell);
  // Giving the player its window and starting it take the library a while
  // too: done on the worker, before the player is in the cell.
  std::optional<VIEWPORT_INFO> viewport;
  if (m_model.AutoPlay()) viewport = m_wndView->GetCellWindow(cell)->Viewport();
  WorkerOf(cell).Post([cell, target, request, path, viewport, done = std::move(done),
                       mark = MarkPending(m_pPendingRequests)] {
    PLAY_HANDLE player = OpenRecording(path);
    if (player != nullptr) {
      // The callbacks find the cell without the player until it is there,
      // and leave it alone.
      RegisterCellCallbacks(player, target);
      if (viewport) {
        QV_PLAY2_AddViewport(player, &*viewport);
        QV_PLAY2_Play(player);
      }
    }
    // The request stays pending until its answer has reached the window.
    const bool posted = FrameMailbox().Post(
        [=, held = mark](CMainFrame &frame) { frame.OnFileOpened(cell, request, path, player, done); });
    if (!posted && player != nullptr) QV_PLAY2_Close(player);  // the window has gone
  });
}

void CMainFrame::OnFileOpened(int cell, uint32_t request, const std::u16string &path, PLAY_HANDLE player,
                              const std::function<void(bool)> &done) {
  if (!IsLatestRequest(cell, request)) {
    // Overtaken: the user opened another file into the cell or closed it.
    ClosePlayerLater(cell, player);
    return;
  }
  if (player != nullptr) InstallPlayer(cell, path, player, true);
  if (done) done(player != nullptr);
}

void CMainFrame::OpenEachFile(int first, int last, const std::vector<std::u16string> &files,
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
  PendingMark mark = MarkPending(m_pPendingRequests);
  auto shared = std::make_shared<std::function<void(const OpenedFiles &)>>(std::move(done));
  for (size_t i = 0; i < files.size(); ++i) {
    WorkerOf(int((size_t(first) + i) % PLAY_CELL_COUNT)).Post([i, path = files[i], gathered, shared,
                                                                mark] {
      PLAY_HANDLE player = OpenRecording(path);
      const bool posted = FrameMailbox().Post([=, held = mark](CMainFrame &) {
        gathered->answer.players[i] = player;
        if (--gathered->left > 0) return;
        (*shared)(gathered->answer);
      });
      if (!posted && player != nullptr) QV_PLAY2_Close(player);  // the window has gone
    });
  }
}

void CMainFrame::InstallPlayer(int cell, const std::u16string &path, PLAY_HANDLE player, bool started) {
  PLAY_CELL &target = m_model.Cell(cell);
  if (target.hPlayer.load() != nullptr || target.pDevice != nullptr) CloseCell(cell);
  target.hPlayer = player;
  ++target.nPlayerSerial;
  m_model.SetCurrentFile(cell, path);
  if (!started) {
    RegisterCellCallbacks(player, &target);
    if (m_model.AutoPlay()) PostShowAndPlay(cell);
  }
  m_model.TellCellChanged(cell);
  if (cell == m_model.CurrentCell()) PostVolume();
  // A picture decoded before the player was in the cell was not reported.
  DWORD width = 0, height = 0;
  if (QV_PLAY2_GetPictureSize(player, &width, &height) >= 0 && width > 0 && height > 0)
    OnCellPictureSize(int(width), int(height), cell);
}

void CMainFrame::ClosePlayerLater(int cell, PLAY_HANDLE player) {
  if (player != nullptr) WorkerOf(cell).Post([player] { QV_PLAY2_Close(player); });
}

void CMainFrame::FinishCellWork() {
  // No answer reaches the frame from here on; the closes posted before run.
  FrameMailbox().Close();
  for (auto &worker : m_workers)
    if (worker) worker->Finish(std::chrono::steady_clock::time_point::max());
}
