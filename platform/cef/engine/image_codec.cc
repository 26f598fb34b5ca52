#include "image_codec.h"

#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>

#include <png.h>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

namespace cef_internal {

namespace {

// Decoded images above this many pixels are refused rather than allocated.
constexpr uint64_t kMaxPixels = 16384ull * 16384ull;

bool SizeOk(uint64_t width, uint64_t height) {
  return width > 0 && height > 0 && width * height <= kMaxPixels;
}

}  // namespace

bool DecodePng(const void* data, size_t size, RgbaPixels* out) {
  *out = RgbaPixels();
  if (!data || size == 0)
    return false;
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data, size))
    return false;
  image.format = PNG_FORMAT_RGBA;
  if (!SizeOk(image.width, image.height)) {
    png_image_free(&image);
    return false;
  }
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return false;
  }
  // The simplified reader stops without error at a truncated end of data
  // only when a warning was raised; treat those as broken images too.
  if (image.warning_or_error & PNG_IMAGE_ERROR)
    return false;
  out->width = static_cast<int>(image.width);
  out->height = static_cast<int>(image.height);
  out->data.swap(pixels);
  return true;
}

bool EncodePng(const RgbaPixels& pixels,
               bool with_alpha,
               std::vector<uint8_t>* out) {
  out->clear();
  if (!SizeOk(pixels.width, pixels.height) ||
      pixels.data.size() !=
          static_cast<size_t>(pixels.width) * pixels.height * 4) {
    return false;
  }
  std::vector<uint8_t> rgb;
  const uint8_t* source = pixels.data.data();
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  image.width = pixels.width;
  image.height = pixels.height;
  image.format = PNG_FORMAT_RGBA;
  if (!with_alpha) {
    rgb.resize(static_cast<size_t>(pixels.width) * pixels.height * 3);
    for (size_t i = 0, j = 0; i < pixels.data.size(); i += 4, j += 3) {
      rgb[j] = pixels.data[i];
      rgb[j + 1] = pixels.data[i + 1];
      rgb[j + 2] = pixels.data[i + 2];
    }
    source = rgb.data();
    image.format = PNG_FORMAT_RGB;
  }
  png_alloc_size_t needed = 0;
  if (!png_image_write_get_memory_size(image, needed, 0, source, 0, nullptr)) {
    return false;
  }
  out->resize(needed);
  if (!png_image_write_to_memory(&image, out->data(), &needed, 0, source, 0,
                                 nullptr)) {
    out->clear();
    return false;
  }
  out->resize(needed);
  return true;
}

namespace {

// libjpeg reports fatal errors through error_exit, which must not return;
// jump back to the call that set |jump|. Only plain C data lives between the
// setjmp and the longjmp, so no destructor is skipped.
struct JpegError {
  jpeg_error_mgr manager;
  jmp_buf jump;
};

void JpegErrorExit(j_common_ptr info) {
  JpegError* error = reinterpret_cast<JpegError*>(info->err);
  longjmp(error->jump, 1);
}

void JpegQuiet(j_common_ptr, int) {}

}  // namespace

bool DecodeJpeg(const void* data, size_t size, RgbaPixels* out) {
  *out = RgbaPixels();
  if (!data || size == 0)
    return false;
  std::vector<uint8_t> pixels;
  std::vector<uint8_t> row;
  jpeg_decompress_struct info;
  JpegError error;
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = JpegErrorExit;
  error.manager.emit_message = JpegQuiet;
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, static_cast<const unsigned char*>(data),
               static_cast<unsigned long>(size));
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  if (!SizeOk(info.output_width, info.output_height) ||
      info.output_components != 3) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  const size_t width = info.output_width;
  pixels.resize(width * info.output_height * 4);
  row.resize(width * 3);
  while (info.output_scanline < info.output_height) {
    size_t y = info.output_scanline;
    JSAMPROW rows[1] = {row.data()};
    if (jpeg_read_scanlines(&info, rows, 1) != 1)
      break;
    uint8_t* target = &pixels[y * width * 4];
    for (size_t x = 0; x < width; ++x) {
      target[x * 4] = row[x * 3];
      target[x * 4 + 1] = row[x * 3 + 1];
      target[x * 4 + 2] = row[x * 3 + 2];
      target[x * 4 + 3] = 255;
    }
  }
  // A truncated stream makes libjpeg pad with grey and warn; refuse it.
  bool complete = info.output_scanline == info.output_height &&
                  error.manager.num_warnings == 0;
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  if (!complete)
    return false;
  out->width = static_cast<int>(width);
  out->height = static_cast<int>(pixels.size() / (width * 4));
  out->data.swap(pixels);
  return true;
}

bool EncodeJpeg(const RgbaPixels& pixels,
                int quality,
                std::vector<uint8_t>* out) {
  out->clear();
  if (!SizeOk(pixels.width, pixels.height) ||
      pixels.data.size() !=
          static_cast<size_t>(pixels.width) * pixels.height * 4 ||
      quality < 1 || quality > 100) {
    return false;
  }
  std::vector<uint8_t> row(static_cast<size_t>(pixels.width) * 3);
  unsigned char* buffer = nullptr;
  unsigned long buffer_size = 0;
  jpeg_compress_struct info;
  JpegError error;
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = JpegErrorExit;
  error.manager.emit_message = JpegQuiet;
  if (setjmp(error.jump)) {
    jpeg_destroy_compress(&info);
    free(buffer);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &buffer, &buffer_size);
  info.image_width = pixels.width;
  info.image_height = pixels.height;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  const size_t width = pixels.width;
  while (info.next_scanline < info.image_height) {
    const uint8_t* source = &pixels.data[info.next_scanline * width * 4];
    for (size_t x = 0; x < width; ++x) {
      row[x * 3] = source[x * 4];
      row[x * 3 + 1] = source[x * 4 + 1];
      row[x * 3 + 2] = source[x * 4 + 2];
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  out->assign(buffer, buffer + buffer_size);
  free(buffer);
  return true;
}

}  // namespace cef_internal
