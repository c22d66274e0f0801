#include "platform/window/shared_put.h"

// Xlib's request macros; kept apart from the platform's own headers, as
// Xlib's protocol headers define names of their own (BOOL, min, max).
#include <X11/Xlibint.h>
#include <X11/extensions/shmproto.h>

namespace platform {
namespace {

// The completion event as libXext's own converter makes it, without its
// look-up of the connection's record under the same shared lock.
Bool CompletionFromWire(Display *dpy, XEvent *made, xEvent *wire) {
  const auto &from = *reinterpret_cast<const xShmCompletionEvent *>(wire);
  auto &to = *reinterpret_cast<XShmCompletionEvent *>(made);
  to.type = from.type & 0x7F;
  to.serial = _XSetLastRequestRead(dpy, reinterpret_cast<xGenericReply *>(wire));
  to.send_event = (from.type & 0x80) != 0;
  to.display = dpy;
  to.drawable = from.drawable;
  to.major_code = from.majorEvent;
  to.minor_code = from.minorEvent;
  to.shmseg = from.shmseg;
  to.offset = from.offset;
  return True;
}

}  // namespace

void TakeSharedPutCompletions(Display *display, int completionType) {
  XESetWireToEvent(display, completionType, &CompletionFromWire);
}

// `dpy` is the name Xlib's request macros use.
void SendSharedPut(Display *dpy, int opcode, Drawable drawable, GC gc, const XImage &image,
                   const XShmSegmentInfo &segment, int srcX, int srcY, unsigned width, unsigned height, int dstX,
                   int dstY) {
  LockDisplay(dpy);
  FlushGC(dpy, gc);
  xShmPutImageReq *request = nullptr;
  GetReq(ShmPutImage, request);
  request->reqType = CARD8(opcode);
  request->shmReqType = X_ShmPutImage;
  request->drawable = drawable;
  request->gc = XGContextFromGC(gc);
  request->totalWidth = CARD16(image.width);
  request->totalHeight = CARD16(image.height);
  request->srcX = CARD16(srcX);
  request->srcY = CARD16(srcY);
  request->srcWidth = CARD16(width);
  request->srcHeight = CARD16(height);
  request->dstX = INT16(dstX);
  request->dstY = INT16(dstY);
  request->depth = CARD8(image.depth);
  request->format = CARD8(image.format);
  request->sendEvent = xTrue;  // the completion tells when the rows are free again
  request->shmseg = CARD32(segment.shmseg);
  request->offset = CARD32(image.data - segment.shmaddr);
  UnlockDisplay(dpy);
  SyncHandle();
}

}  // namespace platform
