/*
 * Drives the module through its C entry points the way the tests need. Create fills the create
 * record and hands back an owned decoder, or null. Run asks each decode or flush call twice: once
 * without a buffer, to learn the size, then again into a guarded buffer of exactly that size,
 * keeping only the bytes the returned format and size account for. DecodeStream strings
 * DecodeFrame and Flush together. The Doubled helpers build the expected field-doubled pictures,
 * and ExpectSamePictures compares decoded pictures with FFmpeg's.
 */
#include "tests/decoders/video_decoding.h"

#include <gtest/gtest.h>

#include "tests/support/guarded_bytes.h"

namespace video_decoding {

VDEC_CREATE_PARAM CreateParam(DWORD codec, DWORD width, DWORD height, DWORD flags) {
  return VDEC_CREATE_PARAM{sizeof(VDEC_CREATE_PARAM), codec, width, height, flags, 0};
}

Vdec Create(DWORD codec, DWORD width, DWORD height, DWORD flags, LONG *result) {
  const VDEC_CREATE_PARAM param = CreateParam(codec, width, height, flags);
  CBaseVideoCodec *raw = nullptr;
  const LONG code = VdecCreate(&param, &raw);
  if (result) *result = code;
  // Only a negative code counts as failure. In that case whatever was written to raw is not
  // wrapped.
  return Vdec(code < 0 ? nullptr : raw);
}

namespace {

// The call is made twice with the same arguments. The first time there is no buffer, and only
// dwBufferSize is read back from it.
template <class Call>
Decoded Run(Call call) {
  VIDEO_PICTURE query{};
  query.dwSize = sizeof(VIDEO_PICTURE);
  Decoded decoded;
  // A negative answer to the size query ends the call before any buffer is made.
  if ((decoded.result = call(query)) < 0) return decoded;
  // Exactly the size asked for, ending at a page the process may not touch.
  testing_support::GuardedBytes buffer(query.dwBufferSize);
  VIDEO_PICTURE picture{};
  picture.dwSize = sizeof(VIDEO_PICTURE);
  picture.pBuffer = buffer.data();
  picture.dwBufferSize = DWORD(buffer.size());
  if ((decoded.result = call(picture)) < 0) return decoded;
  decoded.fourcc = picture.dwFourCC;
  decoded.width = picture.dwWidth;
  decoded.height = picture.dwHeight;
  // YUY2 takes two bytes per pixel and the 4:2:0 forms take one and a half: 704x576 gives 608256.
  // The min keeps the copy inside the guarded buffer.
  const size_t bytes = picture.dwFourCC == FOURCC_YUY2 ? size_t(picture.dwWidth) * picture.dwHeight * 2
                                                       : size_t(picture.dwWidth) * picture.dwHeight * 3 / 2;
  decoded.data.assign(buffer.begin(), buffer.begin() + std::min(bytes, buffer.size()));
  return decoded;
}

}  // namespace

Decoded DecodeFrame(CBaseVideoCodec *decoder, const Bytes &frame) {
  // The frame's bytes end at a protected page too: decoders read no further.
  const testing_support::GuardedBytes bytes(frame.data(), frame.size());
  return Run([&](VIDEO_PICTURE &picture) { return VdecDecode(decoder, bytes.data(), DWORD(bytes.size()), &picture); });
}

Decoded Flush(CBaseVideoCodec *decoder) {
  return Run([&](VIDEO_PICTURE &picture) { return VdecFlush(decoder, &picture); });
}

std::vector<Decoded> DecodeStream(CBaseVideoCodec *decoder, const std::vector<Bytes> &frames) {
  std::vector<Decoded> pictures;
  for (const Bytes &frame : frames) {
    Decoded decoded = DecodeFrame(decoder, frame);
    // Only a result of exactly 0 yields a picture. Any other code, positive ones included, drops
    // that frame from the list.
    if (decoded.result == 0) pictures.push_back(std::move(decoded));
  }
  // Flush is called again until it stops returning 0.
  for (Decoded decoded = Flush(decoder); decoded.result == 0; decoded = Flush(decoder))
    pictures.push_back(std::move(decoded));
  return pictures;
}

namespace {

// Row k of the field becomes row 2k, and each odd row is the truncated mean of the rows around it.
// The last odd row has nothing below it, so it uses the row above twice. For field rows of 10 and
// 21 this gives 10, 15, 21, 21.
Bytes DoubledPlane(const BYTE *source, int rowBytes, int rows) {
  Bytes out(size_t(rowBytes) * rows * 2);
  for (int k = 0; k < rows; ++k) std::copy_n(source + size_t(k) * rowBytes, rowBytes, &out[size_t(2 * k) * rowBytes]);
  for (int k = 0; k < rows; ++k)
    for (int x = 0; x < rowBytes; ++x) {
      const BYTE above = out[size_t(2 * k) * rowBytes + x];
      const BYTE below = k + 1 < rows ? out[size_t(2 * k + 2) * rowBytes + x] : above;
      out[size_t(2 * k + 1) * rowBytes + x] = BYTE((above + below) / 2);
    }
  return out;
}

Bytes Append(Bytes out, const Bytes &more) {
  out.insert(out.end(), more.begin(), more.end());
  return out;
}

}  // namespace

// The chroma planes are half as wide, with half as many rows, and are doubled on their own before
// being joined in V, U order.
Bytes DoubledYv12(const Bytes &field, int w, int h) {
  const size_t luma = size_t(w) * h, chroma = size_t(w / 2) * (h / 2);
  const Bytes v = DoubledPlane(field.data() + luma, w / 2, h / 2);
  const Bytes u = DoubledPlane(field.data() + luma + chroma, w / 2, h / 2);
  return Append(Append(DoubledPlane(field.data(), w, h), v), u);
}

Bytes DoubledNv12(const Bytes &field, int w, int h) {
  const size_t luma = size_t(w) * h;
  // The interleaved chroma plane is w bytes wide and has h / 2 rows.
  return Append(DoubledPlane(field.data(), w, h), DoubledPlane(field.data() + luma, w, h / 2));
}

// A YUY2 row is 2w bytes and is treated as a single plane.
Bytes DoubledYuy2(const Bytes &field, int w, int h) { return DoubledPlane(field.data(), 2 * w, h); }

VDEC_STATUS Status(CBaseVideoCodec *decoder) {
  VDEC_STATUS status{};
  status.dwSize = sizeof(VDEC_STATUS);
  // The result is ignored, so a refused call leaves the record zeroed apart from dwSize.
  VdecGetStatus(decoder, &status);
  return status;
}

void ExpectSamePictures(const std::vector<Decoded> &ours, const std::vector<test_streams::Picture> &reference) {
  // A count mismatch returns only from this helper. The caller goes on unless it checks for
  // failures itself.
  ASSERT_EQ(ours.size(), reference.size());
  for (size_t i = 0; i < ours.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "picture " << i);
    EXPECT_EQ(ours[i].fourcc, FOURCC_YV12);
    EXPECT_EQ(ours[i].width, DWORD(reference[i].width));
    EXPECT_EQ(ours[i].height, DWORD(reference[i].height));
    EXPECT_TRUE(ours[i].data == reference[i].yv12);
  }
}

}  // namespace video_decoding
