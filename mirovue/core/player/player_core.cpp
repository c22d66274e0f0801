#include "mirovue/core/player/player_core.h"

#include <utility>

PlayerCore::PlayerCore(ToUiThread toUiThread, const std::string &folder)
    : m_cells(m_model, toUiThread),
      m_sound(m_model, m_cells),
      m_roster(std::make_unique<DeviceRoster>(m_model, m_cells, std::move(toUiThread), folder)) {}

PlayerCore::~PlayerCore() { Finish(); }

void PlayerCore::SetPageShown(int first, int grid) {
  m_pageStart = first;
  m_grid = grid;
}

int PlayerCore::PreviewStartCell() const {
  const int current = m_model.CurrentCell();
  // The current cell stays where it was when the page changed.
  return PageStartFor(current, m_grid) == m_pageStart ? current : m_pageStart;
}

void PlayerCore::OpenFilesOverCells(int first, int last, const std::vector<std::u16string> &files, Spread spread,
                                    std::function<void(int, const std::u16string &)> listed) {
  CellPlayers *players = &m_cells;
  m_cells.OpenEachFile(first, last, files, [=](const CellPlayers::OpenedFiles &opened) {
    std::vector<PLAY_HANDLE> unused = opened.players;
    SpreadOverCells(first, last, files.size(), spread, [&](int cell, size_t file) {
      listed(cell, files[file]);
      if (opened.players[file] == nullptr) return false;
      // A cell closed or given another file meanwhile keeps what was asked;
      // the others get the files they would have had.
      if (!opened.mayFill(cell)) return true;
      // The first cell of a file takes the player that answered; the others
      // open the file again.
      if (PLAY_HANDLE player = std::exchange(unused[file], nullptr))
        players->InstallPlayer(cell, files[file], player);
      else
        players->OpenFileInCell(files[file], cell);
      return true;
    });
    for (PLAY_HANDLE player : unused) players->ClosePlayerLater(first, player);
  });
}

void PlayerCore::Finish() {
  if (Finished()) return;
  m_roster->BeginExit();
  m_cells.CloseAllCells();
  m_cells.Finish();
  m_roster.reset();
}
