/*
 * Checks both pixel conversions against worked floors, including a negative value that floors away
 * from zero, and compares the cached scale factor with a DPI computed from the X display's pixel
 * and millimetre widths.
 */
#include "shared/geometry_util.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cmath>

namespace client {
namespace {

TEST(GeometryUtilTest, ConversionsFloorInSinglePrecision) {
  struct Case {
    int value;
    float scale;
    int logical;
    int device;
  } cases[] = {
      {100, 1.0f, 100, 100}, {101, 2.0f, 50, 202},   {3, 1.5f, 2, 4},
      {-3, 1.5f, -2, -5},    {799, 1.25f, 639, 998}, {0, 3.0f, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToLogicalPx(c.value, c.scale), c.logical) << c.value << " / " << c.scale;
    EXPECT_EQ(ToDevicePx(c.value, c.scale), c.device) << c.value << " * " << c.scale;
  }
  // 3 * 1.5 = 4.5 floors to 4, and 7 * 1.5 = 10.5 floors to 10.
  EXPECT_EQ(ToDevicePx(CefRect(1, 3, 5, 7), 1.5f), CefRect(1, 4, 7, 10));
}

TEST(GeometryUtilTest, ScaleFactorIsTheScreensDpiOver96) {
  Display* display = XOpenDisplay(nullptr);
  ASSERT_TRUE(display) << "this test needs an X display";
  const int screen = DefaultScreen(display);
  // DPI is pixels per millimetre times 25.4. The expected scale rounds it to a whole DPI before
  // dividing by 96.
  const double dpi = DisplayWidth(display, screen) * 25.4 / DisplayWidthMM(display, screen);
  XCloseDisplay(display);
  EXPECT_NEAR(ScreenScaleFactor(), std::lround(dpi) / 96.0f, 1e-6);
  // Cached: the same value every time.
  EXPECT_EQ(ScreenScaleFactor(), ScreenScaleFactor());
}

}  // namespace
}  // namespace client
