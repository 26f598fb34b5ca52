// PNG and JPEG encoding and decoding to and from 8-bit RGBA pixels
// (non-premultiplied, rows top to bottom, no padding). Used by CefImage and by
// back ends that receive encoded frames. Thread-safe: no shared state.

#ifndef QUILLON_CEF_ENGINE_IMAGE_CODEC_H_
#define QUILLON_CEF_ENGINE_IMAGE_CODEC_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cef_internal {

struct RgbaPixels {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> data;  // width * height * 4 bytes
};

// False for anything that is not a complete, valid image of that format (the
// output is then left empty).
bool DecodePng(const void* data, size_t size, RgbaPixels* out);
bool DecodeJpeg(const void* data, size_t size, RgbaPixels* out);

// |with_alpha| false writes an RGB PNG (alpha dropped).
bool EncodePng(const RgbaPixels& pixels,
               bool with_alpha,
               std::vector<uint8_t>* out);
// |quality| 1..100; alpha is dropped.
bool EncodeJpeg(const RgbaPixels& pixels,
                int quality,
                std::vector<uint8_t>* out);

}  // namespace cef_internal

#endif  // QUILLON_CEF_ENGINE_IMAGE_CODEC_H_
