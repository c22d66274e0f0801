// The player-handle guard. A handle is a token from a registry of live
// players, never the object's address and never used twice, so a handle of
// a closed player stays refused even when a new player takes the same memory.
#pragma once

#include <vector>

#include "korvex/playmode/play_types.h"

class CBasePlayMode;

// Gives the player its handle (at construction) and withdraws it (at
// destruction).
PLAY_HANDLE PlayHandleRegister(CBasePlayMode *player);
void PlayHandleUnregister(PLAY_HANDLE handle);
// The handles of every player alive at the moment.
std::vector<PLAY_HANDLE> LivePlayHandles();

// The player behind a live handle with a run-down reference taken, or null
// for a stale, foreign or closing handle.
CBasePlayMode *EnterPlayHandle(PLAY_HANDLE handle);
// Drops the reference EnterPlayHandle took; false for an unknown handle.
bool LeavePlayHandle(PLAY_HANDLE handle);
// The same for a caller that kept the player EnterPlayHandle answered: no
// look-up, since the reference keeps the player from going.
void LeavePlayer(CBasePlayMode *player);
// Refuses new entries, waits for the calls in progress and hands the player
// over for deletion. PLAY_E_INVALID_HANDLE for an unknown or closing handle;
// PLAY_E_IN_CALLBACK (nothing done) from inside one of the player's own
// callbacks.
LONG ClosePlayHandle(PLAY_HANDLE handle, CBasePlayMode **player);
