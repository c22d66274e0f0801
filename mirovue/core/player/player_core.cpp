#include "mirovue/core/player/player_core.h"

#include "mirovue/core/views/view_layout.h"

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

void PlayerCore::Finish() {
  if (Finished()) return;
  m_roster->BeginExit();
  for (int cell = 0; cell < PLAY_CELL_COUNT; ++cell) m_cells.CloseCell(cell);
  m_cells.Finish();
  m_roster.reset();
}
