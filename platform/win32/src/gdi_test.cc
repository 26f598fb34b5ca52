// GoogleTest first: Xlib's None macro would rename one of its internals.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cmath>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "windows.h"
#include "win32/pump_until.h"
#include "x11_internal.h"

namespace {

// ---------------------------------------------------------------------------
// Regions.

HRGN RegionOf(const std::vector<RECT>& rects) {
  // Starts from an empty region and ORs each rectangle in, deleting each temporary piece at once.
  // An empty list therefore yields an empty region. The caller owns the returned handle and must
  // DeleteObject it.
  HRGN region = CreateRectRgn(0, 0, 0, 0);
  for (const RECT& rect : rects) {
    HRGN piece = CreateRectRgnIndirect(&rect);
    CombineRgn(region, region, piece, RGN_OR);
    DeleteObject(piece);
  }
  return region;
}

// Formats a rectangle as {left,top,right,bottom} so failure messages show the box that was
// actually returned.
std::string Describe(const RECT& r) {
  return "{" + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
         std::to_string(r.right) + "," + std::to_string(r.bottom) + "}";
}

// One row of the combination table. The a and b lists are each ORed into a source region, and mode
// is the CombineRgn mode. type is the complexity that both CombineRgn and GetRgnBox must return,
// and box is the expected bounding box. inside and outside are points probed with PtInRegion,
// where right and bottom edges are exclusive.
struct RegionCase {
  const char* name;
  std::vector<RECT> a;
  std::vector<RECT> b;
  int mode;
  int type;
  RECT box;
  std::vector<POINT> inside;
  std::vector<POINT> outside;
  // Disjoint pieces that make up the expected result.
  std::vector<RECT> pieces;
};

TEST(GdiRegionTest, CombinationsTable) {
  // A 20x20 square with a 5x5 hole at x 5..10, y 5..10, split into a top band, two side pieces and
  // a bottom band. The diff, xor and refill cases share it.
  const RECT kHoleFrame[] = {
      {0, 0, 20, 5}, {0, 5, 5, 10}, {10, 5, 20, 10}, {0, 10, 20, 20}};
  // Worked example, "overlapping or": the union of 0..10 and 5..15 falls into three y bands (x
  // 0..10 for y 0..5, x 0..15 for y 5..10, x 5..15 for y 10..15), so the result is COMPLEXREGION.
  // (10,0) lies outside because right edges are exclusive.
  const std::vector<RegionCase> cases = {
      {"overlapping or",
       {{0, 0, 10, 10}},
       {{5, 5, 15, 15}},
       RGN_OR,
       COMPLEXREGION,
       {0, 0, 15, 15},
       {{0, 0}, {9, 9}, {14, 14}, {12, 6}, {9, 4}},
       {{12, 2}, {2, 12}, {15, 15}, {10, 0}, {14, 15}, {-1, 0}},
       {{0, 0, 10, 5}, {0, 5, 15, 10}, {5, 10, 15, 15}}},
      {"overlapping and",
       {{0, 0, 10, 10}},
       {{5, 5, 15, 15}},
       RGN_AND,
       SIMPLEREGION,
       {5, 5, 10, 10},
       {{5, 5}, {9, 9}},
       {{4, 5}, {10, 9}, {9, 10}, {0, 0}, {14, 14}},
       {{5, 5, 10, 10}}},
      {"overlapping diff",
       {{0, 0, 10, 10}},
       {{5, 5, 15, 15}},
       RGN_DIFF,
       COMPLEXREGION,
       {0, 0, 10, 10},
       {{0, 0}, {9, 4}, {4, 9}},
       {{5, 5}, {9, 9}, {10, 0}, {12, 12}},
       {{0, 0, 10, 5}, {0, 5, 5, 10}}},
      {"overlapping xor",
       {{0, 0, 10, 10}},
       {{5, 5, 15, 15}},
       RGN_XOR,
       COMPLEXREGION,
       {0, 0, 15, 15},
       {{0, 0}, {14, 14}, {9, 4}, {12, 7}, {4, 9}},
       {{5, 5}, {9, 9}, {12, 2}, {2, 12}},
       {{0, 0, 10, 5}, {0, 5, 5, 10}, {10, 5, 15, 10}, {5, 10, 15, 15}}},
      {"touching side by side or",
       {{0, 0, 10, 10}},
       {{10, 0, 20, 10}},
       RGN_OR,
       SIMPLEREGION,
       {0, 0, 20, 10},
       {{9, 5}, {10, 5}, {19, 9}},
       {{20, 5}, {5, 10}, {-1, 5}},
       {{0, 0, 20, 10}}},
      {"touching stacked or",
       {{0, 0, 10, 10}},
       {{0, 10, 10, 20}},
       RGN_OR,
       SIMPLEREGION,
       {0, 0, 10, 20},
       {{5, 9}, {5, 10}, {9, 19}},
       {{5, 20}, {10, 5}},
       {{0, 0, 10, 20}}},
      {"touching and",
       {{0, 0, 10, 10}},
       {{10, 0, 20, 10}},
       RGN_AND,
       NULLREGION,
       {0, 0, 0, 0},
       {},
       {{9, 5}, {10, 5}, {0, 0}},
       {}},
      {"touching corner or",
       {{0, 0, 10, 10}},
       {{10, 10, 20, 20}},
       RGN_OR,
       COMPLEXREGION,
       {0, 0, 20, 20},
       {{9, 9}, {10, 10}},
       {{10, 9}, {9, 10}},
       {{0, 0, 10, 10}, {10, 10, 20, 20}}},
      {"contained or",
       {{0, 0, 20, 20}},
       {{5, 5, 10, 10}},
       RGN_OR,
       SIMPLEREGION,
       {0, 0, 20, 20},
       {{0, 0}, {7, 7}, {19, 19}},
       {{20, 0}, {0, 20}},
       {{0, 0, 20, 20}}},
      {"contained and",
       {{0, 0, 20, 20}},
       {{5, 5, 10, 10}},
       RGN_AND,
       SIMPLEREGION,
       {5, 5, 10, 10},
       {{5, 5}, {9, 9}},
       {{4, 4}, {10, 10}},
       {{5, 5, 10, 10}}},
      {"contained diff makes a hole",
       {{0, 0, 20, 20}},
       {{5, 5, 10, 10}},
       RGN_DIFF,
       COMPLEXREGION,
       {0, 0, 20, 20},
       {{0, 0}, {4, 7}, {10, 7}, {19, 19}, {7, 4}, {7, 10}},
       {{5, 5}, {9, 9}, {7, 7}, {20, 20}, {20, 0}},
       {std::begin(kHoleFrame), std::end(kHoleFrame)}},
      {"contained xor makes a hole",
       {{5, 5, 10, 10}},
       {{0, 0, 20, 20}},
       RGN_XOR,
       COMPLEXREGION,
       {0, 0, 20, 20},
       {{0, 0}, {10, 7}, {7, 10}},
       {{5, 5}, {9, 9}},
       {std::begin(kHoleFrame), std::end(kHoleFrame)}},
      {"inner minus outer is empty",
       {{5, 5, 10, 10}},
       {{0, 0, 20, 20}},
       RGN_DIFF,
       NULLREGION,
       {0, 0, 0, 0},
       {},
       {{5, 5}, {7, 7}},
       {}},
      {"hole filled again",
       {std::begin(kHoleFrame), std::end(kHoleFrame)},
       {{5, 5, 10, 10}},
       RGN_OR,
       SIMPLEREGION,
       {0, 0, 20, 20},
       {{7, 7}, {0, 0}, {19, 19}},
       {{20, 20}},
       {{0, 0, 20, 20}}},
      {"disjoint or",
       {{0, 0, 5, 5}},
       {{10, 10, 15, 15}},
       RGN_OR,
       COMPLEXREGION,
       {0, 0, 15, 15},
       {{0, 0}, {4, 4}, {10, 10}, {14, 14}},
       {{7, 7}, {12, 2}, {2, 12}, {5, 5}},
       {{0, 0, 5, 5}, {10, 10, 15, 15}}},
      {"disjoint and",
       {{0, 0, 5, 5}},
       {{10, 10, 15, 15}},
       RGN_AND,
       NULLREGION,
       {0, 0, 0, 0},
       {},
       {{0, 0}, {10, 10}},
       {}},
      {"disjoint xor",
       {{0, 0, 5, 5}},
       {{10, 0, 15, 5}},
       RGN_XOR,
       COMPLEXREGION,
       {0, 0, 15, 5},
       {{0, 0}, {14, 4}},
       {{7, 2}, {5, 0}},
       {{0, 0, 5, 5}, {10, 0, 15, 5}}},
      {"diff splits a band",
       {{0, 0, 30, 10}},
       {{10, -5, 20, 15}},
       RGN_DIFF,
       COMPLEXREGION,
       {0, 0, 30, 10},
       {{9, 5}, {20, 5}, {0, 0}, {29, 9}},
       {{10, 5}, {19, 5}, {15, -1}, {15, 10}},
       {{0, 0, 10, 10}, {20, 0, 30, 10}}},
      {"complex and",
       {{0, 0, 10, 10}, {20, 0, 30, 10}},
       {{5, 5, 25, 15}},
       RGN_AND,
       COMPLEXREGION,
       {5, 5, 25, 10},
       {{5, 5}, {9, 9}, {20, 5}, {24, 9}},
       {{15, 7}, {5, 4}, {25, 5}, {10, 5}},
       {{5, 5, 10, 10}, {20, 5, 25, 10}}},
      {"negative coordinates",
       {{-20, -20, -10, -10}},
       {{-15, -15, 0, 0}},
       RGN_AND,
       SIMPLEREGION,
       {-15, -15, -10, -10},
       {{-15, -15}, {-11, -11}},
       {{-16, -15}, {-10, -10}},
       {{-15, -15, -10, -10}}},
      {"copy",
       {{0, 0, 10, 10}, {20, 20, 30, 30}},
       {},
       RGN_COPY,
       COMPLEXREGION,
       {0, 0, 30, 30},
       {{0, 0}, {29, 29}},
       {{15, 15}},
       {{0, 0, 10, 10}, {20, 20, 30, 30}}},
  };

  for (const RegionCase& c : cases) {
    // Tags every failure in this iteration with the case name.
    SCOPED_TRACE(c.name);
    HRGN a = RegionOf(c.a);
    // RGN_COPY takes no second source, so b is null for it, and the deletion at the end is
    // guarded.
    HRGN b = c.mode == RGN_COPY ? nullptr : RegionOf(c.b);
    // The destination starts empty; CombineRgn replaces its contents.
    HRGN result = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(c.type, CombineRgn(result, a, b, c.mode));
    // Preset to -1s, which match no box in the table, so a GetRgnBox that leaves the box untouched
    // cannot pass.
    RECT box{-1, -1, -1, -1};
    EXPECT_EQ(c.type, GetRgnBox(result, &box));
    EXPECT_TRUE(EqualRect(&box, &c.box)) << Describe(box);
    for (const POINT& p : c.inside)
      EXPECT_TRUE(PtInRegion(result, p.x, p.y)) << p.x << "," << p.y;
    for (const POINT& p : c.outside)
      EXPECT_FALSE(PtInRegion(result, p.x, p.y)) << p.x << "," << p.y;
    // Equality against the union of the listed pieces checks the whole shape, not just the probed
    // points.
    HRGN expected = RegionOf(c.pieces);
    EXPECT_TRUE(EqualRgn(result, expected));
    DeleteObject(expected);
    DeleteObject(result);
    DeleteObject(a);
    if (b)
      DeleteObject(b);
  }
}

// Random combinations on a small grid against a bitmap worked out point by
// point: containment must match everywhere, and a region rebuilt from the
// bitmap's pixels, in any order, must be equal (the stored form is unique).
TEST(GdiRegionTest, RandomCombinationsMatchBitmap) {
  // A 12x12 grid. Coordinates run 0..12 inclusive, so rectangles can reach the far edge and can
  // also be empty or have swapped corners.
  constexpr int kSize = 12;
  using Bitmap = std::vector<bool>;
  // The fixed seed makes every round reproducible; SCOPED_TRACE below reports which round failed.
  std::mt19937 random(1234);
  // random() % 13 yields 0..12.
  auto coordinate = [&] { return static_cast<int>(random() % (kSize + 1)); };
  // Builds a region and a pixel bitmap side by side from the same random rectangles, so the bitmap
  // is the reference answer for the region.
  auto random_region = [&](Bitmap* bits) {
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    bits->assign(kSize * kSize, false);
    // Each region is made of 1 to 4 rectangles.
    const int count = 1 + random() % 4;
    for (int i = 0; i < count; ++i) {
      RECT r{coordinate(), coordinate(), coordinate(), coordinate()};
      HRGN piece = CreateRectRgnIndirect(&r);
      // The corners are put in order the way region creation orders them. A zero-width or
      // zero-height rectangle then sets no pixels, just as it adds nothing to the region.
      const RECT n{std::min(r.left, r.right), std::min(r.top, r.bottom),
                   std::max(r.left, r.right), std::max(r.top, r.bottom)};
      // Two pieces in three are added and the rest subtracted. Because pieces apply in order, a
      // later piece overwrites earlier pixels in both the bitmap and the region.
      const bool add = random() % 3 != 0;
      CombineRgn(region, region, piece, add ? RGN_OR : RGN_DIFF);
      DeleteObject(piece);
      for (int y = n.top; y < n.bottom; ++y) {
        for (int x = n.left; x < n.right; ++x)
          (*bits)[y * kSize + x] = add;
      }
    }
    return region;
  };
  // Modes cycle with the round number, so each of the four runs 75 times.
  const int modes[] = {RGN_AND, RGN_OR, RGN_XOR, RGN_DIFF};
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    Bitmap bits_a;
    Bitmap bits_b;
    HRGN a = random_region(&bits_a);
    HRGN b = random_region(&bits_b);
    const int mode = modes[round % 4];
    HRGN result = CreateRectRgn(0, 0, 0, 0);
    // The returned complexity is checked later against the bitmap.
    const int type = CombineRgn(result, a, b, mode);

    Bitmap expected(kSize * kSize);
    std::vector<RECT> pixels;
    // Starts inverted (left/top at kSize, right/bottom at 0) so the first set pixel defines it. If
    // no pixel is set, it stays inverted and is never compared.
    RECT box{kSize, kSize, 0, 0};
    for (int y = 0; y < kSize; ++y) {
      for (int x = 0; x < kSize; ++x) {
        const bool in_a = bits_a[y * kSize + x];
        const bool in_b = bits_b[y * kSize + x];
        // Applies the combination mode to the single pixel, mirroring what CombineRgn must do to
        // the whole area.
        bool in = false;
        switch (mode) {
          case RGN_AND:
            in = in_a && in_b;
            break;
          case RGN_OR:
            in = in_a || in_b;
            break;
          case RGN_XOR:
            in = in_a != in_b;
            break;
          case RGN_DIFF:
            in = in_a && !in_b;
            break;
        }
        if (in) {
          // Each set pixel becomes a 1x1 rectangle for the rebuild below.
          pixels.push_back({x, y, x + 1, y + 1});
          // Grows the box to cover the pixel. For example, pixels (3,2) and (5,7) give {3,2,6,8}.
          box = {std::min<LONG>(box.left, x), std::min<LONG>(box.top, y),
                 std::max<LONG>(box.right, x + 1),
                 std::max<LONG>(box.bottom, y + 1)};
        }
        // ASSERT ends the whole test at the first mismatched pixel, rather than reporting every
        // pixel of every round.
        ASSERT_EQ(in, PtInRegion(result, x, y) != FALSE) << x << "," << y;
      }
    }
    RECT got;
    GetRgnBox(result, &got);
    // An empty result must report NULLREGION and an empty box. Otherwise the box must be the tight
    // bounds of the set pixels.
    if (pixels.empty()) {
      EXPECT_EQ(NULLREGION, type);
      EXPECT_TRUE(IsRectEmpty(&got));
    } else {
      EXPECT_NE(NULLREGION, type);
      EXPECT_TRUE(EqualRect(&got, &box))
          << Describe(got) << " " << Describe(box);
    }
    // Shuffling varies the order of the ORs. EqualRgn then holds only if CombineRgn produced the
    // same stored form that any union order reaches.
    std::shuffle(pixels.begin(), pixels.end(), random);
    HRGN rebuilt = RegionOf(pixels);
    EXPECT_TRUE(EqualRgn(result, rebuilt));
    // A rectangle's pixels always join up into one rectangle again.
    if (type == SIMPLEREGION) {
      // SIMPLEREGION means a single rectangle, so the result must equal its bounding box.
      HRGN box_region = CreateRectRgnIndirect(&box);
      EXPECT_TRUE(EqualRgn(result, box_region));
      DeleteObject(box_region);
    }
    DeleteObject(rebuilt);
    DeleteObject(result);
    DeleteObject(a);
    DeleteObject(b);
  }
}

TEST(GdiRegionTest, RectanglesOffsetsAndAliasing) {
  // Swapped corners are put in order; a rectangle without area is empty.
  HRGN swapped = CreateRectRgn(10, 20, 0, 5);
  RECT box;
  // CreateRectRgn(10, 20, 0, 5) is stored as {0,5,10,20}.
  EXPECT_EQ(SIMPLEREGION, GetRgnBox(swapped, &box));
  const RECT ordered{0, 5, 10, 20};
  EXPECT_TRUE(EqualRect(&box, &ordered)) << Describe(box);
  // Zero width: the region is empty and reports NULLREGION and an empty box.
  HRGN flat = CreateRectRgn(5, 5, 5, 50);
  EXPECT_EQ(NULLREGION, GetRgnBox(flat, &box));
  EXPECT_TRUE(IsRectEmpty(&box));
  EXPECT_FALSE(PtInRegion(flat, 5, 5));

  // SetRectRgn reuses the handle, turning the empty region into x 100..110, y 100..120. (110,119)
  // falls outside because the right edge is exclusive.
  ASSERT_TRUE(SetRectRgn(flat, 100, 100, 110, 120));
  EXPECT_TRUE(PtInRegion(flat, 109, 119));
  EXPECT_FALSE(PtInRegion(flat, 110, 119));

  // Offsetting moves every band and span.
  HRGN frame = RegionOf(
      {{0, 0, 20, 5}, {0, 5, 5, 10}, {10, 5, 20, 10}, {0, 10, 20, 20}});
  // OffsetRgn returns the region's complexity. The box {0,0,20,20} shifted by (-3,7) becomes
  // {-3,7,17,27}.
  EXPECT_EQ(COMPLEXREGION, OffsetRgn(frame, -3, 7));
  EXPECT_EQ(COMPLEXREGION, GetRgnBox(frame, &box));
  const RECT moved{-3, 7, 17, 27};
  EXPECT_TRUE(EqualRect(&box, &moved)) << Describe(box);
  // The hole is now x 2..7, y 12..17.
  EXPECT_FALSE(PtInRegion(frame, 2, 12));
  EXPECT_FALSE(PtInRegion(frame, 6, 16));
  // These points sit just past each side of the moved hole: left column (x 1), first column to the
  // right (x 7), first row below (y 17), and the moved top-left corner.
  EXPECT_TRUE(PtInRegion(frame, 1, 14));
  EXPECT_TRUE(PtInRegion(frame, 7, 14));
  EXPECT_TRUE(PtInRegion(frame, 4, 17));
  EXPECT_TRUE(PtInRegion(frame, -3, 7));

  // The destination may be either source.
  HRGN a = CreateRectRgn(0, 0, 10, 10);
  HRGN b = CreateRectRgn(5, 0, 15, 10);
  // OR of x 0..10 and 5..15 written back into a gives one rectangle, x 0..15.
  EXPECT_EQ(SIMPLEREGION, CombineRgn(a, a, b, RGN_OR));
  EXPECT_TRUE(PtInRegion(a, 14, 0));
  // With a now x 0..15, a minus b (x 5..15) leaves x 0..5 in b, so (4,0) is inside and (5,0) is
  // not.
  EXPECT_EQ(SIMPLEREGION, CombineRgn(b, a, b, RGN_DIFF));
  EXPECT_TRUE(PtInRegion(b, 4, 0));
  EXPECT_FALSE(PtInRegion(b, 5, 0));
  // XOR of a region with itself is empty, even when all three arguments are the same handle.
  EXPECT_EQ(NULLREGION, CombineRgn(b, b, b, RGN_XOR));

  // RGN_COPY needs no second source; the others do.
  EXPECT_EQ(SIMPLEREGION, CombineRgn(b, a, nullptr, RGN_COPY));
  EXPECT_TRUE(EqualRgn(a, b));
  // A missing second source is an error for every mode except RGN_COPY, and so is the unknown mode
  // 99.
  EXPECT_EQ(ERROR, CombineRgn(b, a, nullptr, RGN_OR));
  EXPECT_EQ(ERROR, CombineRgn(b, a, a, 99));

  // Every handle here is still live, so each deletion succeeds.
  for (HRGN r : {swapped, flat, frame, a, b})
    EXPECT_TRUE(DeleteObject(r));
}

TEST(GdiRegionTest, StaleHandlesFailCleanly) {
  HRGN region = CreateRectRgn(0, 0, 10, 10);
  HRGN other = CreateRectRgn(0, 0, 10, 10);
  ASSERT_TRUE(DeleteObject(region));
  // A handle can be deleted only once.
  EXPECT_FALSE(DeleteObject(region));
  RECT box;
  EXPECT_EQ(ERROR, GetRgnBox(region, &box));
  // A live region with a null output pointer also fails.
  EXPECT_EQ(ERROR, GetRgnBox(other, nullptr));
  EXPECT_EQ(ERROR, OffsetRgn(region, 1, 1));
  // A deleted handle in any role, as destination or as either source, makes the combination fail.
  EXPECT_EQ(ERROR, CombineRgn(region, other, other, RGN_OR));
  EXPECT_EQ(ERROR, CombineRgn(other, region, other, RGN_OR));
  EXPECT_EQ(ERROR, CombineRgn(other, other, region, RGN_AND));
  EXPECT_FALSE(PtInRegion(region, 1, 1));
  EXPECT_FALSE(SetRectRgn(region, 0, 0, 1, 1));
  EXPECT_FALSE(EqualRgn(region, other));
  // A deleted handle has no object type.
  EXPECT_EQ(0u, GetObjectType(region));
  EXPECT_EQ(nullptr, CreateRectRgnIndirect(nullptr));
  // A brush is not a region.
  HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
  // A brush handle passed as a region is rejected by type rather than read as a region.
  EXPECT_FALSE(PtInRegion(reinterpret_cast<HRGN>(brush), 0, 0));
  EXPECT_EQ(ERROR,
            CombineRgn(other, reinterpret_cast<HRGN>(brush), other, RGN_OR));
  DeleteObject(brush);
  DeleteObject(other);
}

// ---------------------------------------------------------------------------
// Brushes, fonts and stock objects.

COLORREF BrushColor(HGDIOBJ brush, UINT* style = nullptr) {
  // Reads the LOGBRUSH through GetObjectW. The size check means every caller also verifies the
  // handle is a live brush. On failure the zeroed struct yields colour 0, and the style is written
  // only when requested.
  LOGBRUSH log{};
  EXPECT_EQ(static_cast<int>(sizeof(LOGBRUSH)),
            GetObjectW(brush, sizeof(log), &log));
  if (style)
    *style = log.lbStyle;
  return log.lbColor;
}

TEST(GdiObjectTest, StockAndSystemColourBrushes) {
  // Each stock brush index paired with the colour its LOGBRUSH must carry.
  const struct {
    int index;
    COLORREF color;
  } stock[] = {{WHITE_BRUSH, RGB(255, 255, 255)},
               {LTGRAY_BRUSH, RGB(192, 192, 192)},
               {GRAY_BRUSH, RGB(128, 128, 128)},
               {DKGRAY_BRUSH, RGB(64, 64, 64)},
               {BLACK_BRUSH, RGB(0, 0, 0)}};
  for (const auto& s : stock) {
    HGDIOBJ brush = GetStockObject(s.index);
    ASSERT_NE(nullptr, brush) << s.index;
    // Repeated lookups return the same handle.
    EXPECT_EQ(GetStockObject(s.index), brush);
    EXPECT_EQ(static_cast<DWORD>(OBJ_BRUSH), GetObjectType(brush));
    EXPECT_EQ(s.color, BrushColor(brush)) << s.index;
    // Stock objects survive DeleteObject.
    EXPECT_TRUE(DeleteObject(brush));
    EXPECT_EQ(s.color, BrushColor(brush));
  }
  // Preset to 99 so the test shows the style was actually written.
  UINT style = 99;
  BrushColor(GetStockObject(NULL_BRUSH), &style);
  EXPECT_EQ(static_cast<UINT>(BS_NULL), style);
  EXPECT_EQ(static_cast<DWORD>(OBJ_FONT),
            GetObjectType(GetStockObject(DEFAULT_GUI_FONT)));
  // Indices outside the stock table give null.
  EXPECT_EQ(nullptr, GetStockObject(-1));
  EXPECT_EQ(nullptr, GetStockObject(99));

  for (int index :
       {COLOR_WINDOW, COLOR_BTNFACE, COLOR_HIGHLIGHT, COLOR_INFOBK}) {
    HBRUSH brush = GetSysColorBrush(index);
    ASSERT_NE(nullptr, brush) << index;
    // A system colour brush carries the current GetSysColor value. Like stock brushes, it keeps
    // working after DeleteObject reports success.
    EXPECT_EQ(GetSysColor(index), BrushColor(brush)) << index;
    EXPECT_TRUE(DeleteObject(brush));
    EXPECT_EQ(GetSysColor(index), BrushColor(brush)) << index;
  }
  // Fixed expected values for two of the colours.
  EXPECT_EQ(RGB(255, 255, 255), GetSysColor(COLOR_WINDOW));
  EXPECT_EQ(RGB(240, 240, 240), GetSysColor(COLOR_BTNFACE));
  // These indices are rejected with a null brush.
  EXPECT_EQ(nullptr, GetSysColorBrush(25));
  EXPECT_EQ(nullptr, GetSysColorBrush(-1));
  EXPECT_EQ(nullptr, GetSysColorBrush(31));

  // The (COLOR_xxx + 1) form is a value, not an object.
  HBRUSH class_brush = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  // The value is neither deletable nor typed as an object.
  EXPECT_FALSE(DeleteObject(class_brush));
  EXPECT_EQ(0u, GetObjectType(class_brush));
}

TEST(GdiObjectTest, SolidBrushLifetime) {
  HBRUSH brush = CreateSolidBrush(RGB(12, 34, 56));
  ASSERT_NE(nullptr, brush);
  EXPECT_EQ(RGB(12, 34, 56), BrushColor(brush));
  // A null buffer with size 0 asks for the required size, which is sizeof(LOGBRUSH).
  EXPECT_EQ(static_cast<int>(sizeof(LOGBRUSH)), GetObjectW(brush, 0, nullptr));
  LOGBRUSH small;
  // A buffer one byte short gets nothing and returns 0.
  EXPECT_EQ(0, GetObjectW(brush, sizeof(small) - 1, &small));
  // Equal colours still yield distinct brush objects.
  HBRUSH other = CreateSolidBrush(RGB(12, 34, 56));
  EXPECT_NE(brush, other);
  EXPECT_TRUE(DeleteObject(brush));
  EXPECT_FALSE(DeleteObject(brush));
  EXPECT_EQ(0u, GetObjectType(brush));
  // A deleted brush can no longer be read.
  EXPECT_EQ(0, GetObjectW(brush, sizeof(small), &small));
  // A new object never takes a deleted one's handle.
  HBRUSH third = CreateSolidBrush(RGB(1, 1, 1));
  EXPECT_NE(brush, third);
  DeleteObject(other);
  DeleteObject(third);
  // Deleting null fails.
  EXPECT_FALSE(DeleteObject(nullptr));
}

TEST(GdiObjectTest, FontsKeepTheirParameters) {
  // Height -13, bold, italic on, underline off, strike-out on. The test checks these values come
  // back unchanged.
  HFONT font =
      CreateFontW(-13, 0, 0, 0, FW_BOLD, TRUE, FALSE, TRUE, DEFAULT_CHARSET,
                  OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                  DEFAULT_PITCH | FF_DONTCARE, L"Segoe UI");
  ASSERT_NE(nullptr, font);
  EXPECT_EQ(static_cast<DWORD>(OBJ_FONT), GetObjectType(font));
  LOGFONTW log{};
  ASSERT_EQ(static_cast<int>(sizeof(log)), GetObjectW(font, sizeof(log), &log));
  EXPECT_EQ(-13, log.lfHeight);
  EXPECT_EQ(FW_BOLD, log.lfWeight);
  EXPECT_EQ(TRUE, log.lfItalic);
  EXPECT_EQ(FALSE, log.lfUnderline);
  EXPECT_EQ(TRUE, log.lfStrikeOut);
  EXPECT_EQ(DEFAULT_CHARSET, log.lfCharSet);
  // Building a wstring from the array reads lfFaceName up to its terminator.
  EXPECT_EQ(std::wstring(L"Segoe UI"), log.lfFaceName);

  // Face names longer than LOGFONTW holds are cut; a null one is empty.
  const std::wstring long_name(40, L'x');
  // The 40-character name keeps LF_FACESIZE - 1 characters plus the terminator.
  HFONT long_font = CreateFontW(10, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0,
                                long_name.c_str());
  ASSERT_EQ(static_cast<int>(sizeof(log)),
            GetObjectW(long_font, sizeof(log), &log));
  EXPECT_EQ(long_name.substr(0, LF_FACESIZE - 1), log.lfFaceName);
  HFONT unnamed =
      CreateFontW(10, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
  ASSERT_EQ(static_cast<int>(sizeof(log)),
            GetObjectW(unnamed, sizeof(log), &log));
  EXPECT_EQ(std::wstring(), log.lfFaceName);

  // Selecting answers the previous object of the same kind.
  HDC screen = GetDC(nullptr);
  ASSERT_NE(nullptr, screen);
  // The DC's initial font comes back here; it is restored at the end so the DC leaves as it came.
  HGDIOBJ original = SelectObject(screen, font);
  EXPECT_EQ(static_cast<DWORD>(OBJ_FONT), GetObjectType(original));
  // Fonts and brushes occupy separate slots. A font selection returns the previous font, and a
  // brush selection returns the previous brush, starting from the stock white brush.
  EXPECT_EQ(font, SelectObject(screen, long_font));
  HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
  EXPECT_EQ(GetStockObject(WHITE_BRUSH), SelectObject(screen, brush));
  EXPECT_EQ(brush, SelectObject(screen, GetStockObject(BLACK_BRUSH)));
  // Restoring the original returns long_font. No font created here remains selected, so all of
  // them can be deleted below.
  EXPECT_EQ(long_font, SelectObject(screen, original));
  // The class-brush value, a null object and a null DC each get null back.
  EXPECT_EQ(nullptr,
            SelectObject(screen, reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1)));
  EXPECT_EQ(nullptr, SelectObject(screen, nullptr));
  EXPECT_EQ(nullptr, SelectObject(nullptr, font));
  // A DC is released, never deleted.
  EXPECT_FALSE(DeleteObject(screen));
  // ReleaseDC answers 1 for the screen DC taken above.
  EXPECT_EQ(1, ReleaseDC(nullptr, screen));

  for (HGDIOBJ object :
       {static_cast<HGDIOBJ>(font), static_cast<HGDIOBJ>(long_font),
        static_cast<HGDIOBJ>(unnamed), static_cast<HGDIOBJ>(brush)}) {
    EXPECT_TRUE(DeleteObject(object));
  }
  // A null LOGFONTW yields no font.
  EXPECT_EQ(nullptr, CreateFontIndirectW(nullptr));
}

// ---------------------------------------------------------------------------
// Device contexts.

TEST(GdiDeviceTest, ScreenCapsComeFromTheDisplay) {
  // The test opens its own X connection to compute the expected values independently.
  Display* x = XOpenDisplay(nullptr);
  ASSERT_NE(nullptr, x) << "needs DISPLAY";
  const int screen = DefaultScreen(x);
  HDC dc = GetDC(nullptr);
  ASSERT_NE(nullptr, dc);
  // The screen DC belongs to no window.
  EXPECT_EQ(nullptr, WindowFromDC(dc));
  // DPI is pixels times 25.4 over millimetres, rounded. For example, 1920 pixels across 508 mm
  // gives 96.
  const int dpi_x = static_cast<int>(
      std::lround(DisplayWidth(x, screen) * 25.4 / DisplayWidthMM(x, screen)));
  const int dpi_y = static_cast<int>(std::lround(
      DisplayHeight(x, screen) * 25.4 / DisplayHeightMM(x, screen)));
  EXPECT_EQ(dpi_x, GetDeviceCaps(dc, LOGPIXELSX));
  EXPECT_EQ(dpi_y, GetDeviceCaps(dc, LOGPIXELSY));
  EXPECT_EQ(DisplayWidth(x, screen), GetDeviceCaps(dc, HORZRES));
  EXPECT_EQ(DisplayHeight(x, screen), GetDeviceCaps(dc, VERTRES));
  EXPECT_EQ(DisplayWidthMM(x, screen), GetDeviceCaps(dc, HORZSIZE));
  EXPECT_EQ(DisplayHeightMM(x, screen), GetDeviceCaps(dc, VERTSIZE));
  // The reported depth may exceed the X default depth but not fall below it.
  EXPECT_GE(GetDeviceCaps(dc, BITSPIXEL), DefaultDepth(x, screen));
  EXPECT_EQ(1, GetDeviceCaps(dc, PLANES));

  // The first release succeeds and the second returns 0. Afterwards the handle answers 0 to
  // GetDeviceCaps, as a null DC does.
  EXPECT_EQ(1, ReleaseDC(nullptr, dc));
  EXPECT_EQ(0, ReleaseDC(nullptr, dc));
  EXPECT_EQ(0, GetDeviceCaps(dc, LOGPIXELSX));
  EXPECT_EQ(0, GetDeviceCaps(nullptr, LOGPIXELSX));
  XCloseDisplay(x);
}

// A visible pop-up of this process, and a connection of the test's own to
// read its pixels back from the X server.
class GdiWindowTest : public ::testing::Test {
 protected:
  // Passes every message to DefWindowProcW, so erasing and painting use only default handling.
  static LRESULT CALLBACK Proc(HWND hwnd,
                               UINT msg,
                               WPARAM wparam,
                               LPARAM lparam) {
    return DefWindowProcW(hwnd, msg, wparam, lparam);
  }

  // The X connection must exist before MakeWindow, which uses it for placement, backing store and
  // the viewability wait. A failed ASSERT here skips the test body.
  void SetUp() override {
    x_ = XOpenDisplay(nullptr);
    ASSERT_NE(nullptr, x_) << "needs DISPLAY";
    hwnd_ = MakeWindow(kClass, nullptr);
    ASSERT_NE(nullptr, hwnd_);
  }

  // Destroys only windows that still exist, since a test may destroy its own. It then pumps so
  // destruction messages are handled before the classes are unregistered. The classes were
  // registered without an instance handle, which is why nullptr is passed here.
  void TearDown() override {
    for (HWND hwnd : windows_) {
      if (IsWindow(hwnd))
        DestroyWindow(hwnd);
    }
    Pump();
    for (const std::wstring& name : classes_)
      UnregisterClassW(name.c_str(), nullptr);
    if (x_)
      XCloseDisplay(x_);
  }

  // Appends the number of classes registered so far to the name, so every call registers a fresh
  // class, e.g. GdiTestWindow0 in SetUp, then GdiTestErase1. It returns null if registration,
  // creation or the viewability wait fails.
  HWND MakeWindow(const wchar_t* class_name, HBRUSH background) {
    std::wstring name =
        std::wstring(class_name) + std::to_wstring(classes_.size());
    WNDCLASSW wc{};
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = name.c_str();
    wc.hbrBackground = background;
    if (!RegisterClassW(&wc))
      return nullptr;
    classes_.push_back(name);
    // Near the bottom right corner, away from the other tests' windows.
    const int screen = DefaultScreen(x_);
    // Placed 100 pixels in from the right edge and 80 up from the bottom, which leaves room for
    // the 64x48 window.
    HWND hwnd = CreateWindowExW(
        0, name.c_str(), L"gdi test", WS_POPUP | WS_VISIBLE,
        DisplayWidth(x_, screen) - 100, DisplayHeight(x_, screen) - 80, kWidth,
        kHeight, nullptr, nullptr, nullptr, nullptr);
    if (!hwnd)
      return nullptr;
    windows_.push_back(hwnd);
    // Tests running beside this one put their windows on the same screen;
    // backing store keeps this window's pixels readable under theirs.
    XSetWindowAttributes attributes{};
    attributes.backing_store = WhenMapped;
    XChangeWindowAttributes(x_, win32::XWindowOf(hwnd), CWBackingStore,
                            &attributes);
    // XSync makes the server apply the backing-store change before the wait begins.
    XSync(x_, False);
    return WaitViewable(hwnd) ? hwnd : nullptr;
  }

  // Dispatches every message already queued for this thread and returns as soon as the queue is
  // empty.
  static void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
      DispatchMessageW(&msg);
  }

  // Pumps messages until the X server reports the window as IsViewable, or until PumpUntil gives
  // up. It then drains whatever is left, so pending paints run before the caller inspects pixels.
  bool WaitViewable(HWND hwnd) {
    const bool viewable = win32::testing::PumpUntil(
        [&] {
          XWindowAttributes attributes;
          return XGetWindowAttributes(x_, win32::XWindowOf(hwnd),
                                      &attributes) &&
                 attributes.map_state == IsViewable;
        },
        5);
    Pump();
    return viewable;
  }

  // The window's pixels as COLORREFs, read from the server.
  class Pixels {
   public:
    // Captures the whole window in one XGetImage call. The image is null on failure, so callers
    // check ok() before using At.
    Pixels(Display* x, HWND hwnd)
        : image_(XGetImage(x,
                           win32::XWindowOf(hwnd),
                           0,
                           0,
                           kWidth,
                           kHeight,
                           AllPlanes,
                           ZPixmap)) {}
    ~Pixels() {
      if (image_)
        XDestroyImage(image_);
    }
    bool ok() const { return image_ != nullptr; }
    // Decodes the server pixel into a COLORREF using the image's channel masks.
    COLORREF At(int x, int y) const {
      const unsigned long pixel = XGetPixel(image_, x, y);
      return RGB(Channel(pixel, image_->red_mask),
                 Channel(pixel, image_->green_mask),
                 Channel(pixel, image_->blue_mask));
    }

   private:
    // Shifts the channel down to its lowest mask bit and scales it to 0..255. For a 16-bit red
    // mask 0xF800, the shift is 11 and the max is 31, so a raw value of 16 becomes 16*255/31 =
    // 131. An 8-bit mask maps unchanged.
    static int Channel(unsigned long pixel, unsigned long mask) {
      const int shift = __builtin_ctzl(mask);
      const unsigned long max = mask >> shift;
      return static_cast<int>(((pixel & mask) >> shift) * 255 / max);
    }
    XImage* image_;
  };

  // The window size, also used as the area that Pixels reads back.
  static constexpr int kWidth = 64;
  static constexpr int kHeight = 48;
  static constexpr const wchar_t* kClass = L"GdiTestWindow";
  Display* x_ = nullptr;
  HWND hwnd_ = nullptr;
  // Every window and class created through the fixture goes into these lists, so TearDown can
  // remove them.
  std::vector<HWND> windows_;
  std::vector<std::wstring> classes_;
};

// Prints the COLORREF value as six hex digits so mismatches are readable. Since COLORREF holds
// blue in its high byte, RGB(200, 30, 90) prints as 5a1ec8.
std::string Hex(COLORREF c) {
  char text[16];
  snprintf(text, sizeof(text), "%06x", static_cast<unsigned>(c));
  return text;
}

TEST_F(GdiWindowTest, FillRectPaintsTheWindow) {
  HDC dc = GetDC(hwnd_);
  ASSERT_NE(nullptr, dc);
  EXPECT_EQ(hwnd_, WindowFromDC(dc));
  const RECT all{0, 0, kWidth, kHeight};
  HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  // Paints black first so that untouched pixels have a known colour.
  ASSERT_TRUE(FillRect(dc, &all, black));

  HBRUSH brush = CreateSolidBrush(RGB(200, 30, 90));
  const RECT part{8, 4, 40, 20};
  ASSERT_TRUE(FillRect(dc, &part, brush));
  // The class-brush form and a system colour brush paint their colours.
  const RECT strip{0, 30, 10, 40};
  // The class-brush form COLOR_HIGHLIGHT + 1; its pixel is checked at (5,35).
  ASSERT_TRUE(
      FillRect(dc, &strip, reinterpret_cast<HBRUSH>(COLOR_HIGHLIGHT + 1)));
  const RECT strip2{10, 30, 20, 40};
  ASSERT_TRUE(FillRect(dc, &strip2, GetSysColorBrush(COLOR_INFOBK)));
  // The null brush paints nothing; an empty rectangle neither.
  ASSERT_TRUE(
      FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(NULL_BRUSH))));
  const RECT empty{30, 30, 30, 40};
  // An empty rectangle still reports success.
  ASSERT_TRUE(FillRect(dc, &empty, brush));

  Pixels pixels(x_, hwnd_);
  ASSERT_TRUE(pixels.ok());
  const COLORREF fill = RGB(200, 30, 90);
  // The four inner corners of part. Right and bottom are exclusive, so x 39 and y 19 are the last
  // painted pixels.
  for (POINT p :
       std::vector<POINT>{{8, 4}, {39, 4}, {8, 19}, {39, 19}, {20, 10}})
    EXPECT_EQ(Hex(fill), Hex(pixels.At(p.x, p.y))) << p.x << "," << p.y;
  // The pixels just outside part, the far window corner, and a point at the empty rectangle's
  // column all stay black.
  for (POINT p :
       std::vector<POINT>{{7, 4}, {40, 4}, {8, 3}, {8, 20}, {63, 47}, {30, 35}})
    EXPECT_EQ(Hex(RGB(0, 0, 0)), Hex(pixels.At(p.x, p.y))) << p.x << "," << p.y;
  EXPECT_EQ(Hex(RGB(0, 120, 215)), Hex(pixels.At(5, 35)));
  EXPECT_EQ(Hex(RGB(255, 255, 225)), Hex(pixels.At(15, 35)));

  // Unknown brushes paint nothing and say so.
  EXPECT_EQ(0,
            FillRect(dc, &all, reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1000)));
  DeleteObject(brush);
  EXPECT_EQ(0, FillRect(dc, &all, brush));
  EXPECT_EQ(0, FillRect(dc, nullptr, black));
  EXPECT_EQ(1, ReleaseDC(hwnd_, dc));
}

TEST_F(GdiWindowTest, SelectedRegionClipsFills) {
  HDC dc = GetDC(hwnd_);
  ASSERT_NE(nullptr, dc);
  const RECT all{0, 0, kWidth, kHeight};
  ASSERT_TRUE(
      FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))));
  HRGN frame = CreateRectRgn(0, 0, 40, 40);
  HRGN hole = CreateRectRgn(10, 10, 20, 20);
  // A 40x40 square minus a 10x10 hole at x 10..20, y 10..20.
  CombineRgn(frame, frame, hole, RGN_DIFF);
  // Selecting a region returns its complexity cast to a handle, not a previous object.
  EXPECT_EQ(reinterpret_cast<HGDIOBJ>(COMPLEXREGION), SelectObject(dc, frame));
  // The DC took a copy: later changes to the region do not reach it.
  SetRectRgn(frame, 0, 0, 1, 1);
  // The white fill reaches only the clip region, so the hole and everything beyond x or y 40 keep
  // the black background.
  ASSERT_TRUE(
      FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH))));

  Pixels pixels(x_, hwnd_);
  ASSERT_TRUE(pixels.ok());
  const COLORREF white = RGB(255, 255, 255);
  const COLORREF black = RGB(0, 0, 0);
  EXPECT_EQ(Hex(white), Hex(pixels.At(0, 0)));
  EXPECT_EQ(Hex(white), Hex(pixels.At(39, 39)));
  EXPECT_EQ(Hex(white), Hex(pixels.At(9, 15)));
  EXPECT_EQ(Hex(black), Hex(pixels.At(10, 10)));
  EXPECT_EQ(Hex(black), Hex(pixels.At(19, 19)));
  EXPECT_EQ(Hex(black), Hex(pixels.At(40, 5)));
  EXPECT_EQ(Hex(black), Hex(pixels.At(5, 40)));
  DeleteObject(frame);
  DeleteObject(hole);
  EXPECT_EQ(1, ReleaseDC(hwnd_, dc));
}

TEST_F(GdiWindowTest, WindowCoreErasesWithTheClassBrush) {
  // A second window, whose class brush uses the COLOR_HIGHLIGHT + 1 form, so default erasing
  // paints that colour.
  HWND hwnd = MakeWindow(L"GdiTestErase",
                         reinterpret_cast<HBRUSH>(COLOR_HIGHLIGHT + 1));
  ASSERT_NE(nullptr, hwnd);
  // The first paint after mapping erases the background.
  InvalidateRect(hwnd, nullptr, TRUE);
  UpdateWindow(hwnd);
  Pump();
  Pixels pixels(x_, hwnd);
  ASSERT_TRUE(pixels.ok());
  // Opposite corners show the fill covers the whole client area.
  EXPECT_EQ(Hex(RGB(0, 120, 215)), Hex(pixels.At(0, 0)));
  EXPECT_EQ(Hex(RGB(0, 120, 215)), Hex(pixels.At(kWidth - 1, kHeight - 1)));
}

TEST_F(GdiWindowTest, DeviceContextsFollowTheirWindowAndThread) {
  HDC dc = GetDC(hwnd_);
  ASSERT_NE(nullptr, dc);
  HDC screen = GetDC(nullptr);
  // A window DC reports the same device caps as the screen DC.
  EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSX), GetDeviceCaps(dc, LOGPIXELSX));
  EXPECT_EQ(GetDeviceCaps(screen, HORZRES), GetDeviceCaps(dc, HORZRES));
  EXPECT_EQ(1, ReleaseDC(nullptr, screen));

  // Another thread cannot draw with this thread's DC.
  const RECT all{0, 0, kWidth, kHeight};
  // Preset to -1, so a thread that never ran would not read as a failure result of 0.
  int other_thread_result = -1;
  // Joining before the check guarantees the thread's write is visible.
  std::thread([&] {
    other_thread_result =
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  }).join();
  EXPECT_EQ(0, other_thread_result);

  // Released only together with its own window.
  EXPECT_EQ(0, ReleaseDC(nullptr, dc));
  EXPECT_EQ(1, ReleaseDC(hwnd_, dc));
  EXPECT_EQ(0, ReleaseDC(hwnd_, dc));
  // Once released, the DC no longer draws or maps back to a window.
  EXPECT_EQ(
      0, FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))));
  EXPECT_EQ(nullptr, WindowFromDC(dc));

  // No DC for message-only windows or handles that are no window.
  WNDCLASSW wc{};
  wc.lpfnWndProc = Proc;
  wc.lpszClassName = L"GdiTestMessageOnly";
  // Registered directly and added to classes_ and windows_, so TearDown removes it like the
  // fixture's own.
  ASSERT_TRUE(RegisterClassW(&wc));
  classes_.push_back(wc.lpszClassName);
  HWND message_only = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0,
                                      HWND_MESSAGE, nullptr, nullptr, nullptr);
  ASSERT_NE(nullptr, message_only);
  windows_.push_back(message_only);
  EXPECT_EQ(nullptr, GetDC(message_only));
  // A handle value that names no window.
  EXPECT_EQ(nullptr, GetDC(reinterpret_cast<HWND>(0x7ffffff0)));
}

TEST_F(GdiWindowTest, DrawingOnADestroyedWindowFailsCleanly) {
  HDC dc = GetDC(hwnd_);
  ASSERT_NE(nullptr, dc);
  // The DC is still held when its window is destroyed. TearDown's IsWindow check then skips hwnd_.
  ASSERT_TRUE(DestroyWindow(hwnd_));
  Pump();
  const RECT all{0, 0, kWidth, kHeight};
  EXPECT_EQ(
      0, FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))));
  EXPECT_EQ(nullptr, GetDC(hwnd_));
  // Releasing the DC of a destroyed window still succeeds.
  EXPECT_EQ(1, ReleaseDC(hwnd_, dc));
}

}  // namespace
