// PNG and JPEG encoding and decoding, and ICO and BMP decoding, to and from
// 8-bit RGBA pixels (non-premultiplied, rows top to bottom, no padding). Used
// by CefImage, by image downloads and by back ends that receive encoded
// frames. Thread-safe: no shared state.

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

// Windows icons (.ico): each entry holds a PNG or a device-independent
// bitmap (1, 4, 8, 24 or 32 bits, with its transparency mask).
// |preferred_size| > 0 picks the entry nearest that size on its longer side
// without scaling up (the smallest at least that large, else the largest);
// 0 picks the largest. An entry that does not decode gives way to the next.
bool DecodeIco(const void* data,
               size_t size,
               int preferred_size,
               RgbaPixels* out);
// .bmp files, uncompressed (1, 4, 8, 16, 24 or 32 bits, bit fields too).
bool DecodeBmp(const void* data, size_t size, RgbaPixels* out);
// Any of the formats above, told by the data's signature, not its name.
bool DecodeImage(const void* data,
                 size_t size,
                 int preferred_size,
                 RgbaPixels* out);

// |pixels| shrunk so that neither side exceeds |max_size|, aspect ratio
// kept; each pixel averages the ones it covers, weighted by their alpha so
// transparent pixels lend no colour. Unchanged when it fits already or
// |max_size| <= 0.
RgbaPixels ScaleDownToFit(const RgbaPixels& pixels, int max_size);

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
