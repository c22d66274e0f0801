/*
 * Repacks strided planes row by row into a contiguous buffer.
 */
#include "korvex/decoders/picture_copy.h"

#include <cstring>

void CopyPlane(BYTE *target, const BYTE *source, size_t stride, size_t rowBytes, size_t rows) {
  for (size_t row = 0; row < rows; ++row) std::memcpy(target + row * rowBytes, source + row * stride, rowBytes);
}

void CopyToYv12(BYTE *target, const BYTE *y, const BYTE *u, const BYTE *v, size_t lumaStride, size_t chromaStride,
                size_t width, size_t height) {
  // E.g. 640 x 480: Y takes 307200 bytes, V 76800 from there, U from 384000; odd sizes round
  // chroma down.
  const size_t chromaBytes = (width / 2) * (height / 2);
  CopyPlane(target, y, lumaStride, width, height);
  target += width * height;
  CopyPlane(target, v, chromaStride, width / 2, height / 2);
  CopyPlane(target + chromaBytes, u, chromaStride, width / 2, height / 2);
}
