// What the status bar's panes after the CPU pane show for the current cell's
// player: its facts as texts, or each pane's start text without a player.
#pragma once

#include <string>
#include <vector>

#include "mirovue/core/cells/cell_facts.h"

// In the order of the status panes' table, from the pane after the CPU
// pane on (player read with CELL_FACTS_ALL).
std::vector<std::u16string> PlayerPaneTexts(const CellFacts &player);
