// The port registry: the players of the port-number families filed under
// their port numbers, with each port's callback settings. Lookups hand out a
// shared reference, so an entry stays valid for a caller that found it even
// while another thread closes the port; the player behind it then refuses
// the call with an invalid-handle code.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "korvex/api/korvex.h"

// The callback settings of a port.
struct PORT_SETTINGS {
  HWND hFileEndWnd = nullptr;
  UINT uFileEndMsg = 0;
  HWND hMsgWnd = nullptr;
  UINT uMsg = 0;
  PFN_LEGACY_INDEX pfnIndex = nullptr;
  void *pIndexUser = nullptr;
  PFN_LEGACY_DRAW pfnDraw = nullptr;
  void *pDrawUser = nullptr;
  PFN_LEGACY_DECODE pfnDecode = nullptr;
  void *pDecodeUser = nullptr;
  PFN_LEGACY_DISPLAY pfnDisplay = nullptr;
  PFN_LEGACY_SNAPSHOT pfnSnapshot = nullptr;
  PFN_LEGACY_PARSE pfnParse = nullptr;
  void *pParseUser = nullptr;
  PFN_LEGACY_SOURCE_BUFFER pfnSourceBuffer = nullptr;
  void *pSourceBufferUser = nullptr;
};

struct PLAY_PORT_ENTRY {
  PLAY_HANDLE hPlayer = nullptr;
  LONG nPort = -1;
  // Guarded by settingsLock: setters change them and register the engine
  // callback under it; the engine's callbacks copy them under it and call
  // the caller's functions after leaving it.
  PORT_SETTINGS stSettings;
  DWORD bPullMode = 0;
  PLAY_DECODE_FRAME *pHeldFrame = nullptr;

  std::recursive_mutex settingsLock;
  // Serialises pull decoding of this port (and the held frame) without
  // holding up any other port.
  std::recursive_mutex pullLock;
  // Set while the port is being closed: the number stays taken, lookups no
  // longer find it.
  std::atomic<bool> bClosing{false};
};

using PortEntryRef = std::shared_ptr<PLAY_PORT_ENTRY>;

// The entry filed under `port`; null when none is (or it is being closed).
PortEntryRef FindPort(PLAY_PORT port);
// The player filed under `port`, or null.
PLAY_HANDLE FindPortPlayer(PLAY_PORT port);

// Files `player` under exactly `port` (0..0xFFFF). Null when the port is
// taken, out of range, or no memory is left; the player is then not filed.
PortEntryRef AddPort(PLAY_HANDLE player, PLAY_PORT port);
// Files `player` under the lowest free number from 0x8000 on; null when
// every number up to 0xFFFF is taken.
PortEntryRef AddPortFirstFree(PLAY_HANDLE player);

// Gives back a held frame, closes and deletes the player (waiting for its
// running calls and callbacks without the registry lock held) and drops the
// entry. FALSE when the port is not filed, or when called from one of the
// port's own callbacks (the port then stays open).
BOOL RemovePort(PLAY_PORT port);
