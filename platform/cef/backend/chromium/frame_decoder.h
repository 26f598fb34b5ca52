// Screencast frames to BGRA pixels.
//
// Page.startScreencast delivers each frame as a base64 PNG or JPEG. The
// engine paints BGRA: bytes B, G, R, A in memory (0xAARRGGBB read as a
// little-endian word), rows top to bottom without padding, alpha
// premultiplied as the paint consumer blends it.
//
// Which format to ask for: at 1920x1080 a page-like frame decodes in about
// 10 ms of CPU as JPEG at quality 80 (12 ms at 90) and 15 ms as PNG on the
// 2-core build machine (bench/chromium_frame_bench), and JPEG is also far
// cheaper for Chromium to encode. So the back end asks for JPEG, quality 90 to keep text
// crisp, and for PNG only when the page must stay transparent (JPEG has no
// alpha).
//
// Bad input (not base64, not a whole image, zero or absurd size) is an
// error with a message, never a crash. Pure functions; any thread. A frame
// object is used by one thread at a time.

#ifndef QUILLON_CEF_BACKEND_CHROMIUM_FRAME_DECODER_H_
#define QUILLON_CEF_BACKEND_CHROMIUM_FRAME_DECODER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cef_internal {

// No screen is larger than this on either side; a frame that claims to be
// is corrupt or hostile and is refused before anything is allocated.
constexpr int kMaxFrameDimension = 16384;
// Nor has more pixels than this (a 256 MiB BGRA buffer).
constexpr int64_t kMaxFramePixels = int64_t{8192} * 8192;

struct BgraFrame {
  int width = 0;
  int height = 0;
  // width * height * 4 bytes.
  std::vector<uint8_t> pixels;

  bool empty() const { return width <= 0 || height <= 0; }
  size_t stride() const { return static_cast<size_t>(width) * 4; }
};

enum class ImageFormat { kUnknown, kPng, kJpeg };

// The format by the file's signature.
ImageFormat SniffImageFormat(const uint8_t* data, size_t size);

// Standard base64 (RFC 4648), padding optional, nothing else allowed (no
// white space: DevTools sends none). Replaces |out|'s contents, reusing its
// storage. False, with |out| cleared, for anything that is not base64.
bool DecodeBase64(std::string_view text, std::vector<uint8_t>* out);

// Decodes a PNG or JPEG into |frame|, reusing its pixel storage when it is
// large enough, so that a back end that keeps two frames and swaps them
// allocates nothing per frame. On failure |frame| is left empty and
// |error| says why ("chromium: ...").
bool DecodeImage(const uint8_t* data,
                 size_t size,
                 BgraFrame* frame,
                 std::string* error);

// Page.screencastFrame's |data|: base64, then DecodeImage. |scratch| holds
// the decoded bytes between calls (pass the same vector every time).
bool DecodeScreencastFrame(std::string_view base64_data,
                           std::vector<uint8_t>* scratch,
                           BgraFrame* frame,
                           std::string* error);

}  // namespace cef_internal

#endif  // QUILLON_CEF_BACKEND_CHROMIUM_FRAME_DECODER_H_
