// Reading back what a window shows on the display, for demos, tools and
// tests. Not a Windows API: the layer's own extension.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "win32/base_types.h"

namespace win32 {

// The window's pixels as the display shows them (children and other
// processes' windows inside it included), as 0xAARRGGBB with alpha 0xFF,
// row by row from the top. Works for any X window, ours or another
// process's. False with `error` set when the window cannot be read.
bool CaptureWindowPixels(HWND hwnd, std::vector<uint32_t>* pixels, int* width, int* height,
                         std::string* error);

// The same, written as a PNG file.
bool CaptureWindowPng(HWND hwnd, const std::string& path, std::string* error);

// Writes 0xAARRGGBB pixels as an RGB PNG file.
bool WritePng(const std::string& path, const std::vector<uint32_t>& pixels, int width, int height,
              std::string* error);

}  // namespace win32
