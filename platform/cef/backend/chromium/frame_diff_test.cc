/*
 * Tests ComputeDirtyRects on frames that start as one colour and have rectangles painted over
 * them. Frame and Fill build the two frames, and the Table test checks the exact rectangles
 * returned with the default options. ExpectCovered then checks the looser rule that every
 * differing pixel lies in a returned rectangle, which holds even where exact output is not fixed.
 * Other tests cover one-byte changes, run edges at each position, size changes, the cap on the
 * count, and seeded random frames.
 */
#include "backend/chromium/frame_diff.h"

#include <cstring>
#include <vector>

#include "gtest/gtest.h"

namespace cef_internal {
namespace {

// The four bytes of |colour| are copied in host byte order, so the tests rely only on painted
// pixels differing from the background, not on which byte is which channel. size_t keeps
// width*height*4 from overflowing int.
BgraFrame Frame(int width, int height, uint32_t colour = 0xFFFFFFFF) {
  BgraFrame f;
  f.width = width;
  f.height = height;
  f.pixels.resize(size_t(width) * height * 4);
  for (size_t i = 0; i < f.pixels.size(); i += 4)
    std::memcpy(&f.pixels[i], &colour, 4);
  return f;
}

// No bounds check: |r| must lie inside |f|.
void Fill(BgraFrame* f, const CefRect& r, uint32_t colour) {
  for (int y = r.y; y < r.y + r.height; ++y)
    for (int x = r.x; x < r.x + r.width; ++x)
      std::memcpy(&f->pixels[(size_t(y) * f->width + x) * 4], &colour, 4);
}

// Every pixel that differs lies in one of |rects|, and every rectangle lies
// inside the frame.
void ExpectCovered(const BgraFrame& a,
                   const BgraFrame& b,
                   const std::vector<CefRect>& rects) {
  // Each rectangle must be non-empty and lie within |b|, the current frame, whose size the result
  // follows.
  for (const CefRect& r : rects) {
    EXPECT_FALSE(r.IsEmpty());
    EXPECT_GE(r.x, 0);
    EXPECT_GE(r.y, 0);
    EXPECT_LE(r.x + r.width, b.width);
    EXPECT_LE(r.y + r.height, b.height);
  }
  // Checks every pixel against every rectangle, so a large frame costs width*height*rects checks.
  // ASSERT_TRUE leaves this helper at the first uncovered pixel, so one failure is reported, not
  // thousands.
  for (int y = 0; y < b.height; ++y) {
    for (int x = 0; x < b.width; ++x) {
      size_t i = (size_t(y) * b.width + x) * 4;
      if (std::memcmp(&a.pixels[i], &b.pixels[i], 4) == 0)
        continue;
      bool inside = false;
      for (const CefRect& r : rects)
        inside = inside || r.Contains(x, y);
      ASSERT_TRUE(inside) << "changed pixel " << x << "," << y
                          << " is in no rectangle";
    }
  }
}

// Prints rectangles as "(x,y wxh) " for failure messages.
std::string Describe(const std::vector<CefRect>& rects) {
  std::string s;
  for (const CefRect& r : rects)
    s += "(" + std::to_string(r.x) + "," + std::to_string(r.y) + " " +
         std::to_string(r.width) + "x" + std::to_string(r.height) + ") ";
  return s;
}

struct Case {
  const char* what;
  int width, height;
  // Areas painted a new colour in the second frame.
  std::vector<CefRect> changes;
  std::vector<CefRect> expected;
};

// All rows use the default options (8 rectangles, join distance 32, merge waste 4096). In "two
// close regions are one", a gap of 5 pixels gives the union x 100..125 and y 100..114, so 25x14.
// In "side by side", a gap of 670 pixels keeps the regions apart. With 64-bit words holding two
// pixels, the 803-wide row ends in a lone pixel, and the caret at x 7..8 spans two words.
TEST(FrameDiffTest, Table) {
  const Case cases[] = {
      {"no change", 800, 600, {}, {}},
      {"one pixel", 800, 600, {{5, 7, 1, 1}}, {{5, 7, 1, 1}}},
      {"first pixel", 800, 600, {{0, 0, 1, 1}}, {{0, 0, 1, 1}}},
      {"last pixel", 800, 600, {{799, 599, 1, 1}}, {{799, 599, 1, 1}}},
      {"caret", 800, 600, {{101, 50, 2, 18}}, {{101, 50, 2, 18}}},
      {"caret across a word boundary",
       800,
       600,
       {{7, 3, 2, 9}},
       {{7, 3, 2, 9}}},
      {"tail pixel of an odd width",
       803,
       20,
       {{802, 19, 1, 1}},
       {{802, 19, 1, 1}}},
      {"two far regions",
       800,
       600,
       {{10, 10, 4, 4}, {500, 300, 8, 8}},
       {{10, 10, 4, 4}, {500, 300, 8, 8}}},
      {"two regions side by side in the same rows",
       800,
       600,
       {{10, 100, 20, 10}, {700, 100, 20, 10}},
       {{10, 100, 20, 10}, {700, 100, 20, 10}}},
      {"two close regions are one",
       800,
       600,
       {{100, 100, 10, 10}, {115, 104, 10, 10}},
       {{100, 100, 25, 14}}},
      {"a line of text",
       800,
       600,
       {{40, 200, 6, 12}, {50, 202, 7, 10}, {61, 200, 5, 12}, {70, 201, 8, 11}},
       {{40, 200, 38, 12}}},
      {"full change", 800, 600, {{0, 0, 800, 600}}, {{0, 0, 800, 600}}},
      {"full change of an odd size", 37, 5, {{0, 0, 37, 5}}, {{0, 0, 37, 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The background is white and every change is 0xFF102030, so each painted pixel differs.
    BgraFrame a = Frame(c.width, c.height);
    BgraFrame b = a;
    for (const CefRect& r : c.changes)
      Fill(&b, r, 0xFF102030);
    std::vector<CefRect> rects = ComputeDirtyRects(a, b);
    EXPECT_EQ(c.expected, rects) << Describe(rects);
    ExpectCovered(a, b, rects);
  }
}

// Flips the low bit of one byte of pixel (21,33), one byte at a time. Each of the four bytes must
// count as a change on its own.
TEST(FrameDiffTest, OneChannelOfOnePixel) {
  BgraFrame a = Frame(64, 64);
  for (int channel = 0; channel < 4; ++channel) {
    SCOPED_TRACE(channel);
    BgraFrame b = a;
    b.pixels[(size_t(33) * 64 + 21) * 4 + channel] ^= 1;
    EXPECT_EQ(std::vector<CefRect>{CefRect(21, 33, 1, 1)},
              ComputeDirtyRects(a, b));
  }
}

// A changed run of pixels in a row is found to the exact pixel wherever
// it starts and ends within the row's first blocks of pixels (the compare
// steps through a row several pixels at a time).
TEST(FrameDiffTest, RunsAreExactAtEveryPositionInABlock) {
  // Covers all 300 runs with first <= last < 24 in the middle row of a 40x3 frame. The rows above
  // and below stay equal, so the result must be that run alone.
  const BgraFrame a = Frame(40, 3);
  for (int first = 0; first < 24; ++first) {
    for (int last = first; last < 24; ++last) {
      BgraFrame b = a;
      Fill(&b, CefRect(first, 1, last - first + 1, 1), 0xFF000000);
      EXPECT_EQ(std::vector<CefRect>{CefRect(first, 1, last - first + 1, 1)},
                ComputeDirtyRects(a, b))
          << "run " << first << ".." << last;
    }
  }
}

// Any size mismatch, including an equal pixel count in another shape, gives the whole current
// frame. An empty current frame gives nothing.
TEST(FrameDiffTest, SizeChangeIsTheWholeView) {
  BgraFrame small = Frame(800, 600);
  BgraFrame large = Frame(1024, 768);
  EXPECT_EQ(std::vector<CefRect>{CefRect(0, 0, 1024, 768)},
            ComputeDirtyRects(small, large));
  EXPECT_EQ(std::vector<CefRect>{CefRect(0, 0, 800, 600)},
            ComputeDirtyRects(large, small));
  // Same pixel count, other shape.
  EXPECT_EQ(std::vector<CefRect>{CefRect(0, 0, 600, 800)},
            ComputeDirtyRects(small, Frame(600, 800)));
  // No previous frame.
  EXPECT_EQ(std::vector<CefRect>{CefRect(0, 0, 800, 600)},
            ComputeDirtyRects(BgraFrame(), small));
  // Nothing to paint.
  EXPECT_TRUE(ComputeDirtyRects(small, BgraFrame()).empty());
}

// Twelve 3x3 dots at x 50, 250, 450, 650 and y 20, 270, 520.
TEST(FrameDiffTest, CountIsCappedByMergingTheClosest) {
  BgraFrame a = Frame(800, 600);
  BgraFrame b = a;
  // Three rows of four dots, far apart; the rows are 250 pixels apart, the
  // dots in a row 200 apart.
  std::vector<CefRect> dots;
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 4; ++col)
      dots.emplace_back(50 + col * 200, 20 + row * 250, 3, 3);
  for (const CefRect& d : dots)
    Fill(&b, d, 0xFF000000);

  // By default dots in one row share a strip: a 603x3 upload wastes less
  // than a separate upload per dot costs.
  EXPECT_EQ((std::vector<CefRect>{
                {50, 20, 603, 3}, {50, 270, 603, 3}, {50, 520, 603, 3}}),
            ComputeDirtyRects(a, b));

  // Without that allowance only the cap merges.
  DirtyRectOptions options;
  // A waste allowance of 0 and a cap of 100 leave all 12 dots apart, in row-major order. The
  // 197-pixel gaps exceed the join distance of 32.
  options.merge_waste = 0;
  options.max_rects = 100;
  EXPECT_EQ(dots, ComputeDirtyRects(a, b, options));

  // A cap of 8 forces four merges.
  options.max_rects = 8;
  std::vector<CefRect> rects = ComputeDirtyRects(a, b, options);
  EXPECT_EQ(8u, rects.size()) << Describe(rects);
  ExpectCovered(a, b, rects);
  // The closest dots (same row) merge first: no rectangle spans two rows.
  for (const CefRect& r : rects)
    EXPECT_LT(r.height, 100) << Describe(rects);

  // A cap of 3 gives one strip per row. Each strip spans x 50..653, so it is 603 wide.
  options.max_rects = 3;
  rects = ComputeDirtyRects(a, b, options);
  EXPECT_EQ((std::vector<CefRect>{
                {50, 20, 603, 3}, {50, 270, 603, 3}, {50, 520, 603, 3}}),
            rects)
      << Describe(rects);

  // A cap of 1 gives the bounding box: x 50..653 by y 20..523, which is 603x503.
  options.max_rects = 1;
  EXPECT_EQ(std::vector<CefRect>{CefRect(50, 20, 603, 503)},
            ComputeDirtyRects(a, b, options));
}

// Dots every 89 pixels across (12 columns) and every 97 down (11 rows) make 132 changes. The gaps
// are wider than the join distance, so only the cap of 8 can merge them.
TEST(FrameDiffTest, ChangesAllOverStayCovered) {
  // More separate changes than the diff keeps apart.
  BgraFrame a = Frame(1000, 1000);
  BgraFrame b = a;
  for (int y = 0; y < 1000; y += 97)
    for (int x = 0; x < 1000; x += 89)
      Fill(&b, CefRect(x, y, 1, 1), 0xFF0000FF);
  std::vector<CefRect> rects = ComputeDirtyRects(a, b);
  EXPECT_LE(rects.size(), 8u);
  EXPECT_FALSE(rects.empty());
  ExpectCovered(a, b, rects);
}

// A fixed seed makes every run the same. next(n) takes the bits above the low 8 of a linear
// congruential step, mapped into 0..n-1.
TEST(FrameDiffTest, RandomChangesStayCoveredAndCapped) {
  uint32_t seed = 12345;
  auto next = [&seed](int n) {
    seed = seed * 1103515245 + 12345;
    return int((seed >> 8) % uint32_t(n));
  };
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    // Widths fall in 50..349 and heights in 20..219.
    const int w = 50 + next(300), h = 20 + next(200);
    BgraFrame a = Frame(w, h);
    BgraFrame b = a;
    const int changes = next(30);
    for (int i = 0; i < changes; ++i) {
      int x = next(w), y = next(h);
      // Capping the sizes by w - x and h - y keeps every painted rectangle inside the frame, as
      // Fill requires.
      int cw = 1 + next(std::min(40, w - x)),
          ch = 1 + next(std::min(40, h - y));
      Fill(&b, CefRect(x, y, cw, ch), 0xFF000000u | uint32_t(next(1 << 24)));
    }
    DirtyRectOptions options;
    // The cap varies from 1 to 10 across rounds.
    options.max_rects = 1 + next(10);
    std::vector<CefRect> rects = ComputeDirtyRects(a, b, options);
    EXPECT_LE(rects.size(), size_t(options.max_rects));
    EXPECT_EQ(changes == 0, rects.empty());
    ExpectCovered(a, b, rects);
  }
}

}  // namespace
}  // namespace cef_internal
