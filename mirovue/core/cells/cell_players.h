// The cells' players: opening files into cells, closing cells, giving a
// cell a live channel's player, and the player calls that can take long
// (seeks, steps, commands, snapshots). Each cell has a worker of its own
// that makes those calls, so that the window never waits on the library and
// cells under synchronous operation work side by side. Answers come back to
// the UI thread carrying the player they were asked of, and are dropped once
// the cell holds another.
//
// This is the only writer of a cell's player, its serial and its request
// count. What it does is told through the cell model: the cell changed, the
// cell was given a player, its player knows its picture size, the cell was
// closed. The windows do their part on that news.
//
// Used on the UI thread; one at a time in a process (the answers of the
// play loop's callbacks, which know only their cell, go to the one there is).
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "korvex/korvex.h"
#include "mirovue/core/cells/cell_model.h"
#include "mirovue/core/threads/serial_worker.h"

class CellPlayers {
 public:
  using PlayerCall = std::function<LONG(PLAY_HANDLE)>;
  using PlayerDone = std::function<void(LONG result)>;
  // Runs a call on the UI thread later; callable from any thread.
  using ToUiThread = std::function<void(std::function<void()>)>;
  // The viewport a cell's player is shown in; none while the cell is out of
  // sight (a page not shown), where its player plays without drawing.
  using ViewportOf = std::function<std::optional<VIEWPORT_INFO>(int cell)>;
  // What an open of files side by side answers.
  struct OpenedFiles {
    // In the files' order, null where a file did not open; the caller's.
    std::vector<PLAY_HANDLE> players;
    // Whether the open may still fill a cell: no open or close of the cell
    // was asked after it.
    std::function<bool(int cell)> mayFill;
  };

  // Answers reach the UI thread through toUiThread.
  CellPlayers(CellModel &model, ToUiThread toUiThread);
  // Finishes the work if Finish was not called.
  ~CellPlayers();
  CellPlayers(const CellPlayers &) = delete;
  CellPlayers &operator=(const CellPlayers &) = delete;

  // Where the players are shown. Until it is given, a player is neither
  // given a viewport nor started here; once it is, a player is started
  // whether its cell is in sight or not.
  void ShowIn(ViewportOf viewportOf) { m_viewportOf = std::move(viewportOf); }

  // Closes the cell and opens path into it on the cell's worker; once the
  // open has answered, the player goes into the cell and done (if given)
  // learns whether the file opened. An open overtaken by another open or a
  // close of the cell changes nothing and calls nothing.
  void OpenFileInCell(const std::u16string &path, int cell, std::function<void(bool opened)> done = {});
  // Opens each file once, side by side on the workers of the cells from
  // first on, for the cells first..last: to each of them the open counts as
  // an open asked now. Then, on the UI thread, done with the players and
  // the cells the open may still fill (an open or close asked of a cell
  // later keeps that cell).
  void OpenEachFile(int first, int last, const std::vector<std::u16string> &files,
                    std::function<void(const OpenedFiles &)> done);
  // Puts an open player into the cell (closing what the cell held). A
  // player not started yet gets the cell's callbacks, and is shown and
  // played when new files play at once.
  void InstallPlayer(int cell, const std::u16string &path, PLAY_HANDLE player, bool started = false);
  // Gives a live channel's player to the cell: shown and played at once.
  // Answers the player the cell held before (the last picture of a lost
  // connection), now the caller's to close.
  PLAY_HANDLE SetLivePlayer(int cell, PLAY_HANDLE player);
  // Takes the player out of the cell and cuts its device link at once; the
  // player is closed on the cell's worker, after the work posted before,
  // once the cell's closing has been told.
  void CloseCell(int cell);
  // Every cell, as CloseCell does.
  void CloseAllCells();
  // Closes a player no cell holds, on the cell's worker.
  void ClosePlayerLater(int cell, PLAY_HANDLE player);

  // A player call of the cell's current player, run on the cell's worker
  // after what was posted before. done, if given, then runs on the UI
  // thread with the call's result, unless the cell holds another player by
  // then. Nothing is posted for a cell without a player.
  void PostPlayerCall(int cell, PlayerCall call, PlayerDone done = {});
  // The same for a request of which only the newest matters (a seek, a
  // step, a jump): it replaces such a request of the cell still waiting.
  void PostPlayerSeek(int cell, PlayerCall call, PlayerDone done = {});
  // The same for reads that refresh what a window shows (the modules'
  // statuses among them wait while the player decodes a picture).
  void PostPlayerRefresh(int cell, PlayerCall call, PlayerDone done);
  // Gives the cell's player the cell's viewport and then starts it, both on
  // the cell's worker: adding a viewport waits while the player decodes a
  // picture, a play command for its play loop (see korvex.h).
  void PostShowAndPlay(int cell, PlayerCall start = QV_PLAY2_Play, PlayerDone done = {});

  // True while a request to a cell's worker is not done or its answer has
  // not been handled (a window's refresh is not a request).
  bool Pending() const { return m_pending->load() > 0; }
  // Ends the cells' workers once the work posted has run (the closes among
  // it); no answer reaches the UI thread from here on.
  void Finish();

 private:
  // The play loop's answers, on a library thread: they only queue the
  // picture size, or the next file of the cell's play list, to the UI
  // thread.
  static void OnFirstPicture(PLAY_HANDLE handle, PLAY2_FRAME_INFO *frame, void *user);
  static void OnFileEnded(PLAY_HANDLE handle, void *user);
  static void RegisterCellCallbacks(PLAY_HANDLE player, PLAY_CELL *cell);

  // The cell still holds the player that queued work (its handle and the
  // cell's player count then).
  bool HoldsPlayer(int cell, PLAY_HANDLE player, uint32_t serial) const;
  // The cell's worker, started on first use.
  SerialWorker &WorkerOf(int cell);
  // lane: no lane for work that all runs, else the lane whose newest
  // waiting request replaces the one before.
  void PostCellWork(int cell, int lane, PlayerCall call, PlayerDone done);
  // An open or close asked of the cell: the opens asked of it before are
  // overtaken. The request's number, for the open's answer.
  uint32_t NewRequest(int cell);
  // No open or close was asked of the cell after the request numbered
  // request: its open's answer may fill the cell.
  bool IsLatestRequest(int cell, uint32_t request) const;
  // An open's answer, on the UI thread: the player goes into the cell
  // unless another request for the cell came meanwhile.
  void OnFileOpened(int cell, uint32_t request, const std::u16string &path, PLAY_HANDLE player,
                    const std::function<void(bool)> &done);
  // The cell's player knows the size of its pictures.
  void OnPictureSize(int cell, int width, int height);
  // Tells the size of a picture decoded before the cell's callbacks were
  // on its player, which they do not report.
  void TellKnownPictureSize(int cell, PLAY_HANDLE player);

  CellModel &m_model;
  ViewportOf m_viewportOf;
  std::array<std::unique_ptr<SerialWorker>, PLAY_CELL_COUNT> m_workers;
  // Requests to the cells' workers not yet done, or whose answers the UI
  // thread has not handled yet.
  std::shared_ptr<std::atomic<int>> m_pending = std::make_shared<std::atomic<int>>(0);
  bool m_finished = false;
};
