/*
 * Turns a Page.screencastFrame payload into premultiplied BGRA pixels. DecodeScreencastFrame
 * base64-decodes into a scratch vector the caller keeps, and DecodeImage then sniffs the signature
 * and hands the bytes to the libpng or the libjpeg path. Each path checks the header size with
 * SizeAllowed before it sizes the frame's pixel vector. PNGs that carry alpha are premultiplied in
 * place afterwards, and JPEG output is opaque. A failure clears the frame and puts a message
 * starting with "chromium: " into |error|. The only shared state is the constant base64 lookup
 * table, built at compile time.
 */
#include "backend/chromium/frame_decoder.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>
#include <png.h>

namespace cef_internal {

namespace {

// Marks bytes outside the base64 alphabet. Its high bit is set while every real digit is 0..63, so
// a single test of bit 0x80 catches it.
constexpr uint8_t kInvalid = 0xFF;

// Maps a byte to its base64 digit value, filled at compile time. Every entry starts as kInvalid,
// then the 64 alphabet characters get their index, so 'A' maps to 0 and '/' to 63.
struct Base64Table {
  uint8_t value[256];
  constexpr Base64Table() : value() {
    for (int i = 0; i < 256; ++i)
      value[i] = kInvalid;
    const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i)
      value[static_cast<uint8_t>(alphabet[i])] = static_cast<uint8_t>(i);
  }
};
constexpr Base64Table kBase64;

// Called on the failure paths so a frame never keeps an earlier picture. clear() keeps the
// vector's capacity for the next decode.
void ClearFrame(BgraFrame* frame) {
  frame->width = 0;
  frame->height = 0;
  frame->pixels.clear();
}

bool SizeAllowed(int64_t width, int64_t height, std::string* error) {
  if (width <= 0 || height <= 0) {
    *error = "chromium: frame has no pixels";
    return false;
  }
  // The side limits are tested first and || stops there, so the product is formed only when both
  // sides are at most 16384 and cannot overflow, even for 32-bit PNG sizes. Example: 16384 x 4096
  // equals kMaxFramePixels and passes, while 16384 x 16384 is refused.
  if (width > kMaxFrameDimension || height > kMaxFrameDimension ||
      width * height > kMaxFramePixels) {
    *error = "chromium: frame of " + std::to_string(width) + "x" +
             std::to_string(height) + " is larger than any screen";
    return false;
  }
  return true;
}

// Premultiplies colour by alpha, as the paint consumer blends with
// (ONE, ONE_MINUS_SRC_ALPHA). Opaque pixels, the usual case, are skipped.
void Premultiply(BgraFrame* frame) {
  uint8_t* p = frame->pixels.data();
  uint8_t* end = p + frame->pixels.size();
  for (; p < end; p += 4) {
    unsigned a = p[3];
    if (a == 255)
      continue;
    for (int i = 0; i < 3; ++i) {
      // Rounded p[i] * a / 255 without a division.
      unsigned x = p[i] * a + 128;
      p[i] = static_cast<uint8_t>((x + (x >> 8)) >> 8);
    }
  }
}

bool DecodePngFrame(const uint8_t* data,
                    size_t size,
                    BgraFrame* frame,
                    std::string* error) {
  // libpng's simplified interface: it keeps its error jumps to itself and
  // converts every colour type and depth (and gamma) to 8-bit sRGB BGRA.
  png_image image;
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data, size)) {
    *error = std::string("chromium: bad PNG frame: ") + image.message;
    return false;
  }
  // Checked after only the header has been read and before the resize, so a forged header never
  // leads to a huge allocation.
  if (!SizeAllowed(image.width, image.height, error)) {
    png_image_free(&image);
    return false;
  }
  // Read before image.format is overwritten: until then the field describes the file, and
  // afterwards it names the requested output.
  const bool has_alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  image.format = PNG_FORMAT_BGRA;
  frame->width = static_cast<int>(image.width);
  frame->height = static_cast<int>(image.height);
  // A vector keeps its allocation when the new size fits in its capacity, which is how a reused
  // frame avoids allocating.
  frame->pixels.resize(frame->stride() * frame->height);
  if (!png_image_finish_read(&image, nullptr, frame->pixels.data(),
                             static_cast<png_int_32>(frame->stride()),
                             nullptr)) {
    *error = std::string("chromium: bad PNG frame: ") + image.message;
    return false;
  }
  // Without alpha in the file every output alpha is 255, and Premultiply would skip each pixel
  // anyway, so the pass is left out.
  if (has_alpha)
    Premultiply(frame);
  return true;
}

// manager must stay the first member, because JpegFail reaches the whole struct by casting the
// jpeg_error_mgr pointer that libjpeg passes around.
struct JpegErrors {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// Takes the place of libjpeg's error_exit, which must not return. The message is formatted into
// errors->message before the jump, so the setjmp branch can report it.
[[noreturn]] void JpegFail(j_common_ptr cinfo) {
  JpegErrors* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
  errors->manager.format_message(cinfo, errors->message);
  std::longjmp(errors->jump, 1);
}

// A warning means corrupt data (most often a truncated file, which libjpeg
// would otherwise pad with grey): a frame from Chromium never has one, so
// the frame is refused rather than shown half grey.
void JpegMessage(j_common_ptr cinfo, int level) {
  if (level < 0)
    JpegFail(cinfo);
}

// Keeps libjpeg from printing; any text reaches the caller through JpegFail instead.
void JpegSilent(j_common_ptr) {}

// Nothing with a destructor lives in this frame below the setjmp: libjpeg
// jumps back here from its own C frames only.
bool DecodeJpegFrame(const uint8_t* data,
                     size_t size,
                     BgraFrame* frame,
                     std::string* error) {
  jpeg_decompress_struct cinfo;
  JpegErrors errors;
  cinfo.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = JpegFail;
  errors.manager.emit_message = JpegMessage;
  errors.manager.output_message = JpegSilent;
  errors.message[0] = '\0';
  // Nonzero when JpegFail jumps back from any later libjpeg call, such as jpeg_read_header on a
  // truncated header. Destroying the decompressor here releases what libjpeg allocated.
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&cinfo);
    *error = std::string("chromium: bad JPEG frame: ") + errors.message;
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&cinfo, TRUE);
  if (!SizeAllowed(cinfo.image_width, cinfo.image_height, error)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  // libjpeg-turbo writes BGRA straight from its colour converter.
  cinfo.out_color_space = JCS_EXT_BGRA;
  jpeg_start_decompress(&cinfo);
  frame->width = static_cast<int>(cinfo.output_width);
  frame->height = static_cast<int>(cinfo.output_height);
  const size_t stride = frame->stride();
  frame->pixels.resize(stride * frame->height);
  uint8_t* base = frame->pixels.data();
  // jpeg_read_scanlines may return fewer rows than asked, so the row pointers are rebuilt from
  // output_scanline on every pass. Example: 40 rows are read in batches of at most 16 (16, 16,
  // then 8).
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW rows[16];
    JDIMENSION count = cinfo.output_height - cinfo.output_scanline;
    if (count > 16)
      count = 16;
    for (JDIMENSION i = 0; i < count; ++i)
      rows[i] = base + stride * (cinfo.output_scanline + i);
    jpeg_read_scanlines(&cinfo, rows, count);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

}  // namespace

// Input shorter than the signature, including size 0, is kUnknown without reading past |size|. The
// JPEG test is the start-of-image marker plus the first byte of the next marker.
ImageFormat SniffImageFormat(const uint8_t* data, size_t size) {
  static const uint8_t kPngSignature[8] = {0x89, 'P',  'N',  'G',
                                           '\r', '\n', 0x1A, '\n'};
  if (size >= 8 && std::memcmp(data, kPngSignature, 8) == 0)
    return ImageFormat::kPng;
  if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF)
    return ImageFormat::kJpeg;
  return ImageFormat::kUnknown;
}

bool DecodeBase64(std::string_view text, std::vector<uint8_t>* out) {
  // Cleared first so that every false return leaves |out| empty.
  out->clear();
  size_t n = text.size();
  // Only a trailing '=' starts padding, and at most two are stripped. A third '=', or one in
  // mid-text, stays in and fails the table lookup.
  if (n > 0 && text[n - 1] == '=') {
    // Padding makes whole groups of four, with at most two '='.
    if (n % 4 != 0)
      return false;
    --n;
    if (text[n - 1] == '=')
      --n;
  }
  // A lone trailing digit carries only 6 bits, less than a byte, so such lengths are refused with
  // or without padding.
  if (n % 4 == 1)
    return false;
  const uint8_t* s = reinterpret_cast<const uint8_t*>(text.data());
  const size_t groups = n / 4;
  const size_t tail = n % 4;
  // Example: "QUI" has n = 3, so there is no whole group and a tail of 3, giving 2 bytes. A tail
  // of 2 gives 1 byte.
  out->resize(groups * 3 + (tail ? tail - 1 : 0));
  uint8_t* d = out->data();
  const uint8_t* t = kBase64.value;
  for (size_t g = 0; g < groups; ++g, s += 4, d += 3) {
    uint8_t a = t[s[0]], b = t[s[1]], c = t[s[2]], e = t[s[3]];
    if ((a | b | c | e) & 0x80) {
      out->clear();
      return false;
    }
    uint32_t v =
        (uint32_t{a} << 18) | (uint32_t{b} << 12) | (uint32_t{c} << 6) | e;
    d[0] = static_cast<uint8_t>(v >> 16);
    d[1] = static_cast<uint8_t>(v >> 8);
    d[2] = static_cast<uint8_t>(v);
  }
  if (tail) {
    uint32_t v = 0;
    for (size_t i = 0; i < tail; ++i) {
      uint8_t x = t[s[i]];
      if (x & 0x80) {
        out->clear();
        return false;
      }
      // Tail digits fill the same bit positions as in a whole group. Example: "QQ" gives 16 and
      // 16, so v = 16 << 18 | 16 << 12, and v >> 16 is 65, 'A'.
      v |= uint32_t{x} << (18 - 6 * i);
    }
    d[0] = static_cast<uint8_t>(v >> 16);
    if (tail == 3)
      d[1] = static_cast<uint8_t>(v >> 8);
  }
  return true;
}

bool DecodeImage(const uint8_t* data,
                 size_t size,
                 BgraFrame* frame,
                 std::string* error) {
  bool ok = false;
  switch (SniffImageFormat(data, size)) {
    case ImageFormat::kPng:
      ok = DecodePngFrame(data, size, frame, error);
      break;
    case ImageFormat::kJpeg:
      ok = DecodeJpegFrame(data, size, frame, error);
      break;
    case ImageFormat::kUnknown:
      *error = size ? "chromium: frame is neither PNG nor JPEG"
                    : "chromium: empty frame";
      break;
  }
  // This covers decoder failures, which may already have set width and height, as well as the
  // unknown-format case.
  if (!ok)
    ClearFrame(frame);
  return ok;
}

bool DecodeScreencastFrame(std::string_view base64_data,
                           std::vector<uint8_t>* scratch,
                           BgraFrame* frame,
                           std::string* error) {
  // scratch is overwritten on each call and keeps its storage. DecodeBase64 leaves it empty when
  // it fails.
  if (!DecodeBase64(base64_data, scratch)) {
    ClearFrame(frame);
    *error = "chromium: frame data is not base64";
    return false;
  }
  return DecodeImage(scratch->data(), scratch->size(), frame, error);
}

}  // namespace cef_internal
