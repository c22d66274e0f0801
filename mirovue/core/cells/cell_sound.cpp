/*
 * Keeps every cell's player in step with the model's events: the three subscriptions live as long
 * as the object, and each volume change reaches a player only as a call posted through
 * CellPlayers.
 */
#include "mirovue/core/cells/cell_sound.h"

#include <algorithm>

// Clamping first keeps the product within DWORD. For example, 50 gives 50 * 0xFFFF / 100 = 32767,
// 150 gives 0xFFFF, and -5 gives 0.
DWORD LibraryVolume(int percent) { return DWORD(std::clamp(percent, 0, 100)) * 0xFFFF / 100; }

CellSound::CellSound(CellModel &model, CellPlayers &players)
    : m_model(model), m_players(players), m_heardCell(model.CurrentCell()) {
  m_currentCellChanged = m_model.OnCurrentCellChanged([this](int cell) { OnCurrentCellChanged(cell); });
  m_settingsChanged = m_model.OnSettingsChanged([this](CellModel::Setting setting) {
    if (setting == CellModel::Setting::Volume) PostVolume();
  });
  m_playerChanged = m_model.OnPlayerChanged([this](int cell, CellModel::PlayerChange) {
    if (cell == m_model.CurrentCell()) PostVolume();
  });
}

void CellSound::OnCurrentCellChanged(int cell) {
  // The old cell is silenced before m_heardCell is moved on. Without this step, a cell that stops
  // being current would keep its volume.
  m_players.PostPlayerCall(m_heardCell, [](PLAY_HANDLE old) { return QV_PLAY2_SetVolume(old, 0); });
  m_heardCell = cell;
  PostVolume();
}

void CellSound::PostVolume() {
  // The volume is read and converted here on the UI thread and captured by value, so the posted
  // call does not read the model when it runs.
  m_players.PostPlayerCall(m_model.CurrentCell(), [volume = LibraryVolume(m_model.Volume())](PLAY_HANDLE player) {
    return QV_PLAY2_SetVolume(player, volume);
  });
}
