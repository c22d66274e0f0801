// An independent, straightforward model of what a picture of hand-chosen
// macroblocks decodes to: block-grid intra prediction in the quantised
// domain, a floating-point inverse transform, motion compensation with
// clamped coordinates. Tests describe each macroblock once and hand it to
// both the fixture writer and the model.
#pragma once

#include <vector>

#include "tools/fixtures/mpeg4/libav_streams.h"
#include "tools/fixtures/mpeg4/mpeg4_fixture_encoder.h"

namespace mpeg4_test {

using mpeg4_fixture::Framing;
using mpeg4_fixture::YuvPicture;

class PictureModel {
 public:
  // `clamp_vectors`: out-of-range frame-header vectors are clamped (SSE
  // build) instead of zeroed.
  PictureModel(int width, int height, Framing framing, bool clamp_vectors = false);

  static int DcScaler(int qp, bool chroma);

  void Begin(bool predicted, int qp);
  void Skip();
  // With `dc_targets`, the blocks' DC differentials are chosen (written into
  // mb) so that their quantised DC values become the targets.
  void Intra(mpeg4_fixture::IntraMacroblock &mb, const int *dc_targets = nullptr);
  // The vector the next macroblock's differences (dx, dy) lead to.
  void NextVector(int dx, int dy, int *x, int *y) const;
  // The differences that make the next macroblock's vector (x, y).
  void DifferencesFor(int x, int y, int *dx, int *dy) const;
  void Inter(const mpeg4_fixture::InterMacroblock &mb);
  void End();

  // The last finished picture at the open size.
  YuvPicture Picture() const;

 private:
  struct BlockRecord {
    bool intra = false;
    int dc = 0;          // reconstructed DC
    int quantised = 0;   // quantised DC
    int row[8] = {}, column[8] = {};  // quantised first row / first column
  };
  struct Plane {
    int width = 0, height = 0;
    std::vector<int> pixels;
    int At(int x, int y) const;
    int &Ref(int x, int y) { return pixels[y * width + x]; }
  };

  int Predictor(int component) const;
  int Combine(int predictor, int difference) const;
  void Advance();
  void IntraBlock(int b, mpeg4_fixture::IntraBlock &block, bool ac_prediction, const int *target);
  void Residual(int b, const mpeg4_fixture::BlockCodes &codes, const uint8_t *scan, int first,
                int coefficients[64]) const;
  BlockRecord &RecordAt(int b, int bx, int by);
  const BlockRecord *Neighbour(int b, int bx, int by) const;
  Plane &PlaneOf(int b, bool current);
  void Origin(int b, int *x, int *y) const;  // block origin within its plane

  int width_, height_, W_, H_, mbw_, mbh_;
  Framing framing_;
  bool clamp_;
  bool predicted_ = false;
  int qp_ = 1;
  int mbx_ = 0, mby_ = 0;
  std::vector<int> vx_, vy_;        // per macroblock: vector of this picture
  std::vector<char> intra_mb_;      // per macroblock of this picture
  std::vector<BlockRecord> luma_records_, u_records_, v_records_;
  Plane ref_[3], cur_[3];
};

}  // namespace mpeg4_test
