/*
 * Converts images between encoded bytes and RgbaPixels (8-bit RGBA, 4 bytes per pixel, top row
 * first). PNG and JPEG go both ways through libpng's simplified API and libjpeg; BMP and ICO/CUR
 * are only decoded, through the shared bitmap reader DecodeDib. DecodeImage picks a decoder from
 * the leading bytes, and DecodeIco ranks an icon's entries against a preferred size, decoding PNG
 * entries with DecodePng and the rest with DecodeDib. Each decoder clears its output first, and
 * SizeOk bounds every decode and encode at 16384 × 16384 pixels with no empty side. ScaleDownToFit
 * shrinks an image by averaging boxes of source pixels, weighting colour by alpha.
 */
#include "image_codec.h"

#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <cmath>

#include <png.h>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

namespace cef_internal {

namespace {

// Decoded images above this many pixels are refused rather than allocated.
constexpr uint64_t kMaxPixels = 16384ull * 16384ull;

// Zero sides are refused. The product is taken in 64 bits, so 65536 × 65536 compares as 4294967296
// against the 268435456-pixel cap instead of wrapping.
bool SizeOk(uint64_t width, uint64_t height) {
  return width > 0 && height > 0 && width * height <= kMaxPixels;
}

}  // namespace

// The header is read first; setting the format to PNG_FORMAT_RGBA then makes libpng convert any
// colour type and bit depth to 8-bit RGBA, and PNG_IMAGE_SIZE gives width × height × 4 bytes for
// that format.
bool DecodePng(const void* data, size_t size, RgbaPixels* out) {
  *out = RgbaPixels();
  if (!data || size == 0)
    return false;
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data, size))
    return false;
  image.format = PNG_FORMAT_RGBA;
  // The size is checked before allocating, so a header claiming a huge image costs no memory.
  if (!SizeOk(image.width, image.height)) {
    png_image_free(&image);
    return false;
  }
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  // A row stride of 0 means rows are packed one after another with no padding.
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
  // The buffer must hold exactly width × height × 4 bytes; a 3 × 2 image needs 24.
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
    // Each 4-byte RGBA pixel packs into 3 bytes, with alpha dropped: the pixel at byte 4 lands at
    // byte 3.
    for (size_t i = 0, j = 0; i < pixels.data.size(); i += 4, j += 3) {
      rgb[j] = pixels.data[i];
      rgb[j + 1] = pixels.data[i + 1];
      rgb[j + 2] = pixels.data[i + 2];
    }
    source = rgb.data();
    image.format = PNG_FORMAT_RGB;
  }
  png_alloc_size_t needed = 0;
  // Two passes: the first asks libpng how many bytes the encoded image takes, the second writes
  // into a buffer of that size, and the final resize trims it to what was written.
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
  // The cast works because |manager| is the first member of JpegError, and info->err was set to
  // its address.
  JpegError* error = reinterpret_cast<JpegError*>(info->err);
  longjmp(error->jump, 1);
}

// Replaces libjpeg's message output so nothing is printed.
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
  // setjmp returns nonzero when JpegErrorExit jumps back from any libjpeg call below; the decoder
  // is then destroyed and the image refused.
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
  // Output is requested as RGB; a stream that still decodes to anything other than 3 components
  // per pixel is refused after start.
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  if (!SizeOk(info.output_width, info.output_height) ||
      info.output_components != 3) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  const size_t width = info.output_width;
  // Rows are written in place as RGBA with alpha 255; |y| is read before jpeg_read_scanlines
  // advances output_scanline.
  pixels.resize(width * info.output_height * 4);
  row.resize(width * 3);
  while (info.output_scanline < info.output_height) {
    size_t y = info.output_scanline;
    JSAMPROW rows[1] = {row.data()};
    // A read that returns no row ends the loop early, leaving the image incomplete.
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
  // After a complete decode this equals output_height.
  out->height = static_cast<int>(pixels.size() / (width * 4));
  out->data.swap(pixels);
  return true;
}

bool EncodeJpeg(const RgbaPixels& pixels,
                int quality,
                std::vector<uint8_t>* out) {
  // Alpha is dropped on the way, and a quality outside 1..100 is refused.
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
  // On a libjpeg error the compressor is destroyed and the output buffer that jpeg_mem_dest
  // allocated is freed.
  if (setjmp(error.jump)) {
    jpeg_destroy_compress(&info);
    free(buffer);
    return false;
  }
  jpeg_create_compress(&info);
  // jpeg_mem_dest allocates and grows |buffer| itself and updates |buffer_size|, which is why it
  // is released with free.
  jpeg_mem_dest(&info, &buffer, &buffer_size);
  info.image_width = pixels.width;
  info.image_height = pixels.height;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  // TRUE limits the quantisation table values to the baseline JPEG range.
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  const size_t width = pixels.width;
  while (info.next_scanline < info.image_height) {
    // next_scanline picks the source row, and each row is packed from RGBA to RGB in |row| before
    // writing.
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

namespace {

uint16_t Read16(const uint8_t* p) {
  // Little-endian, as in ICO and BMP headers.
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t Read32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

bool IsPng(const uint8_t* p, size_t size) {
  static const uint8_t kSignature[8] = {0x89, 'P',  'N',  'G',
                                        0x0D, 0x0A, 0x1A, 0x0A};
  return size >= 8 && memcmp(p, kSignature, 8) == 0;
}

bool IsJpeg(const uint8_t* p, size_t size) {
  // The JPEG start-of-image marker, followed by the first byte of the next marker.
  return size >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF;
}

// Icons (type 1) and cursors (type 2) share the format.
bool IsIco(const uint8_t* p, size_t size) {
  // An icon directory begins with a reserved 0 word and then the type.
  return size >= 6 && Read16(p) == 0 &&
         (Read16(p + 2) == 1 || Read16(p + 2) == 2);
}

bool IsBmp(const uint8_t* p, size_t size) {
  return size >= 2 && p[0] == 'B' && p[1] == 'M';
}

// Compression values of a bitmap info header.
constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiBitFields = 3;
constexpr uint32_t kBiAlphaBitFields = 6;

// One colour channel of a bit-field pixel, scaled to 0..255.
class BitField {
 public:
  // |shift_| counts the mask's trailing zero bits and |max_| is the mask shifted down: 0x7C00
  // gives shift 10 and max 31.
  explicit BitField(uint32_t mask) : mask_(mask) {
    if (!mask)
      return;
    while (!(mask & 1)) {
      mask >>= 1;
      ++shift_;
    }
    max_ = mask;
  }
  bool empty() const { return mask_ == 0; }
  uint8_t Get(uint32_t value) const {
    if (!mask_)
      return 0;
    // Scales the field to 0..255: with mask 0x7C00, the value 0x4000 gives field 16, and 16 × 255
    // / 31 = 131.
    return static_cast<uint8_t>(
        static_cast<uint64_t>((value & mask_) >> shift_) * 255 / max_);
  }

 private:
  uint32_t mask_ = 0;
  int shift_ = 0;
  uint32_t max_ = 1;
};

// A device-independent bitmap: its info header at |data| with |size| bytes
// from there on, its pixels |pixel_offset| bytes from |data| (0: right after
// the header, bit masks and palette, as in icons). In an icon the height
// counts the colour rows and then the rows of the transparency mask (one bit
// per pixel, 1 for transparent); its pixels are used when the colours carry
// no alpha of their own.
bool DecodeDib(const uint8_t* data,
               size_t size,
               size_t pixel_offset,
               bool icon,
               RgbaPixels* out) {
  *out = RgbaPixels();
  if (size < 40)
    return false;
  // The header starts with its own size; anything under the 40-byte info header, or past the end
  // of the data, is refused.
  const uint32_t header_size = Read32(data);
  if (header_size < 40 || header_size > size)
    return false;
  const int64_t width = static_cast<int32_t>(Read32(data + 4));
  const int64_t raw_height = static_cast<int32_t>(Read32(data + 8));
  const unsigned bits = Read16(data + 14);
  const uint32_t compression = Read32(data + 16);
  const uint32_t colors_used = Read32(data + 32);
  // A negative height means rows are stored top row first; otherwise the bottom row comes first.
  const bool top_down = raw_height < 0;
  uint64_t height = static_cast<uint64_t>(top_down ? -raw_height : raw_height);
  if (icon) {
    if (top_down)
      return false;
    // Halving drops the mask rows: an icon header height of 64 means 32 colour rows.
    height /= 2;
  }
  if (width <= 0 || !SizeOk(static_cast<uint64_t>(width), height))
    return false;

  size_t offset = header_size;
  uint32_t masks[4] = {0, 0, 0, 0};
  bool fields = false;
  if (compression == kBiBitFields || compression == kBiAlphaBitFields) {
    if (bits != 16 && bits != 32)
      return false;
    fields = true;
    const size_t count = compression == kBiAlphaBitFields ? 4 : 3;
    if (header_size >= 52) {
      // Version 4 and 5 headers hold the masks (alpha from 56 bytes on).
      for (size_t i = 0; i < 3; ++i)
        masks[i] = Read32(data + 40 + 4 * i);
      if (header_size >= 56)
        masks[3] = Read32(data + 52);
    } else {
      // Masks after a 40-byte header need 12 bytes, or 16 with alpha, before the end of the data.
      if (size - offset < 4 * count)
        return false;
      for (size_t i = 0; i < count; ++i)
        masks[i] = Read32(data + offset + 4 * i);
      offset += 4 * count;
    }
  } else if (compression == kBiRgb) {
    if (bits == 16) {
      fields = true;
      // 16-bit pixels without masks use 5 bits per channel, red highest; the top bit is unused, so
      // they carry no alpha.
      masks[0] = 0x7C00;
      masks[1] = 0x03E0;
      masks[2] = 0x001F;
    } else if (bits != 1 && bits != 4 && bits != 8 && bits != 24 &&
               bits != 32) {
      return false;
    }
  } else {
    // Run-length coded bitmaps and embedded JPEG/PNG: not in favicons.
    return false;
  }

  const uint8_t* palette = nullptr;
  size_t palette_size = 0;
  if (bits <= 8) {
    // A colour count of 0 means the full 2^bits entries, each 4 bytes in blue, green, red, unused
    // order: 8 bits give 256 entries, or 1024 bytes.
    palette_size = colors_used ? colors_used : (1u << bits);
    if (palette_size > (1u << bits) || (size - offset) / 4 < palette_size)
      return false;
    palette = data + offset;
    offset += palette_size * 4;
  }
  if (pixel_offset == 0)
    pixel_offset = offset;
  // Rows are padded to 4 bytes: width 5 at 24 bits gives (120 + 31) / 32 × 4 = 16 bytes, and its
  // 1-bit mask row takes 4 bytes.
  const uint64_t stride = (static_cast<uint64_t>(width) * bits + 31) / 32 * 4;
  const uint64_t mask_stride = (static_cast<uint64_t>(width) + 31) / 32 * 4;
  // Dividing instead of multiplying stride by height keeps the check from overflowing.
  if (pixel_offset > size || (size - pixel_offset) / stride < height)
    return false;
  const uint8_t* pixels = data + pixel_offset;
  const uint8_t* and_mask = nullptr;
  if (icon) {
    // Some icons end without their mask; they are then opaque.
    const uint64_t after = pixel_offset + stride * height;
    if ((size - after) / mask_stride >= height)
      and_mask = data + after;
  }

  const BitField red(masks[0]), green(masks[1]), blue(masks[2]),
      alpha(masks[3]);
  out->width = static_cast<int>(width);
  out->height = static_cast<int>(height);
  out->data.resize(static_cast<size_t>(width) * height * 4);
  bool any_alpha = false;
  for (uint64_t y = 0; y < height; ++y) {
    const uint64_t source_row = top_down ? y : height - 1 - y;
    const uint8_t* row = pixels + source_row * stride;
    uint8_t* target = &out->data[y * width * 4];
    for (int64_t x = 0; x < width; ++x) {
      uint8_t r = 0, g = 0, b = 0, a = 255;
      if (bits <= 8) {
        const unsigned per_byte = 8 / bits;
        const unsigned byte = row[x / per_byte];
        const unsigned shift = (per_byte - 1 - x % per_byte) * bits;
        // Pixels are packed from the byte's high bits down: at 4 bits, x = 3 reads byte 1 with
        // shift 0, its low nibble.
        const unsigned index = (byte >> shift) & ((1u << bits) - 1);
        // An index past the palette stays black.
        if (index < palette_size) {
          b = palette[index * 4];
          g = palette[index * 4 + 1];
          r = palette[index * 4 + 2];
        }
      } else if (fields) {
        const uint32_t value =
            bits == 16 ? Read16(row + x * 2) : Read32(row + x * 4);
        r = red.Get(value);
        g = green.Get(value);
        b = blue.Get(value);
        if (!alpha.empty()) {
          a = alpha.Get(value);
          any_alpha = any_alpha || a != 0;
        }
      } else {
        const uint8_t* p = row + x * (bits / 8);
        // Bytes are stored blue, green, red, then alpha at 32 bits.
        b = p[0];
        g = p[1];
        r = p[2];
        if (bits == 32) {
          a = p[3];
          any_alpha = any_alpha || a != 0;
        }
      }
      target[x * 4] = r;
      target[x * 4 + 1] = g;
      target[x * 4 + 2] = b;
      target[x * 4 + 3] = a;
    }
  }
  // The colours' own alpha is kept only when the format has an alpha channel and at least one
  // pixel uses it.
  const bool has_alpha_channel = (bits == 32 && !fields) || !alpha.empty();
  if (has_alpha_channel && any_alpha)
    return true;
  // No alpha (or all of it 0, which writers use for "unused"): the mask
  // decides, or the bitmap is opaque.
  for (uint64_t y = 0; y < height; ++y) {
    const uint8_t* mask_row =
        and_mask ? and_mask + (height - 1 - y) * mask_stride : nullptr;
    uint8_t* target = &out->data[y * width * 4];
    for (int64_t x = 0; x < width; ++x) {
      const bool transparent =
          mask_row && ((mask_row[x / 8] >> (7 - x % 8)) & 1);
      target[x * 4 + 3] = transparent ? 0 : 255;
    }
  }
  return true;
}

}  // namespace

bool DecodeBmp(const void* data, size_t size, RgbaPixels* out) {
  *out = RgbaPixels();
  const uint8_t* p = static_cast<const uint8_t*>(data);
  // A 14-byte file header comes before the 40-byte minimum info header.
  if (!p || size < 14 + 40 || !IsBmp(p, size))
    return false;
  const uint32_t pixel_offset = Read32(p + 10);
  if (pixel_offset < 14 + 40 || pixel_offset >= size)
    return false;
  // The file header's pixel offset counts from the file's start, so 14 is taken off to make it
  // relative to the bitmap header; an offset under 54 would point into the headers.
  return DecodeDib(p + 14, size - 14, pixel_offset - 14, false, out);
}

bool DecodeIco(const void* data,
               size_t size,
               int preferred_size,
               RgbaPixels* out) {
  *out = RgbaPixels();
  const uint8_t* p = static_cast<const uint8_t*>(data);
  if (!p || !IsIco(p, size))
    return false;
  // Directory entries are 16 bytes each after the 6-byte header, so 3 entries need 54 bytes;
  // checking by division keeps a large count from overflowing.
  const size_t count = Read16(p + 4);
  if (count == 0 || (size - 6) / 16 < count)
    return false;
  struct Entry {
    const uint8_t* data;
    size_t size;
    bool png;
    uint32_t longer_side;
    unsigned bits;
  };
  std::vector<Entry> entries;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* dir = p + 6 + 16 * i;
    const uint32_t length = Read32(dir + 8);
    const uint32_t offset = Read32(dir + 12);
    // Entries pointing outside the data, or too short for any header, are skipped rather than
    // failing the whole icon.
    if (offset >= size || length > size - offset || length < 8)
      continue;
    Entry entry;
    entry.data = p + offset;
    entry.size = length;
    entry.png = IsPng(entry.data, length);
    // The directory's sizes (0 for 256) may disagree with the data's;
    // the data's own header counts when it can be read.
    uint32_t width = dir[0] ? dir[0] : 256;
    uint32_t height = dir[1] ? dir[1] : 256;
    entry.bits = Read16(dir + 6);
    if (entry.png && length >= 24) {
      auto big_endian = [](const uint8_t* b) {
        return (static_cast<uint32_t>(b[0]) << 24) |
               (static_cast<uint32_t>(b[1]) << 16) |
               (static_cast<uint32_t>(b[2]) << 8) | b[3];
      };
      // The PNG header chunk holds the width and height big-endian at bytes 16 to 23.
      width = big_endian(entry.data + 16);
      height = big_endian(entry.data + 20);
      entry.bits = 32;
    } else if (!entry.png && length >= 40) {
      width = Read32(entry.data + 4);
      // A bitmap entry's header height also counts its mask rows.
      height = Read32(entry.data + 8) / 2;
      entry.bits = Read16(entry.data + 14);
    }
    entry.longer_side = std::max(width, height);
    entries.push_back(entry);
  }
  const uint32_t wanted =
      preferred_size > 0 ? static_cast<uint32_t>(preferred_size) : 0;
  // Best first: with a preferred size the smallest entry that covers it,
  // then the larger of the ones below it; without, the largest. More bits
  // per pixel first among entries of one size.
  std::stable_sort(
      entries.begin(), entries.end(), [wanted](const Entry& a, const Entry& b) {
        // Example: with 32 wanted and entries of 16, 48 and 32, the order is 32, 48, 16; with none
        // wanted it is 48, 32, 16. Ties in both size and bits keep directory order.
        const bool a_covers = a.longer_side >= wanted;
        const bool b_covers = b.longer_side >= wanted;
        if (a_covers != b_covers)
          return a_covers;
        if (a.longer_side != b.longer_side) {
          return (a_covers && wanted > 0) ? a.longer_side < b.longer_side
                                          : a.longer_side > b.longer_side;
        }
        return a.bits > b.bits;
      });
  for (const Entry& entry : entries) {
    // If the best entry fails to decode, the next one is tried.
    const bool ok = entry.png ? DecodePng(entry.data, entry.size, out)
                              : DecodeDib(entry.data, entry.size, 0, true, out);
    if (ok)
      return true;
  }
  *out = RgbaPixels();
  return false;
}

bool DecodeImage(const void* data,
                 size_t size,
                 int preferred_size,
                 RgbaPixels* out) {
  *out = RgbaPixels();
  const uint8_t* p = static_cast<const uint8_t*>(data);
  if (!p)
    return false;
  // Formats are told apart by their leading bytes alone.
  if (IsPng(p, size))
    return DecodePng(p, size, out);
  if (IsJpeg(p, size))
    return DecodeJpeg(p, size, out);
  if (IsIco(p, size))
    return DecodeIco(p, size, preferred_size, out);
  if (IsBmp(p, size))
    return DecodeBmp(p, size, out);
  return false;
}

RgbaPixels ScaleDownToFit(const RgbaPixels& pixels, int max_size) {
  const int longer = std::max(pixels.width, pixels.height);
  // The input comes back unchanged when it already fits, when |max_size| is not positive, or when
  // its buffer does not match its size.
  if (max_size <= 0 || longer <= max_size ||
      pixels.data.size() !=
          static_cast<size_t>(pixels.width) * pixels.height * 4) {
    return pixels;
  }
  const double factor = static_cast<double>(max_size) / longer;
  RgbaPixels out;
  // Both sides scale by one factor: 300 × 100 into 64 gives 64 × 21, and neither side drops below
  // 1.
  out.width = std::clamp(static_cast<int>(std::lround(pixels.width * factor)),
                         1, max_size);
  out.height = std::clamp(static_cast<int>(std::lround(pixels.height * factor)),
                          1, max_size);
  out.data.resize(static_cast<size_t>(out.width) * out.height * 4);
  // Source spans of each target column and row; each is at least one pixel
  // wide since the target is not larger than the source.
  auto spans = [](int from, int to) {
    std::vector<int> edges(to + 1);
    for (int i = 0; i <= to; ++i)
      edges[i] = static_cast<int>(static_cast<int64_t>(i) * from / to);
    return edges;
  };
  // Edges split the source evenly: 5 source pixels into 2 give edges 0, 2, 5, so target 0 averages
  // sources 0..1 and target 1 averages sources 2..4.
  const std::vector<int> xs = spans(pixels.width, out.width);
  const std::vector<int> ys = spans(pixels.height, out.height);
  const size_t source_stride = static_cast<size_t>(pixels.width) * 4;
  std::vector<uint64_t> sums(static_cast<size_t>(out.width) * 4);
  for (int y = 0; y < out.height; ++y) {
    std::fill(sums.begin(), sums.end(), 0);
    for (int sy = ys[y]; sy < ys[y + 1]; ++sy) {
      const uint8_t* row = &pixels.data[sy * source_stride];
      for (int x = 0; x < out.width; ++x) {
        uint64_t* sum = &sums[x * 4];
        for (int sx = xs[x]; sx < xs[x + 1]; ++sx) {
          const uint8_t* px = row + sx * 4;
          const uint64_t a = px[3];
          // Colour is summed weighted by alpha, so transparent pixels add nothing to the colour of
          // the average.
          sum[0] += px[0] * a;
          sum[1] += px[1] * a;
          sum[2] += px[2] * a;
          sum[3] += a;
        }
      }
    }
    uint8_t* target = &out.data[static_cast<size_t>(y) * out.width * 4];
    for (int x = 0; x < out.width; ++x) {
      const uint64_t* sum = &sums[x * 4];
      const uint64_t count =
          static_cast<uint64_t>(xs[x + 1] - xs[x]) * (ys[y + 1] - ys[y]);
      const uint64_t alpha = sum[3];
      for (int c = 0; c < 3; ++c) {
        target[x * 4 + c] =
            alpha ? static_cast<uint8_t>((sum[c] + alpha / 2) / alpha) : 0;
      }
      // Colour is the alpha-weighted mean and alpha the plain mean: an opaque red pixel and a
      // fully transparent one give red 255 and alpha (255 + 1) / 2 = 128.
      target[x * 4 + 3] = static_cast<uint8_t>((alpha + count / 2) / count);
    }
  }
  return out;
}

}  // namespace cef_internal
