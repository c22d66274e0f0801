// The light blue behind the player's panes, lists and dialogs.
#pragma once

#include <wx/colour.h>

inline const wxColour kPaneBackground(0xBF, 0xDB, 0xFF);
