/*
 * Turns the picture a player is showing into snapshot files. For a bitmap, CShownPicture first
 * asks the engine for the picture's layout, then snaps it into a pool block of that size.
 * WithShownBitmap then converts it to 24-bit BGR and hands a top-down header and the pixels to
 * WriteBmp, which packs the 54 header bytes by hand and writes them before the rows. For a JPEG,
 * WriteJpegFile brings the picture to YV12 if it is in another format, copies its planes into a
 * libavcodec frame and writes the one MJPEG packet the encoder returns. Destructors release pool
 * blocks and codec objects on every return.
 */
#include "korvex/api/snapshot_writer.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
}

#include "korvex/api/korvex.h"
#include "korvex/api/output_file.h"
#include "korvex/api/pool_block.h"
#include "korvex/foundation/buffer_pool.h"
#include "korvex/render/swscale.h"
#include "platform/kernel/kernel.h"

namespace {

void PutU16(BYTE *at, WORD value) {
  at[0] = static_cast<BYTE>(value);
  at[1] = static_cast<BYTE>(value >> 8);
}

// Low byte first, so the output is little-endian on any host: 0x12345678 is written as 78 56 34
// 12.
void PutU32(BYTE *at, DWORD value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<BYTE>(value >> (8 * i));
}

// The 14-byte file header and the 40-byte info header, little-endian.
void PackBmpHeaders(BYTE (&out)[54], const BITMAPINFOHEADER &h, DWORD pixelBytes) {
  std::memset(out, 0, sizeof(out));
  out[0] = 'B';
  out[1] = 'M';
  // The file size counts the headers too: a 2x2 picture has 8-byte rows (6 rounded up to 4s), 16
  // pixel bytes and a file size of 70.
  PutU32(out + 2, pixelBytes + 54);
  PutU32(out + 10, 54);
  BYTE *info = out + 14;
  PutU32(info + 0, h.biSize);
  // A negative height, which marks top-down rows, is stored as its two's-complement bits.
  PutU32(info + 4, static_cast<DWORD>(h.biWidth));
  PutU32(info + 8, static_cast<DWORD>(h.biHeight));
  PutU16(info + 12, h.biPlanes);
  PutU16(info + 14, h.biBitCount);
  PutU32(info + 16, h.biCompression);
  PutU32(info + 20, h.biSizeImage);
  PutU32(info + 24, static_cast<DWORD>(h.biXPelsPerMeter));
  PutU32(info + 28, static_cast<DWORD>(h.biYPelsPerMeter));
  PutU32(info + 32, h.biClrUsed);
  PutU32(info + 36, h.biClrImportant);
}

// The libavcodec objects of one JPEG encoding, released on every way out.
struct JpegEncoder {
  AVCodecContext *context = nullptr;
  AVFrame *frame = nullptr;
  AVPacket *packet = nullptr;
  ~JpegEncoder() {
    av_packet_free(&packet);
    // av_image_alloc puts all planes in one allocation that starts at data[0], so freeing data[0]
    // frees them all.
    if (frame != nullptr) av_freep(&frame->data[0]);
    av_frame_free(&frame);
    avcodec_free_context(&context);
  }

  bool Open(int width, int height) {
    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    if (codec == nullptr || (context = avcodec_alloc_context3(codec)) == nullptr) return false;
    context->width = width;
    context->height = height;
    context->pix_fmt = AV_PIX_FMT_YUVJ420P;
    // Opening a video encoder requires a time base.
    context->time_base = AVRational{1, 25};
    frame = av_frame_alloc();
    packet = av_packet_alloc();
    // On any false return the destructor frees whatever was already allocated.
    if (frame == nullptr || packet == nullptr) return false;
    frame->format = AV_PIX_FMT_YUVJ420P;
    frame->width = width;
    frame->height = height;
    // With 32-byte alignment a linesize may be wider than the picture, so FillFromYv12 copies row
    // by row.
    if (av_image_alloc(frame->data, frame->linesize, width, height, AV_PIX_FMT_YUVJ420P, 32) < 0) return false;
    return avcodec_open2(context, codec, nullptr) == 0;
  }

  // Y, then the YV12 picture's V plane into plane 2 and its U plane into 1.
  void FillFromYv12(const BYTE *yv12, int width, int height) {
    // Chroma planes have half the width and height, rounded down: a 5x3 picture gives 2x1.
    const int cw = width / 2, ch = height / 2;
    // YV12 keeps V before U, while the frame's plane 1 is U (Cb) and plane 2 is V (Cr).
    const BYTE *v = yv12 + static_cast<size_t>(width) * height;
    const BYTE *u = v + static_cast<size_t>(cw) * ch;
    for (int row = 0; row < height; ++row)
      std::memcpy(frame->data[0] + row * frame->linesize[0], yv12 + static_cast<size_t>(row) * width, width);
    for (int row = 0; row < ch; ++row) {
      std::memcpy(frame->data[2] + row * frame->linesize[2], v + static_cast<size_t>(row) * cw, cw);
      std::memcpy(frame->data[1] + row * frame->linesize[1], u + static_cast<size_t>(row) * cw, cw);
    }
  }

  bool Encode() {
    if (avcodec_send_frame(context, frame) < 0) return false;
    // Only one receive is tried, and anything other than a non-empty packet counts as failure.
    return avcodec_receive_packet(context, packet) == 0 && packet->size > 0;
  }
};

}  // namespace

DWORD SnapshotBitmapSize(LONG width, LONG height) {
  if (width <= 0 || height <= 0) return 0;
  // A BGR24 row has 3 bytes a pixel, padded to a multiple of 4: width 5 gives 15, then 16. The sum
  // is done in 64 bits. A size above 32 bits, or a side that is not positive, gives 0, and callers
  // treat that as failure.
  const ULONGLONG row = (static_cast<ULONGLONG>(width) * 3 + 3) & ~3ull;
  const ULONGLONG size = row * static_cast<ULONGLONG>(height);
  return size > 0xFFFFFFFFull ? 0 : static_cast<DWORD>(size);
}

BITMAPINFOHEADER SnapshotBitmapHeader(LONG width, LONG height) {
  BITMAPINFOHEADER header{};
  header.biSize = sizeof(BITMAPINFOHEADER);
  header.biWidth = width;
  // A negative height marks the rows as top-down, the order in which the converter writes them.
  header.biHeight = -height;
  header.biPlanes = 1;
  header.biBitCount = 24;
  header.biCompression = BI_RGB;
  return header;
}

LONG ConvertSnapshot(const VIDEO_PICTURE &picture, DWORD target, BYTE *out, DWORD capacity) {
  // Source and target keep the same size, so only the pixel format changes.
  const SCALE_CREATE_PARAM param = {sizeof(SCALE_CREATE_PARAM),
                                    {sizeof(PICTURE_FORMAT), picture.dwFourCC, picture.dwWidth, picture.dwHeight},
                                    {sizeof(PICTURE_FORMAT), target, picture.dwWidth, picture.dwHeight},
                                    SCALE_AREA,
                                    {}};
  CSwScale *converter = nullptr;
  LONG result = CreatePictureConverter(&param, &converter);
  if (result < 0) return result;
  const DATA_BUFFER source = {sizeof(DATA_BUFFER), picture.dwBufferSize, picture.pBuffer, 0};
  DATA_BUFFER destination = {sizeof(DATA_BUFFER), capacity, out, 0};
  result = ConvertPicture(converter, &source, &destination);
  // The converter is destroyed whether or not the conversion succeeded.
  DestroyPictureConverter(converter);
  return result;
}

LONG WriteBmpFile(const WCHAR *path, const BITMAPINFOHEADER &header, const BYTE *pixels) {
  COutputFile file(path);
  if (!file.IsOpen()) return PLAY_E_OPEN_FAILED;
  return WriteBmp(file, header, pixels);
}

LONG WriteBmp(COutputFile &file, const BITMAPINFOHEADER &header, const BYTE *pixels) {
  const DWORD pixelBytes = SnapshotBitmapSize(header.biWidth, -header.biHeight);
  BYTE headers[54];
  PackBmpHeaders(headers, header, pixelBytes);
  LONG result = file.Write(headers, sizeof(headers));
  // Pixels are written only if the headers were written.
  return result < 0 ? result : file.Write(pixels, pixelBytes);
}

LONG WriteJpegFile(const WCHAR *path, const VIDEO_PICTURE &picture) {
  const int width = picture.dwWidth, height = picture.dwHeight;
  JpegEncoder encoder;
  if (width <= 0 || height <= 0 || !encoder.Open(width, height)) return PLAY_E_FAIL;
  const BYTE *yv12 = picture.pBuffer;
  // Full luma plus two quarter-size chroma planes: 640x480 needs 460800 bytes.
  const DWORD yv12Size = static_cast<DWORD>(static_cast<ULONGLONG>(width) * height * 3 / 2);
  // A YV12 source is used in place, so it needs no block and the size is 0.
  CPoolBlock converted(picture.dwFourCC == FOURCC_YV12 ? 0 : yv12Size);
  if (picture.dwFourCC != FOURCC_YV12) {
    if (converted.Data() == nullptr) return PLAY_E_NO_MEMORY;
    const LONG result = ConvertSnapshot(picture, FOURCC_YV12, converted.Data(), yv12Size);
    if (result < 0) return result;
    yv12 = converted.Data();
  } else if (picture.dwBufferSize < yv12Size) {
    return PLAY_E_FAIL;
  }
  encoder.FillFromYv12(yv12, width, height);
  if (!encoder.Encode()) return PLAY_E_FAIL;
  // The file is opened only after encoding succeeds, so a failed encode leaves no file behind.
  COutputFile file(path);
  if (!file.IsOpen()) return PLAY_E_OPEN_FAILED;
  return file.Write(encoder.packet->data, static_cast<DWORD>(encoder.packet->size));
}

CShownPicture::~CShownPicture() {
  // The block is freed with the size recorded when it was allocated.
  if (m_pBlock != nullptr) BufferPoolTryFree(m_pBlock, m_dwBlockSize);
}

LONG CShownPicture::Query(void *handle) {
  // The first snap uses a zeroed picture with no buffer. Its answer is kept only on success, and
  // Take takes the buffer size from it.
  VIDEO_PICTURE picture{};
  picture.dwSize = sizeof(VIDEO_PICTURE);
  const LONG result = Play_SnapPicture(handle, &picture);
  if (result >= 0) m_picture = picture;
  return result;
}

LONG CShownPicture::Take(void *handle) {
  // A dwSize of zero means Query has not filled the picture yet.
  if (m_picture.dwSize == 0) {
    const LONG result = Query(handle);
    if (result < 0) return result;
  }
  // The block is sized from the queried picture and kept for later Takes on this object.
  if (m_pBlock == nullptr) {
    m_dwBlockSize = m_picture.dwBufferSize;
    m_pBlock = static_cast<BYTE *>(BufferPoolTryAlloc(m_dwBlockSize));
    if (m_pBlock == nullptr) return PLAY_E_NO_MEMORY;
  }
  m_picture.pBuffer = m_pBlock;
  // The size passed is the block's, not whatever the last snap reported.
  m_picture.dwBufferSize = m_dwBlockSize;
  return Play_SnapPicture(handle, &m_picture);
}

namespace {

// The shown picture as a top-down BGR24 bitmap, handed to `write`.
template <class Write>
LONG WithShownBitmap(PLAY_HANDLE handle, Write write) {
  CShownPicture shown;
  LONG result = shown.Take(handle);
  if (result < 0) return result;
  const VIDEO_PICTURE &picture = shown.Picture();
  const DWORD size = SnapshotBitmapSize(picture.dwWidth, picture.dwHeight);
  if (size == 0) return PLAY_E_FAIL;
  CPoolBlock bitmap(size);
  if (bitmap.Data() == nullptr) return PLAY_E_NO_MEMORY;
  result = ConvertSnapshot(picture, PIXEL_FORMAT_BGR24, bitmap.Data(), size);
  if (result < 0) return result;
  // The header is built from the same dimensions as the buffer size.
  return write(SnapshotBitmapHeader(picture.dwWidth, picture.dwHeight), bitmap.Data());
}

}  // namespace

LONG WriteShownPictureBmp(PLAY_HANDLE handle, COutputFile &file) {
  // Writes to a file the caller already opened; RZ_Snapshot creates its file before taking the
  // picture.
  return WithShownBitmap(handle, [&](const BITMAPINFOHEADER &header, const BYTE *pixels) {
    return WriteBmp(file, header, pixels);
  });
}

LONG WriteShownPictureBmp(PLAY_HANDLE handle, const WCHAR *path) {
  // Opens the path only after the picture has been taken and converted.
  return WithShownBitmap(handle, [&](const BITMAPINFOHEADER &header, const BYTE *pixels) {
    return WriteBmpFile(path, header, pixels);
  });
}
