// The MIT-SHM put request and its completion event, made without libXext:
// it looks the connection's extension record up, for every put and every
// completion read, under a lock that every connection of the process shares,
// the toolkit's too. With sixteen render threads putting every picture, the
// UI thread waited up to 50 ms on that lock for a render thread that the
// scheduler had put aside while holding it.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

namespace platform {

// Has the connection's completion events (of type `completionType`) made
// without the look-up; once the extension is known on the connection.
void TakeSharedPutCompletions(Display *display, int completionType);

// As XShmPutImage with a completion event, for the extension whose request
// code is `opcode` (from XQueryExtension).
void SendSharedPut(Display *display, int opcode, Drawable drawable, GC gc, const XImage &image,
                   const XShmSegmentInfo &segment, int srcX, int srcY, unsigned width, unsigned height, int dstX,
                   int dstY);

}  // namespace platform
