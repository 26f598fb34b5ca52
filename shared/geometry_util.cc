/*
 * Reads the screen's horizontal DPI once, caches it as a scale factor relative to 96, and converts
 * pixel values by dividing or multiplying by a scale and flooring the result.
 */
#include "shared/geometry_util.h"

#include <cmath>

#include "windows.h"

namespace client {

float ScreenScaleFactor() {
  static float scale_factor = 0.0f;
  static bool initialized = false;
  if (!initialized) {
    HDC screen_dc = GetDC(nullptr);
    int dpi_x = GetDeviceCaps(screen_dc, LOGPIXELSX);
    ReleaseDC(nullptr, screen_dc);
    // 96 DPI gives a scale of 1.0 and 120 DPI gives 1.25.
    scale_factor = static_cast<float>(dpi_x) / 96.0f;
    initialized = true;
  }
  return scale_factor;
}

int ToLogicalPx(int value, float device_scale_factor) {
  float scaled_val = static_cast<float>(value) / device_scale_factor;
  // Floor, not truncation: -3 / 1.5 gives -2 exactly, while -3 * 1.5 = -4.5 floors to -5 in
  // ToDevicePx.
  return static_cast<int>(std::floor(scaled_val));
}

int ToDevicePx(int value, float device_scale_factor) {
  float scaled_val = static_cast<float>(value) * device_scale_factor;
  return static_cast<int>(std::floor(scaled_val));
}

CefRect ToDevicePx(const CefRect& rect, float device_scale_factor) {
  // Each field is floored on its own. At scale 1.5, (1, 3, 5, 7) becomes (1, 4, 7, 10), and the
  // right edge x + width can differ from the scaled right edge.
  return CefRect(ToDevicePx(rect.x, device_scale_factor), ToDevicePx(rect.y, device_scale_factor),
                 ToDevicePx(rect.width, device_scale_factor),
                 ToDevicePx(rect.height, device_scale_factor));
}

}  // namespace client
