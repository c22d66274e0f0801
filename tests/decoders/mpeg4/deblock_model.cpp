// A line-by-line model of the deblocking rules, written for reading rather
// than speed, to check the vectorised filter on many pictures.
#include "tests/decoders/mpeg4/deblock_model.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace mpeg4_test {
namespace {

// v0..v9 of one line across an edge, `step` apart; v4 | v5 is the edge.
struct Line {
  // With step 1 the line runs along a row; with the plane pitch it runs down a column.
  uint8_t *v;  // v0
  ptrdiff_t step;
  int operator[](int i) const { return v[i * step]; }
  void Set(int i, int value) { v[i * step] = static_cast<uint8_t>(value); }
};

// Number of the pairs (v1, v2) .. (v7, v8) that differ by at most 1.
int FlatPairs(const Line &line) {
  int count = 0;
  // Seven pairs are checked, so one line contributes 0 to 7.
  for (int i = 1; i < 8; ++i) count += std::abs(line[i] - line[i + 1]) <= 1;
  return count;
}

// Positions before v1 read p0 and after v8 read p9; all taps come from the copy in p, so values
// already written never feed later sums. The weights sum to 16, and the 8 rounds. Step 100|110
// with p0 = 100, p9 = 110: v1 = (100 * 15 + 110 + 8) >> 4 = 101.
void DcOffsetFilter(Line line, int p0, int p9) {
  int p[18];
  for (int m = 0; m < 18; ++m) {
    int k = m - 4;  // p(k) for k = -4..13
    p[m] = k < 1 ? p0 : k > 8 ? p9 : line[k];
  }
  for (int n = 1; n <= 8; ++n) {
    const int *c = p + n + 4;
    int sum = c[-4] + c[-3] + 2 * c[-2] + 2 * c[-1] + 4 * c[0] + 2 * c[1] + 2 * c[2] + c[3] +
              c[4] + 8;
    line.Set(n, sum >> 4);
  }
}

void DefaultFilter(Line line, int qp) {
  // Division truncates toward zero, so edge differences of -1, 0 and 1 leave the line unchanged.
  int A = (line[4] - line[5]) / 2;
  if (A == 0) return;
  int a30 = 2 * (line[3] - line[6]) - 5 * (line[4] - line[5]);
  // The filter acts only when a30 is of opposite sign to A and |a30| is under 8 x qp.
  if (!((a30 < 0 && A > 0) || (a30 > 0 && A < 0)) || std::abs(a30) >= 8 * qp) return;
  int a31 = 2 * (line[1] - line[4]) - 5 * (line[2] - line[3]);
  int a32 = 2 * (line[5] - line[8]) - 5 * (line[6] - line[7]);
  // Row 10,30,10,30,50 | 80,60,80,60,80 at qp 20: A = -15, a30 = 90, a31 = 60, a32 = 140, excess =
  // 30, d = (150 + 32) >> 6 = 2, so v4 becomes 52 and v5 becomes 78.
  int excess = std::abs(a30) - std::min(std::abs(a31), std::abs(a32));
  int d = (5 * std::max(0, excess) + 32) >> 6;
  d = std::min(d, std::abs(A));
  if (A > 0) {
    line.Set(4, line[4] - d);
    line.Set(5, line[5] + d);
  } else {
    line.Set(4, line[4] + d);
    line.Set(5, line[5] - d);
  }
}

// Vertical edges of `rows` rows (4) starting at `row`, strict comparisons.
void FilterVerticalEdges(uint8_t *row, ptrdiff_t pitch, int width, int rows, int qp) {
  // An edge at x reads columns x-5 to x+4; edges stop at width-8.
  for (int x = 8; x <= width - 8; x += 8) {
    Line lines[4];
    int count = 0;
    for (int r = 0; r < rows; ++r) {
      lines[r] = Line{row + r * pitch + x - 5, 1};
      count += FlatPairs(lines[r]);
    }
    // The threshold stays 16 even when fewer than 4 rows remain at the bottom of a plane.
    if (count >= 16) {
      // Only the first row's v1 to v8 spread decides whether the whole group is skipped.
      if (std::abs(lines[0][1] - lines[0][8]) >= 2 * qp) continue;
      for (int r = 0; r < rows; ++r) {
        Line &l = lines[r];
        int p0 = std::abs(l[1] - l[0]) < qp ? l[0] : l[1];
        int p9 = std::abs(l[8] - l[9]) < qp ? l[9] : l[8];
        DcOffsetFilter(l, p0, p9);
      }
    } else {
      for (int r = 0; r < rows; ++r) DefaultFilter(lines[r], qp);
    }
  }
}

// Horizontal edges of one plane, strips of 8 columns, inclusive comparisons.
void FilterHorizontalEdges(uint8_t *plane, ptrdiff_t pitch, int width, int height, int qp) {
  for (int y = 8; y <= height - 8; y += 8) {
    for (int x = 0; x + 8 <= width; x += 8) {
      Line lines[8];
      int count = 0;
      bool close = true;
      for (int c = 0; c < 8; ++c) {
        lines[c] = Line{plane + (y - 5) * pitch + x + c, pitch};
        count += FlatPairs(lines[c]);
        close = close && std::abs(lines[c][1] - lines[c][8]) <= 2 * qp;
      }
      // Up to 56 flat pairs are possible over the 8 columns; the strip is skipped entirely if any
      // column's v1 to v8 spread exceeds 2 x qp.
      if (count > 32) {
        if (!close) continue;
        for (Line &l : lines) {
          int p0 = std::abs(l[0] - l[1]) <= qp ? l[0] : l[1];
          int p9 = std::abs(l[9] - l[8]) <= qp ? l[9] : l[8];
          DcOffsetFilter(l, p0, p9);
        }
      } else {
        for (Line &l : lines) DefaultFilter(l, qp);
      }
    }
  }
}

void DeblockPlane(const uint8_t *in, uint8_t *out, ptrdiff_t pitch, int width, int height,
                  int qp) {
  // Each group of rows is copied into out and filtered there, so the horizontal pass afterwards
  // sees the vertically filtered output.
  for (int y = 0; y < height; y += 4) {
    int rows = height - y < 4 ? height - y : 4;
    for (int r = 0; r < rows; ++r)
      std::memcpy(out + (y + r) * pitch, in + (y + r) * pitch, width);
    if (width > 8) FilterVerticalEdges(out + y * pitch, pitch, width, rows, qp);
  }
  FilterHorizontalEdges(out, pitch, width, height, qp);
}

}  // namespace

void DeblockModel(RawPicture &picture, int qp) {
  // The copy keeps the unfiltered source, since every plane is then rewritten in place.
  RawPicture in = picture;
  DeblockPlane(&in.Y(0, 0), &picture.Y(0, 0), picture.S, picture.W, picture.H, qp);
  // Chroma planes are half the size in each direction but share the luma pitch S.
  DeblockPlane(&in.U(0, 0), &picture.U(0, 0), picture.S, picture.W / 2, picture.H / 2, qp);
  DeblockPlane(&in.V(0, 0), &picture.V(0, 0), picture.S, picture.W / 2, picture.H / 2, qp);
}

}  // namespace mpeg4_test
