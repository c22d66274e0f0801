// The thin calls over the core's control, attribute and seek functions that
// every export family makes: 4-byte values passed by address with their
// length, the core's answer handed back as it is. Each family turns that
// answer into its own (a code, a BOOL, an RZ_ result).
#pragma once

#include "korvex/api/korvex.h"

LONG CoreControl(PLAY_HANDLE handle, DWORD id, DWORD value);
// A PLAY_CONTROL_PLAY_STATE command (PLAY_COMMAND_PLAY, _PAUSE, ...).
LONG CoreCommand(PLAY_HANDLE handle, DWORD command);
LONG CoreSetSpeed(PLAY_HANDLE handle, float speed);
// Reads an attribute of `length` bytes; the length the core reports back is
// not passed on.
LONG CoreAttribute(PLAY_HANDLE handle, DWORD id, void *value, DWORD length);
// Reads the enable flags, sets `set`, clears `clear` and writes them back.
LONG CoreChangeFlags(PLAY_HANDLE handle, DWORD set, DWORD clear);
// A seek by an index or a time in ms; CoreSeekRatio by a part of the file.
LONG CoreSeek(PLAY_HANDLE handle, DWORD type, DWORD value);
LONG CoreSeekRatio(PLAY_HANDLE handle, float ratio);

// The frame index one step forward or back from `index`, never before the
// first frame.
inline DWORD StepIndex(DWORD index, bool forward) { return forward ? index + 1 : (index > 0 ? index - 1 : 0); }
// Seeks one frame forward or back from the one shown (its index read first).
LONG CoreStepFromShown(PLAY_HANDLE handle, bool forward);
