// Copies a decoder's picture planes into a caller's buffer, tightly packed.
#pragma once

#include "platform/kernel/wintypes.h"

// rows of `rowBytes` bytes from a plane with the given stride
void CopyPlane(BYTE *target, const BYTE *source, size_t stride, size_t rowBytes, size_t rows);

// A w x h picture of three planes into Y, then V, then U (YV12 order).
void CopyToYv12(BYTE *target, const BYTE *y, const BYTE *u, const BYTE *v, size_t lumaStride, size_t chromaStride,
                size_t width, size_t height);
