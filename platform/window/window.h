// Window handles, monitors and posted window messages over X11. An HWND is an
// X11 window id of the display named by DISPLAY; the library talks to it over
// connections of its own, so a caller's toolkit connection is never used from
// the library's threads. Window and monitor queries answer from what the
// server's events last said (window_cache.h), without a round trip each.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/kernel/kernel.h"

typedef struct HMONITOR__ *HMONITOR;

typedef struct _XDisplay Display;
typedef union _XEvent XEvent;

namespace platform {
// The X11 id (a Window, also a Drawable) of the window an HWND is.
inline unsigned long XIdOf(HWND window) { return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(window)); }
}  // namespace platform

#define MONITOR_DEFAULTTONULL 0x0u
#define MONITOR_DEFAULTTOPRIMARY 0x1u
#define MONITOR_DEFAULTTONEAREST 0x2u
#define MONITORINFOF_PRIMARY 0x1u

struct MONITORINFO {
  DWORD cbSize;
  RECT rcMonitor;
  RECT rcWork;
  DWORD dwFlags;
};
typedef MONITORINFO *LPMONITORINFO;
typedef BOOL (*MONITORENUMPROC)(HMONITOR monitor, HDC dc, RECT *rect, LPARAM data);

BOOL IsWindow(HWND window);
BOOL GetClientRect(HWND window, RECT *rect);
BOOL ClientToScreen(HWND window, POINT *point);
HMONITOR MonitorFromWindow(HWND window, DWORD flags);
BOOL GetMonitorInfoW(HMONITOR monitor, LPMONITORINFO info);
BOOL EnumDisplayMonitors(HDC dc, const RECT *clip, MONITORENUMPROC callback, LPARAM data);
// Travels as an X11 client message to the window; the receiver turns it back
// with platform::DecodePostedMessage.
BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

BOOL IsRectEmpty(const RECT *rect);
BOOL EqualRect(const RECT *a, const RECT *b);
BOOL SetRect(RECT *rect, int left, int top, int right, int bottom);

namespace platform {

// A connection of the library's own. Errors raised on it are swallowed by the
// process-wide handler (and remembered for TakeXError, except those of
// puts, see present_image.h); errors on every other
// connection go to the handler that was installed before ours.
Display *OpenLibraryDisplay();
void CloseLibraryDisplay(Display *display);
// Every monitor, as EnumDisplayMonitors reports them (empty without a display).
std::vector<HMONITOR> ListMonitors();

// The error code of the last X error on a library connection since the last
// call (0: none), after a round trip that flushes pending errors.
int TakeXError(Display *display);

// The message a posted client message carries; false when the event is not one.
bool DecodePostedMessage(const XEvent &event, MSG *msg);

}  // namespace platform
