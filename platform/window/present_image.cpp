#include "platform/window/present_image.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <X11/Xutil.h>

#include <cstdlib>

namespace platform {

bool PresentImage::TakesXrgb(const XWindowAttributes &attributes) {
  const Visual *visual = attributes.visual;
  return (attributes.depth == 24 || attributes.depth == 32) && visual->red_mask == 0xFF0000 &&
         visual->green_mask == 0xFF00 && visual->blue_mask == 0xFF;
}

PresentImage *PresentImage::Create(Display *display, Visual *visual, int depth, UINT width, UINT height) {
  auto *made = new PresentImage(display);
  // Rows as libswscale writes them: 64-byte aligned (16 pixels), with
  // padding after the last; only `width` pixels of a row are ever put.
  const UINT rowPixels = UINT(AlignedLineSize(size_t(width) * 4) / 4);
  if (XShmQueryExtension(display)) {
    made->image_ = XShmCreateImage(display, visual, depth, ZPixmap, nullptr, &made->shm_, rowPixels, height);
    if (made->image_) {
      const size_t bytes = size_t(made->image_->bytes_per_line) * height + kScalePadding;
      made->shm_.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
      if (made->shm_.shmid >= 0) {
        made->shm_.shmaddr = made->image_->data = static_cast<char *>(shmat(made->shm_.shmid, nullptr, 0));
        made->shm_.readOnly = False;
        bool attached = made->shm_.shmaddr != reinterpret_cast<char *>(-1) && XShmAttach(display, &made->shm_);
        // Marked for removal now: it goes away with the last detach.
        shmctl(made->shm_.shmid, IPC_RMID, nullptr);
        if (attached && TakeXError(display) == 0) {
          made->shared_ = true;
          return made;
        }
        if (made->shm_.shmaddr != reinterpret_cast<char *>(-1)) shmdt(made->shm_.shmaddr);
      }
      made->image_->data = nullptr;
      XDestroyImage(made->image_);
      made->image_ = nullptr;
    }
  }
  // A server without shared memory (or on another machine) gets plain images.
  made->image_ = XCreateImage(display, visual, depth, ZPixmap, 0, nullptr, width, height, 32, int(rowPixels * 4));
  if (made->image_)
    made->image_->data =
        static_cast<char *>(std::calloc(size_t(made->image_->bytes_per_line) * height + kScalePadding, 1));
  if (made->image_ == nullptr || made->image_->data == nullptr) {
    delete made;
    return nullptr;
  }
  return made;
}

PresentImage::~PresentImage() {
  if (image_ == nullptr) return;
  if (shared_) {
    XShmDetach(display_, &shm_);
    XSync(display_, False);
    shmdt(shm_.shmaddr);
    image_->data = nullptr;
  }
  XDestroyImage(image_);
}

bool PresentImage::Put(Drawable drawable, GC gc, const RECT &area, int x, int y) {
  unsigned width = unsigned(area.right - area.left), height = unsigned(area.bottom - area.top);
  if (shared_)
    XShmPutImage(display_, drawable, gc, image_, area.left, area.top, x, y, width, height, False);
  else
    XPutImage(display_, drawable, gc, image_, area.left, area.top, x, y, width, height);
  // The round trip ends the server's reads before the image changes again.
  return TakeXError(display_) == 0;
}

}  // namespace platform
