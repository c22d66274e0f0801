/*
 * Models how a picture of hand-chosen macroblocks decodes, one macroblock at a time in raster
 * order. Begin resets the per-picture state. Each Skip, Inter or Intra call then writes one
 * macroblock into the current planes and moves on. End copies the current planes into the
 * reference, and Picture reads that reference cropped to the open size. Intra blocks leave records
 * of their quantised DC and first row and column for their neighbours' prediction, and inter
 * macroblocks leave vectors for median prediction.
 */
#include "tests/decoders/mpeg4/picture_model.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "korvex/decoders/mpeg4/vlc_tables.h"

namespace mpeg4_test {
namespace {

// Rounds half up, then clamps to 0..255, so 255.6 gives 255 and -0.4 gives 0.
int ClampPixel(double v) { return std::clamp(static_cast<int>(std::floor(v + 0.5)), 0, 255); }


int Dequantise(int level, int qp) {
  if (level == 0) return 0;
  // Adds qp for odd qp and qp - 1 for even qp; level -3 at qp 4 gives -(24 + 3) = -27, at qp 5
  // gives -(30 + 5) = -35.
  int magnitude = 2 * qp * std::abs(level) + (qp % 2 ? qp : qp - 1);
  return level < 0 ? -magnitude : magnitude;
}

// Floating-point 8 x 8 inverse DCT, rounded to integers.
void InverseDct(const int in[64], double out[64]) {
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      double sum = 0;
      for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u) {
          // The 1/sqrt(2) weight on the zero frequency, with the division by 4 below, gives the
          // orthonormal 8 x 8 transform.
          double cu = u ? 1 : std::sqrt(0.5), cv = v ? 1 : std::sqrt(0.5);
          sum += cu * cv * in[v * 8 + u] * std::cos((2 * x + 1) * u * M_PI / 16) *
                 std::cos((2 * y + 1) * v * M_PI / 16);
        }
      out[y * 8 + x] = sum / 4;
    }
}

// Median of three, e.g. (5, 1, 3): max(min(5, 1), min(5, 3)) = max(1, 3) = 3.
int Median(int a, int b, int c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); }

}  // namespace

int PictureModel::DcScaler(int qp, bool chroma) {
  // Luma qp 10 gives 18 and qp 30 gives 44; chroma qp 10 gives 11 and qp 30 gives 24.
  if (chroma) return qp <= 4 ? 8 : qp <= 24 ? (qp + 13) / 2 : qp - 6;
  return qp <= 4 ? 8 : qp <= 8 ? 2 * qp : qp <= 24 ? qp + 8 : 2 * qp - 16;
}

int PictureModel::Plane::At(int x, int y) const {
  // Clamping coordinates repeats edge pixels, so vectors pointing outside the plane read its
  // border.
  return pixels[std::clamp(y, 0, height - 1) * width + std::clamp(x, 0, width - 1)];
}

PictureModel::PictureModel(int width, int height, Framing framing, bool clamp_vectors)
    : width_(width), height_(height), W_((width + 15) / 16 * 16), H_((height + 15) / 16 * 16),
      mbw_(W_ / 16), mbh_(H_ / 16), framing_(framing), clamp_(clamp_vectors) {
  for (int p = 0; p < 3; ++p) {
    int w = p ? W_ / 2 : W_, h = p ? H_ / 2 : H_;
    ref_[p] = Plane{w, h, std::vector<int>(w * h, p ? 128 : 16)};
    cur_[p] = ref_[p];
  }
  vx_.assign(mbw_ * mbh_, 0);
  vy_.assign(mbw_ * mbh_, 0);
  intra_mb_.assign(mbw_ * mbh_, 0);
  luma_records_.resize(mbw_ * mbh_ * 4);
  u_records_.resize(mbw_ * mbh_);
  v_records_.resize(mbw_ * mbh_);
}

// Must precede each picture; clearing the records keeps intra prediction from reaching into the
// previous picture's blocks.
void PictureModel::Begin(bool predicted, int qp) {
  predicted_ = predicted;
  qp_ = qp;
  mbx_ = mby_ = 0;
  for (auto *records : {&luma_records_, &u_records_, &v_records_})
    std::fill(records->begin(), records->end(), BlockRecord{});
  std::fill(vx_.begin(), vx_.end(), 0);
  std::fill(vy_.begin(), vy_.end(), 0);
  std::fill(intra_mb_.begin(), intra_mb_.end(), 0);
}

void PictureModel::Advance() {
  if (++mbx_ == mbw_) {
    mbx_ = 0;
    ++mby_;
  }
}

void PictureModel::Origin(int b, int *x, int *y) const {
  if (b < 4) {
    *x = mbx_ * 16 + (b & 1) * 8;
    *y = mby_ * 16 + (b >> 1) * 8;
  } else {
    *x = mbx_ * 8;
    *y = mby_ * 8;
  }
}

PictureModel::Plane &PictureModel::PlaneOf(int b, bool current) {
  int p = b < 4 ? 0 : b - 3;
  return current ? cur_[p] : ref_[p];
}

void PictureModel::Skip() {
  // Visits b = 0, 4 and 5 only: the luma pass copies the whole 16 x 16 area at once. The
  // macroblock keeps vector 0 and copies the co-located reference pixels.
  for (int b = 0; b < 6; b += (b < 4 ? 4 : 1)) {
    int size = b < 4 ? 16 : 8, x0, y0;
    Origin(b, &x0, &y0);
    Plane &cur = PlaneOf(b, true);
    const Plane &ref = PlaneOf(b, false);
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) cur.Ref(x0 + x, y0 + y) = ref.At(x0 + x, y0 + y);
  }
  Advance();
}

// Candidates outside the picture count as 0, except that in the first row
// (where the above candidates are outside) the left vector is the predictor.
int PictureModel::Predictor(int component) const {
  const std::vector<int> &v = component ? vy_ : vx_;
  auto at = [&](int x, int y) { return v[y * mbw_ + x]; };
  int left = mbx_ > 0 ? at(mbx_ - 1, mby_) : 0;
  // In the first row the above candidates are outside the picture, so the left vector alone
  // predicts.
  if (mby_ == 0) return left;
  int above = at(mbx_, mby_ - 1);
  int above_right = mbx_ + 1 < mbw_ ? at(mbx_ + 1, mby_ - 1) : 0;
  return Median(left, above, above_right);
}

int PictureModel::Combine(int predictor, int difference) const {
  int v = predictor + difference;
  if (framing_ == Framing::StartCode) {
    // Start-code vectors wrap modulo 64 into -32..31, and -32 then becomes 0; 30 + 5 = 35 wraps to
    // -29.
    v = ((v + 32) % 64 + 64) % 64 - 32;
    return v == -32 ? 0 : v;
  }
  if (std::abs(v) <= 31) return v;
  return clamp_ ? std::clamp(v, -31, 31) : 0;
}

void PictureModel::NextVector(int dx, int dy, int *x, int *y) const {
  *x = Combine(Predictor(0), dx);
  *y = Combine(Predictor(1), dy);
}

// Inverts NextVector only while the sum neither wraps nor clamps.
void PictureModel::DifferencesFor(int x, int y, int *dx, int *dy) const {
  *dx = x - Predictor(0);
  *dy = y - Predictor(1);
}

void PictureModel::Residual(int b, const mpeg4_fixture::BlockCodes &codes, const uint8_t *scan,
                            int first, int coefficients[64]) const {
  // Each code's run skips that many zero positions in scan order, starting at `first`. From 1,
  // codes with runs 0 and 2 land at scan positions 1 and 4. The scan table maps each position to a
  // raster index.
  int position = first;
  for (const auto &c : codes) {
    position += c.run;
    coefficients[scan[position]] = c.level;
    ++position;
  }
}

void PictureModel::Inter(const mpeg4_fixture::InterMacroblock &mb) {
  int x, y;
  NextVector(mb.dx, mb.dy, &x, &y);
  int index = mby_ * mbw_ + mbx_;
  vx_[index] = x;
  vy_[index] = y;
  bool rounded = framing_ == Framing::StartCode;
  auto sample = [rounded](const Plane &p, int px, int py, int hx, int hy) {
    int a = p.At(px, py), b = p.At(px + 1, py), c = p.At(px, py + 1), d = p.At(px + 1, py + 1);
    if (hx && hy) {
      // The two roundings differ. For a, b, c, d = 0, 1, 0, 0, the four-way form gives (1 + 2) >>
      // 2 = 0, while averaging pair averages gives (1 + 0 + 1) >> 1 = 1.
      if (rounded) return (a + b + c + d + 2) >> 2;
      return (((a + b + 1) >> 1) + ((c + d + 1) >> 1) + 1) >> 1;
    }
    if (hx) return (a + b + 1) >> 1;
    if (hy) return (a + c + 1) >> 1;
    return a;
  };
  for (int b = 0; b < 6; ++b) {
    int vx = x, vy = y;
    if (b >= 4) {
      // Halves the vector but keeps the odd bit, so an odd vector still points at a half position:
      // 3 gives 1, 5 gives 3, -3 gives -1.
      vx = (x >> 1) | (x & 1);
      vy = (y >> 1) | (y & 1);
    }
    int x0, y0;
    Origin(b, &x0, &y0);
    int coefficients[64] = {};
    Residual(b, mb.blocks[b], mpeg4::kZigzagScan, 0, coefficients);
    for (int &c : coefficients) c = Dequantise(c, qp_);
    double residual[64];
    InverseDct(coefficients, residual);
    Plane &cur = PlaneOf(b, true);
    const Plane &ref = PlaneOf(b, false);
    for (int j = 0; j < 8; ++j)
      for (int i = 0; i < 8; ++i) {
        // Vectors are in half-pels. The shift floors, so -3 gives a whole offset of -2 with the
        // half flag set.
        int p = sample(ref, x0 + i + (vx >> 1), y0 + j + (vy >> 1), vx & 1, vy & 1);
        cur.Ref(x0 + i, y0 + j) = ClampPixel(p + residual[j * 8 + i]);
      }
  }
  Advance();
}

PictureModel::BlockRecord &PictureModel::RecordAt(int b, int bx, int by) {
  if (b < 4) return luma_records_[by * mbw_ * 2 + bx];
  return (b == 4 ? u_records_ : v_records_)[by * mbw_ + bx];
}

const PictureModel::BlockRecord *PictureModel::Neighbour(int b, int bx, int by) const {
  int columns = b < 4 ? mbw_ * 2 : mbw_;
  // Left or above the picture, or past the right edge, there is no neighbour. A non-intra block
  // also yields none.
  if (bx < 0 || by < 0 || bx >= columns) return nullptr;
  const BlockRecord &r = b < 4 ? luma_records_[by * columns + bx]
                               : (b == 4 ? u_records_ : v_records_)[by * columns + bx];
  return r.intra ? &r : nullptr;
}

void PictureModel::IntraBlock(int b, mpeg4_fixture::IntraBlock &block, bool ac_prediction,
                              const int *target) {
  // Block-grid coordinates: luma has two blocks per macroblock each way, chroma one.
  int bx = b < 4 ? mbx_ * 2 + (b & 1) : mbx_, by = b < 4 ? mby_ * 2 + (b >> 1) : mby_;
  int scaler = DcScaler(qp_, b >= 4);
  const BlockRecord *a = Neighbour(b, bx - 1, by), *bl = Neighbour(b, bx - 1, by - 1),
                    *c = Neighbour(b, bx, by - 1);
  // Missing neighbours count as 1024 in the gradient test.
  int fa = a ? a->dc : 1024, fb = bl ? bl->dc : 1024, fc = c ? c->dc : 1024;
  // When left and above-left differ less than above-left and above, the above block predicts.
  bool from_above = std::abs(fa - fb) < std::abs(fb - fc);
  const BlockRecord *predictor = from_above ? c : a;
  // With no predictor, 1024 is divided by the scaler with rounding: 128 for scaler 8, (1024 + 9) /
  // 18 = 57 for scaler 18.
  int predicted = predictor ? predictor->quantised : (1024 + scaler / 2) / scaler;
  if (target) block.dc_differential = *target - predicted;
  int quantised = predicted + block.dc_differential;

  int levels[64] = {};
  // AC prediction from above reads with the horizontal alternate scan, from the left with the
  // vertical one.
  const uint8_t *scan = !ac_prediction ? mpeg4::kZigzagScan
                        : from_above   ? mpeg4::kAlternateHorizontalScan
                                       : mpeg4::kAlternateVerticalScan;
  // Starts at scan position 1, because the DC comes from prediction plus the differential.
  Residual(b, block.codes, scan, 1, levels);
  if (ac_prediction && predictor) {
    for (int i = 1; i < 8; ++i) {
      if (from_above)
        levels[i] += predictor->row[i];
      else
        levels[i * 8] += predictor->column[i];
    }
  }
  BlockRecord &record = RecordAt(b, bx, by);
  record.intra = true;
  record.quantised = quantised;
  // The reconstructed DC drives the neighbours' gradient test; the quantised DC drives their
  // prediction.
  record.dc = quantised * scaler;
  for (int i = 1; i < 8; ++i) {
    record.row[i] = levels[i];
    record.column[i] = levels[i * 8];
  }
  int coefficients[64];
  for (int i = 0; i < 64; ++i) coefficients[i] = Dequantise(levels[i], qp_);
  // The DC is scaled by the DC scaler instead of going through Dequantise.
  coefficients[0] = record.dc;
  double pixels[64];
  InverseDct(coefficients, pixels);
  int x0, y0;
  Origin(b, &x0, &y0);
  Plane &cur = PlaneOf(b, true);
  for (int j = 0; j < 8; ++j)
    for (int i = 0; i < 8; ++i) cur.Ref(x0 + i, y0 + j) = ClampPixel(pixels[j * 8 + i]);
}

void PictureModel::Intra(mpeg4_fixture::IntraMacroblock &mb, const int *dc_targets) {
  intra_mb_[mby_ * mbw_ + mbx_] = 1;
  for (int b = 0; b < 6; ++b) {
    // Start-code framing has one AC-prediction flag per macroblock; the frame-header framing has
    // one per block.
    bool ac = framing_ == Framing::StartCode ? mb.ac_prediction : mb.blocks[b].ac_prediction;
    IntraBlock(b, mb.blocks[b], ac, dc_targets ? dc_targets + b : nullptr);
  }
  Advance();
}

void PictureModel::End() {
  for (int p = 0; p < 3; ++p) ref_[p] = cur_[p];
}

YuvPicture PictureModel::Picture() const {
  YuvPicture picture = YuvPicture::Blank(width_, height_);
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x) picture.y()[y * width_ + x] = ref_[0].At(x, y);
  for (int y = 0; y < height_ / 2; ++y)
    for (int x = 0; x < width_ / 2; ++x) {
      picture.u()[y * width_ / 2 + x] = ref_[1].At(x, y);
      picture.v()[y * width_ / 2 + x] = ref_[2].At(x, y);
    }
  return picture;
}

}  // namespace mpeg4_test
