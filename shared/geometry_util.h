// The process-wide device scale factor and conversions between device and
// logical pixels.
#pragma once

#include "internal/cef_types_wrappers.h"

namespace client {

// Horizontal pixels per logical inch of the screen divided by 96; read once
// per process and cached.
float ScreenScaleFactor();

// floor(value / scale) and floor(value * scale), in single precision.
int ToLogicalPx(int value, float device_scale_factor);
int ToDevicePx(int value, float device_scale_factor);
// Each of x, y, width and height converted alone.
CefRect ToDevicePx(const CefRect& rect, float device_scale_factor);

}  // namespace client
