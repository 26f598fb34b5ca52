/*
 * Captures an X11 window's contents as 0xFFRRGGBB pixels and saves them as an 8-bit RGB PNG with
 * libpng. CaptureWindowPixels reads the window through the calling thread's display inside an X
 * error trap, then uses MaskShift and Channel to turn each pixel of the window's visual into three
 * 8-bit channels. WritePng takes those pixels row by row and drops the alpha byte.
 * CaptureWindowPng runs the two in order, stopping at the first failure with that step's message
 * left in error.
 */
#include "win32/screenshot.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <png.h>

#include <cstdio>
#include <memory>

#include "x11_internal.h"

namespace win32 {
namespace {

// Bit position and width of a visual's colour mask.
void MaskShift(unsigned long mask, int* shift, int* bits) {
  *shift = 0;
  *bits = 0;
  if (!mask)
    return;
  // For a mask of 0xF800 (red in a 5-6-5 visual) the first loop gives shift 11 and the second
  // gives bits 5.
  while (!(mask & 1)) {
    mask >>= 1;
    ++*shift;
  }
  while (mask & 1) {
    mask >>= 1;
    ++*bits;
  }
}

uint32_t Channel(unsigned long pixel, int shift, int bits) {
  if (!bits)
    return 0;
  unsigned long v = (pixel >> shift) & ((1ul << bits) - 1);
  // Channels wider than 8 bits keep their top 8 bits; narrower ones are scaled to 0..255, so a
  // 5-bit 31 gives 31*255/31 = 255 and 16 gives 4080/31 = 131.
  return static_cast<uint32_t>(bits >= 8 ? v >> (bits - 8) : (v * 255) / ((1ul << bits) - 1));
}

}  // namespace

bool CaptureWindowPixels(HWND hwnd, std::vector<uint32_t>* pixels, int* width, int* height,
                         std::string* error) {
  Display* d = ThreadDisplay();
  ::Window xid = XWindowOf(hwnd);
  if (!d || !xid) {
    *error = "x11: no display or not a displayable window";
    return false;
  }
  XWindowAttributes attrs{};
  XImage* image = nullptr;
  // Both X calls run inside the trap, and the image is requested only after the attributes have
  // given the window's size.
  bool ok = WithXErrorsTrapped(d, [&] {
    if (!XGetWindowAttributes(d, xid, &attrs))
      return;
    image = XGetImage(d, xid, 0, 0, attrs.width, attrs.height, AllPlanes, ZPixmap);
  });
  if (!ok || !image) {
    // An image can exist even when the trap reports failure, so it is destroyed on this path as
    // well.
    if (image)
      XDestroyImage(image);
    *error = "x11: the window cannot be read (gone or not viewable)";
    return false;
  }
  int rs, rb, gs, gb, bs, bb;
  MaskShift(attrs.visual->red_mask, &rs, &rb);
  MaskShift(attrs.visual->green_mask, &gs, &gb);
  MaskShift(attrs.visual->blue_mask, &bs, &bb);
  *width = attrs.width;
  *height = attrs.height;
  // Multiplying as size_t keeps the pixel count from overflowing int for very large windows.
  pixels->resize(static_cast<size_t>(attrs.width) * attrs.height);
  for (int y = 0; y < attrs.height; ++y) {
    for (int x = 0; x < attrs.width; ++x) {
      unsigned long p = XGetPixel(image, x, y);
      (*pixels)[static_cast<size_t>(y) * attrs.width + x] =
          0xFF000000u | (Channel(p, rs, rb) << 16) | (Channel(p, gs, gb) << 8) | Channel(p, bs, bb);
    }
  }
  XDestroyImage(image);
  return true;
}

bool WritePng(const std::string& path, const std::vector<uint32_t>& pixels, int width, int height,
              std::string* error) {
  if (width <= 0 || height <= 0 || pixels.size() < static_cast<size_t>(width) * height) {
    *error = "png: no pixels to write";
    return false;
  }
  // The unique_ptr closes the file on every return, including the setjmp error path.
  std::unique_ptr<FILE, int (*)(FILE*)> file(fopen(path.c_str(), "wb"), fclose);
  if (!file) {
    *error = "png: cannot open " + path + " for writing";
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, &info);
    *error = "png: out of memory";
    return false;
  }
  // libpng reports failures by longjmp; without exceptions this is its way.
  if (setjmp(png_jmpbuf(png))) {
    // A libpng error after this point jumps back here with a nonzero value; the structures are
    // destroyed here and the file is closed by its unique_ptr.
    png_destroy_write_struct(&png, &info);
    *error = "png: write failed for " + path;
    return false;
  }
  png_init_io(png, file.get());
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<unsigned char> row(static_cast<size_t>(width) * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint32_t p = pixels[static_cast<size_t>(y) * width + x];
      // The alpha byte is dropped: 0xFF336699 becomes the bytes 0x33, 0x66, 0x99.
      row[x * 3] = static_cast<unsigned char>(p >> 16);
      row[x * 3 + 1] = static_cast<unsigned char>(p >> 8);
      row[x * 3 + 2] = static_cast<unsigned char>(p);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

bool CaptureWindowPng(HWND hwnd, const std::string& path, std::string* error) {
  std::vector<uint32_t> pixels;
  int width = 0, height = 0;
  // Because of &&, WritePng is never reached after a failed capture, so error keeps the capture's
  // message.
  return CaptureWindowPixels(hwnd, &pixels, &width, &height, error) &&
         WritePng(path, pixels, width, height, error);
}

}  // namespace win32
