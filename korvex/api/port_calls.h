// Core calls shared by the port-number families: a port's player, its
// controls, attributes and enable flags, with the family's BOOL answers.
#pragma once

#include "korvex/api/port_registry.h"
#include "korvex/api/second_name.h"

// TRUE when the core answered success.
inline BOOL Succeeded(LONG result) { return result >= 0 ? TRUE : FALSE; }

BOOL PortControl(PLAY_PORT port, DWORD id, const void *value, DWORD length);
BOOL PortControlValue(PLAY_PORT port, DWORD id, DWORD value);
// Reads an attribute of `length` bytes; false for a port that is not filed.
bool ReadPortAttribute(PLAY_PORT port, DWORD id, void *value, DWORD length);
bool ReadPlayerAttribute(PLAY_HANDLE player, DWORD id, void *value, DWORD length);
// The attribute as a 4-byte value, 0 when it cannot be read.
DWORD PortValue(PLAY_PORT port, DWORD id);
// Reads the enable flags, sets `set`, clears `clear` and writes them back.
BOOL ChangePortFlags(PLAY_PORT port, DWORD set, DWORD clear);

// A frame rate as the port families report it: rounded to a whole number.
inline DWORD LegacyFrameRate(float rate) { return rate > 0.0f && rate < 1e6f ? static_cast<DWORD>(rate + 0.5f) : 0; }
// The LEGACY_TYPE_ code of a decoded picture's FourCC or pixel format.
DWORD LegacyPictureType(DWORD fourcc);
