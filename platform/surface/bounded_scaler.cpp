#include "platform/surface/bounded_scaler.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace platform {
namespace {

// Pixels libswscale converts in one step; rows of other lengths lose their
// last pixels unless the line size leaves room for a whole step.
constexpr int kScaleStepPixels = 16;
// Row starts and line sizes libswscale's converters need aligned.
constexpr int kScaleRowStart = 16;
// Rows on either side of the cut of a picture converted in two parts: more
// than the vertical filter of a conversion that keeps the size reaches. It
// filters chroma of half height only, over as many chroma rows on either side
// as its algorithm's filter is wide (in luma rows); a whole number of chroma
// rows more keeps the parts' rows apart from each other's edges.
int SeamRows(int flags) {
  struct Reach {
    int flag, rows;
  };
  constexpr Reach kReaches[] = {{SWS_SINC, 20}, {SWS_SPLINE, 20}, {SWS_GAUSS, 8}, {SWS_X, 8},
                                {SWS_LANCZOS, 6}, {SWS_BICUBIC, 4}, {SWS_BICUBLIN, 4}};
  int reach = 2;
  for (const Reach &filter : kReaches)
    if (flags & filter.flag) reach = std::max(reach, filter.rows);
  return reach + 4;
}

// The planes of a picture of one format and width: bytes of a row's pixels,
// rows (of a picture `height` rows high) and the vertical chroma shift.
struct Planes {
  int count = 0;
  int rowBytes[4] = {};
  int rows[4] = {};
  int shift[4] = {};
  int step = 1;  // rows that go together: the deepest chroma shift

  bool Describe(AVPixelFormat format, int width, int height) {
    const AVPixFmtDescriptor *descriptor = av_pix_fmt_desc_get(format);
    if (descriptor == nullptr || width <= 0 || height <= 0) return false;
    if (av_image_fill_linesizes(rowBytes, format, width) < 0) return false;
    count = av_pix_fmt_count_planes(format);
    if (count <= 0) return false;
    for (int p = 0; p < count; ++p) {
      shift[p] = (p == 1 || p == 2) ? descriptor->log2_chroma_h : 0;
      rows[p] = AV_CEIL_RSHIFT(height, shift[p]);
      step = std::max(step, 1 << shift[p]);
    }
    return true;
  }

  // Rows (counted in the first plane) that hold kScalePadding bytes in
  // every plane: what an overrun of the row before them stays inside.
  int RowsCoveringPadding() const {
    int covering = step;
    for (int p = 0; p < count; ++p) {
      const size_t bytes = size_t(std::max(rowBytes[p], 1));
      covering = std::max(covering, int((kScalePadding + bytes - 1) / bytes) << shift[p]);
    }
    return covering;
  }
};

// True when libswscale reads nothing of the source but its own pixels (see
// the header): a source of any layout is read in place.
bool ReadsOnlyOwnPixels(int flags, const ScalePicture &source, const ScalePicture &target) {
  const bool scaled = source.width != target.width || source.height != target.height;
  const bool planar420 = source.format == AV_PIX_FMT_YUV420P || source.format == AV_PIX_FMT_YUVJ420P;
  return scaled && planar420 && source.width >= kScaleStepPixels && !(flags & SWS_FAST_BILINEAR);
}

bool IsAligned(const ScalePicture &picture, int plane) {
  return picture.linesize[plane] % kScaleRowStart == 0 &&
         reinterpret_cast<uintptr_t>(picture.data[plane]) % kScaleRowStart == 0;
}

// Chroma samples of both kinds in one plane.
bool InterleavesChroma(AVPixelFormat format) {
  const AVPixFmtDescriptor *descriptor = av_pix_fmt_desc_get(format);
  return descriptor != nullptr && descriptor->nb_components >= 3 && !(descriptor->flags & AV_PIX_FMT_FLAG_RGB) &&
         descriptor->comp[1].plane == descriptor->comp[2].plane && descriptor->comp[1].plane != 0;
}

// Tight rows libswscale may write straight into: whole steps wide, nothing
// between or after the rows but the picture's next rows, the first plane's
// rows aligned. Its copy of interleaved chroma into planes stores 16 bytes
// at a time to aligned addresses: those targets need every row aligned.
bool TakesRowsInPlace(const ScalePicture &picture, const Planes &planes, AVPixelFormat from) {
  if (picture.width % kScaleStepPixels != 0 || !IsAligned(picture, 0)) return false;
  const bool splitsChroma = InterleavesChroma(from) && !InterleavesChroma(picture.format);
  for (int p = 0; p < planes.count; ++p) {
    if (picture.linesize[p] != planes.rowBytes[p] || (splitsChroma && !IsAligned(picture, p))) return false;
  }
  return true;
}

// Rows that follow each other downwards: what is read past a row's end is
// the picture's next row.
bool HasRowsDownwards(const ScalePicture &picture, const Planes &planes) {
  for (int p = 0; p < planes.count; ++p)
    if (picture.linesize[p] < planes.rowBytes[p]) return false;
  return true;
}

// The planes of `picture` from row `first` (of the first plane) on.
void RowsFrom(const ScalePicture &picture, const Planes &planes, int first, uint8_t *data[4], int linesize[4]) {
  for (int p = 0; p < 4; ++p) {
    data[p] = p < planes.count ? picture.data[p] + ptrdiff_t(first >> planes.shift[p]) * picture.linesize[p] : nullptr;
    linesize[p] = p < planes.count ? picture.linesize[p] : 0;
  }
}

// Copies `rows` rows (of the first plane) of every plane between two
// pictures of one format and width.
void CopyRows(const Planes &planes, int rows, uint8_t *const to[4], const int toLinesize[4], uint8_t *const from[4],
              const int fromLinesize[4]) {
  for (int p = 0; p < planes.count; ++p)
    av_image_copy_plane(to[p], toLinesize[p], from[p], fromLinesize[p], planes.rowBytes[p],
                        AV_CEIL_RSHIFT(rows, planes.shift[p]));
}

}  // namespace

void ScalePicture::Lay(AVPixelFormat to, std::initializer_list<uint8_t *> planes,
                       std::initializer_list<int> linesizes) {
  format = to;
  std::fill(data, data + 4, nullptr);
  std::fill(linesize, linesize + 4, 0);
  std::copy(planes.begin(), planes.begin() + std::min<size_t>(planes.size(), 4), data);
  std::copy(linesizes.begin(), linesizes.begin() + std::min<size_t>(linesizes.size(), 4), linesize);
}

void ScaleBytes::Free::operator()(uint8_t *bytes) const { std::free(bytes); }

bool ScaleBytes::Reserve(size_t size) {
  if (bytes_ && size <= size_) return true;
  const size_t whole = (size + kScalePadding + kScaleRowAlign - 1) & ~size_t(kScaleRowAlign - 1);
  auto *made = static_cast<uint8_t *>(std::aligned_alloc(kScaleRowAlign, whole));
  if (made == nullptr) return false;
  std::memset(made, 0, whole);
  bytes_.reset(made);
  size_ = size;
  return true;
}

bool ScaleImage::Prepare(AVPixelFormat format, int width, int rows) {
  Planes planes;
  if (!planes.Describe(format, width, rows)) return false;
  // Line sizes for the width rounded up the way FFmpeg lays out its frames,
  // each plane followed by padding of its own.
  int linesize[4] = {};
  const int roundedWidth = (width + kScaleRowAlign - 1) & ~(kScaleRowAlign - 1);
  if (av_image_fill_linesizes(linesize, format, roundedWidth) < 0) return false;
  size_t offsets[4] = {}, total = 0;
  for (int p = 0; p < planes.count; ++p) {
    linesize[p] = AlignedLineSize(size_t(linesize[p]));
    offsets[p] = total;
    total += size_t(linesize[p]) * size_t(planes.rows[p]) + kScalePadding;
  }
  if (!bytes_.Reserve(total)) return false;
  picture_ = ScalePicture{format, width, rows, {}, {}, true};
  for (int p = 0; p < planes.count; ++p) {
    picture_.data[p] = bytes_.Data() + offsets[p];
    picture_.linesize[p] = linesize[p];
  }
  return true;
}

KeptScaler::~KeptScaler() { sws_freeContext(context_); }

SwsContext *KeptScaler::For(int sourceWidth, int sourceHeight, AVPixelFormat sourceFormat, int targetWidth,
                            int targetHeight, AVPixelFormat targetFormat, int flags) {
  const int key[7] = {sourceWidth,       sourceHeight, int(sourceFormat), targetWidth, targetHeight,
                      int(targetFormat), flags};
  if (context_ != nullptr && std::equal(std::begin(key), std::end(key), key_)) return context_;
  sws_freeContext(context_);
  context_ = sws_getContext(sourceWidth, sourceHeight, sourceFormat, targetWidth, targetHeight, targetFormat, flags,
                            nullptr, nullptr, nullptr);
  std::copy(std::begin(key), std::end(key), key_);
  return context_;
}

BoundedScaler::~BoundedScaler() = default;

bool BoundedScaler::Scale(SwsContext *whole, int flags, const ScalePicture &source, const ScalePicture &target) {
  Planes in, out;
  if (whole == nullptr || !in.Describe(source.format, source.width, source.height) ||
      !out.Describe(target.format, target.width, target.height))
    return false;
  const bool sourceInPlace = source.padded || ReadsOnlyOwnPixels(flags, source, target);
  if (sourceInPlace && target.padded)
    return sws_scale(whole, source.data, source.linesize, 0, source.height, target.data, target.linesize) ==
           target.height;

  // A picture kept in size is cut in two: the top part read (and, where
  // the target takes it, written) where it is, the last rows (what is read or
  // written past the top part's end stays inside them) from and into padded
  // copies.
  const int step = std::max(in.step, out.step);
  const int lastRows = std::max(in.RowsCoveringPadding(), out.RowsCoveringPadding());
  const int topRows = (source.height - lastRows) / step * step;
  if (source.width == target.width && source.height == target.height && topRows >= 2 * SeamRows(flags) &&
      (source.padded || HasRowsDownwards(source, in)))
    return ScaleInTwo(flags, source, target, topRows, target.padded || TakesRowsInPlace(target, out, source.format));

  // Otherwise the pictures are converted whole, through padded copies.
  ScalePicture from = source, into = target;
  if (!sourceInPlace) {
    if (!sourceRows_.Prepare(source.format, source.width, source.height)) return false;
    from = sourceRows_.Picture();
    CopyRows(in, source.height, from.data, from.linesize, source.data, source.linesize);
  }
  if (!target.padded) {
    if (!targetRows_.Prepare(target.format, target.width, target.height)) return false;
    into = targetRows_.Picture();
  }
  if (sws_scale(whole, from.data, from.linesize, 0, source.height, into.data, into.linesize) != target.height)
    return false;
  if (!target.padded) CopyRows(out, target.height, target.data, target.linesize, into.data, into.linesize);
  return true;
}

// libswscale's own slices are no help here: in this version some of its
// converters give wrong rows at a slice's border, and long vertical filters
// fault on a first slice. The two parts are pictures of their own, made to
// overlap by SeamRows rows on either side of the cut, so that the rows
// taken from each part lie beyond the reach of the other part's edge.
bool BoundedScaler::ScaleInTwo(int flags, const ScalePicture &source, const ScalePicture &target, int topRows,
                               bool inPlace) {
  Planes in, out;
  in.Describe(source.format, source.width, source.height);
  out.Describe(target.format, target.width, target.height);
  const int seam = SeamRows(flags);
  const int width = source.width, bottomRows = source.height - topRows + 2 * seam;
  const int cut = topRows - 2 * seam;
  SwsContext *topScaler = top_.For(width, topRows, source.format, width, topRows, target.format, flags);
  SwsContext *bottomScaler = bottom_.For(width, bottomRows, source.format, width, bottomRows, target.format, flags);
  if (topScaler == nullptr || bottomScaler == nullptr) return false;
  if (!inPlace && !targetRows_.Prepare(target.format, width, topRows)) return false;
  const ScalePicture &top = inPlace ? target : targetRows_.Picture();
  if (sws_scale(topScaler, source.data, source.linesize, 0, topRows, top.data, top.linesize) != topRows) return false;
  // The top part's rows up to the middle of the overlap.
  if (!inPlace) CopyRows(out, cut + seam, target.data, target.linesize, top.data, top.linesize);

  uint8_t *from[4], *into[4];
  int fromLinesize[4], intoLinesize[4];
  RowsFrom(source, in, cut, from, fromLinesize);
  if (!source.padded) {
    if (!sourceRows_.Prepare(source.format, width, bottomRows)) return false;
    const ScalePicture &copy = sourceRows_.Picture();
    CopyRows(in, bottomRows, copy.data, copy.linesize, from, fromLinesize);
    RowsFrom(copy, in, 0, from, fromLinesize);
  }
  if (!bottomRows_.Prepare(target.format, width, bottomRows)) return false;
  const ScalePicture &made = bottomRows_.Picture();
  if (sws_scale(bottomScaler, from, fromLinesize, 0, bottomRows, made.data, made.linesize) != bottomRows) return false;
  // The bottom part's rows from the middle of the overlap on.
  RowsFrom(made, out, seam, from, fromLinesize);
  RowsFrom(target, out, cut + seam, into, intoLinesize);
  CopyRows(out, bottomRows - seam, into, intoLinesize, from, fromLinesize);
  return true;
}

}  // namespace platform
