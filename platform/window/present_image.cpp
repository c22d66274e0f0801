#include "platform/window/present_image.h"

#include <X11/Xutil.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <atomic>
#include <chrono>
#include <cstdlib>

#include "platform/window/shared_put.h"

namespace platform {
namespace {

// A server that has not handled a put after this long is hung or gone; the
// rows are drawn into anyway rather than stopping play.
constexpr auto kSettleLimit = std::chrono::milliseconds(250);
constexpr int kPollSliceMs = 2;

// Whether the server takes our shared rows: one answer for every connection
// of the process, as they all reach the same server (-1: not asked yet).
std::atomic<int> g_serverTakesSharedRows{-1};

// The extension's request code, asked of the server once for the same
// reason: a new size of window makes new rows, and that must not wait on a
// server busy with another client (0: not asked yet or not there).
std::atomic<int> g_sharedPutOpcode{0};

int SharedPutOpcode(Display *display) {
  if (const int known = g_sharedPutOpcode.load()) return known;
  int opcode = 0, firstEvent = 0, firstError = 0;
  if (!XQueryExtension(display, SHMNAME, &opcode, &firstEvent, &firstError)) return 0;
  g_sharedPutOpcode = opcode;
  return opcode;
}

unsigned long RequestsHandled(Display *display) {
  XLockDisplay(display);
  unsigned long handled = LastKnownRequestProcessed(display);
  XUnlockDisplay(display);
  return handled;
}

struct CompletionMatch {
  int type;
  const XShmSegmentInfo *segments[2];
};

Bool IsCompletionOf(Display *, XEvent *event, XPointer argument) {
  const auto *match = reinterpret_cast<const CompletionMatch *>(argument);
  if (event->type != match->type) return False;
  const auto &completion = reinterpret_cast<const XShmCompletionEvent &>(*event);
  for (const XShmSegmentInfo *segment : match->segments)
    if (segment && segment->shmseg == completion.shmseg) return True;
  return False;
}

}  // namespace

Visual *PresentImage::XrgbVisual(Display *display, const WindowPlace &window) {
  XVisualInfo wanted{};
  wanted.visualid = window.visual;
  int count = 0;
  XVisualInfo *found = XGetVisualInfo(display, VisualIDMask, &wanted, &count);
  Visual *visual = nullptr;
  if (found && count > 0 && (window.depth == 24 || window.depth == 32) && found->red_mask == 0xFF0000 &&
      found->green_mask == 0xFF00 && found->blue_mask == 0xFF)
    visual = found->visual;
  if (found) XFree(found);
  return visual;
}

PresentImage *PresentImage::Create(Display *display, Visual *visual, int depth, UINT width, UINT height) {
  auto *made = new PresentImage(display, visual, depth, width, height);
  if (g_serverTakesSharedRows.load() != 0 && XShmQueryExtension(display)) {
    made->shmOpcode_ = SharedPutOpcode(display);
    made->completionType_ = XShmGetEventBase(display) + ShmCompletion;
    TakeSharedPutCompletions(display, made->completionType_);
    made->shared_ = made->shmOpcode_ != 0 && made->MakeShared(made->rows_[0]);
  }
  // A server without shared memory (or on another machine) gets plain images.
  if (!made->shared_ && !made->MakePlain(made->rows_[0])) {
    delete made;
    return nullptr;
  }
  made->pitch_ = made->rows_[0].image->bytes_per_line;
  return made;
}

bool PresentImage::MakeShared(Rows &rows) {
  // Rows as libswscale writes them: 64-byte aligned (16 pixels), with
  // padding after the last; only `width` pixels of a row are ever put.
  const UINT rowPixels = UINT(AlignedLineSize(size_t(width_) * 4) / 4);
  rows.image = XShmCreateImage(display_, visual_, depth_, ZPixmap, nullptr, &rows.shm, rowPixels, height_);
  if (rows.image == nullptr) return false;
  const size_t bytes = size_t(rows.image->bytes_per_line) * height_ + kScalePadding;
  rows.shm.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (rows.shm.shmid >= 0) {
    rows.shm.shmaddr = rows.image->data = static_cast<char *>(shmat(rows.shm.shmid, nullptr, 0));
    rows.shm.readOnly = False;
    // The first answer must be the attachment's own, not an earlier error's.
    if (g_serverTakesSharedRows.load() < 0) TakeXError(display_);
    bool attached = rows.shm.shmaddr != reinterpret_cast<char *>(-1) && XShmAttach(display_, &rows.shm);
    // Marked for removal now: it goes away with the last detach.
    shmctl(rows.shm.shmid, IPC_RMID, nullptr);
    if (attached && g_serverTakesSharedRows.load() < 0) g_serverTakesSharedRows = TakeXError(display_) == 0;
    if (attached && g_serverTakesSharedRows.load() == 1) return true;
    if (rows.shm.shmaddr != reinterpret_cast<char *>(-1)) shmdt(rows.shm.shmaddr);
  }
  rows.image->data = nullptr;
  XDestroyImage(rows.image);
  rows = Rows{};
  return false;
}

bool PresentImage::MakePlain(Rows &rows) {
  const int pitch = int(AlignedLineSize(size_t(width_) * 4));
  rows.image = XCreateImage(display_, visual_, depth_, ZPixmap, 0, nullptr, width_, height_, 32, pitch);
  if (rows.image == nullptr) return false;
  rows.image->data = static_cast<char *>(std::calloc(size_t(pitch) * height_ + kScalePadding, 1));
  return rows.image->data != nullptr;
}

void PresentImage::Free(Rows &rows) {
  if (rows.image == nullptr) return;
  if (shared_) {
    XShmDetach(display_, &rows.shm);
    shmdt(rows.shm.shmaddr);
    rows.image->data = nullptr;
  }
  XDestroyImage(rows.image);
  rows = Rows{};
}

PresentImage::~PresentImage() {
  // The server reads through its own attachment, which lasts until it has
  // handled the detach: our rows may go at once. Puts still under way are
  // waited for only so that no completion event of theirs stays queued.
  for (Rows &rows : rows_) Settle(rows);
  for (Rows &rows : rows_) Free(rows);
}

BYTE *PresentImage::Bits() const {
  std::lock_guard guard(lock_);
  return reinterpret_cast<BYTE *>(rows_[drawing_].image->data);
}

void PresentImage::PrepareDrawing(bool renewsAll) {
  std::lock_guard guard(lock_);
  Rows &current = rows_[drawing_];
  if (current.lastPut == 0) return;
  DropCompletions();
  if (RequestsHandled(display_) >= current.lastPut) {
    current.lastPut = 0;
    return;
  }
  Rows &other = rows_[1 - drawing_];
  if (renewsAll && (other.image != nullptr || MakeShared(other))) {
    Settle(other);
    drawing_ = 1 - drawing_;
    return;
  }
  Settle(current);
}

void PresentImage::Put(Drawable drawable, GC gc, const RECT &area, int x, int y) {
  std::lock_guard guard(lock_);
  PutRows(rows_[drawing_], drawable, gc, area, x, y);
  shown_ = drawing_;
}

void PresentImage::PutShown(Drawable drawable, GC gc, const RECT &area, int x, int y) {
  std::lock_guard guard(lock_);
  if (shown_ >= 0) PutRows(rows_[shown_], drawable, gc, area, x, y);
}

void PresentImage::PutRows(Rows &rows, Drawable drawable, GC gc, const RECT &area, int x, int y) {
  unsigned width = unsigned(area.right - area.left), height = unsigned(area.bottom - area.top);
  if (shared_) {
    // Completions of earlier puts are taken as they come, so the queue of a
    // connection nothing else reads does not grow.
    DropCompletions();
    rows.lastPut = NextRequest(display_);
    SendSharedPut(display_, shmOpcode_, drawable, gc, *rows.image, rows.shm, area.left, area.top, width, height, x, y);
  } else {
    // Plain images travel inside the request: the rows are free at once.
    XPutImage(display_, drawable, gc, rows.image, area.left, area.top, x, y, width, height);
  }
  XFlush(display_);
}

void PresentImage::Settle(Rows &rows) {
  if (rows.lastPut == 0) return;
  const auto deadline = std::chrono::steady_clock::now() + kSettleLimit;
  // Every put brings a completion event or an error; either tells that the
  // request was handled. Another thread may read the connection meanwhile,
  // so the wait is in short slices.
  while (RequestsHandled(display_) < rows.lastPut && std::chrono::steady_clock::now() < deadline) {
    if (XEventsQueued(display_, QueuedAfterReading) > 0) DropCompletions();
    if (RequestsHandled(display_) >= rows.lastPut) break;
    pollfd connection{ConnectionNumber(display_), POLLIN, 0};
    poll(&connection, 1, kPollSliceMs);
  }
  rows.lastPut = 0;
  DropCompletions();
}

void PresentImage::DropCompletions() {
  if (!shared_) return;
  CompletionMatch match{completionType_,
                        {rows_[0].image ? &rows_[0].shm : nullptr, rows_[1].image ? &rows_[1].shm : nullptr}};
  XEvent event;
  while (XCheckIfEvent(display_, &event, IsCompletionOf, reinterpret_cast<XPointer>(&match))) {
  }
}

}  // namespace platform
