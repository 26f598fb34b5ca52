/*
 * Tests the frame decoder with images built in the test itself. PNGs and JPEGs come from the
 * libpng and libjpeg encoders, malformed files from hand-built PNG chunks and patched JPEG frame
 * headers, and base64 text from a small encoder independent of DecodeBase64. PixelAt reads pixels
 * back as 0xAARRGGBB words, which are checked exactly for PNG and within a tolerance for lossy
 * JPEG. The failure test first fills the frame with a good picture so that clearing on error
 * shows, and the reuse test compares the pixel buffer address across decodes.
 */
#include "backend/chromium/frame_decoder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

#include "gtest/gtest.h"

namespace cef_internal {
namespace {

using Bytes = std::vector<uint8_t>;

// Encodes three bytes at a time and writes '=' where the last group runs short, so its output is
// always padded. Tests of unpadded text use literal strings instead.
std::string Base64(const Bytes& data) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < data.size(); i += 3) {
    uint32_t v = data[i] << 16;
    if (i + 1 < data.size())
      v |= data[i + 1] << 8;
    if (i + 2 < data.size())
      v |= data[i + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < data.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += i + 2 < data.size() ? kAlphabet[v & 63] : '=';
  }
  return out;
}

// A PNG written by libpng from |pixels| in |format| (PNG_FORMAT_*).
Bytes EncodePng(uint32_t format,
                int width,
                int height,
                const Bytes& pixels,
                const Bytes& colormap = {}) {
  // libpng's simplified writer is called twice. With a null buffer it only reports the size it
  // needs, and the second call writes into a vector of that size. A row stride of 0 means rows
  // packed at width times channels.
  png_image image;
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = format;
  // Each colormap entry is three RGB bytes.
  if (!colormap.empty())
    image.colormap_entries = static_cast<png_uint_32>(colormap.size() / 3);
  png_alloc_size_t size = 0;
  const void* map = colormap.empty() ? nullptr : colormap.data();
  EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0,
                                        pixels.data(), 0, map));
  Bytes out(size);
  EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0,
                                        pixels.data(), 0, map));
  out.resize(size);
  return out;
}

// A JPEG written by libjpeg from RGB (3 components) or grey (1) pixels.
Bytes EncodeJpeg(int width,
                 int height,
                 int components,
                 const Bytes& pixels,
                 int quality = 95) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr errors;
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // libjpeg allocates the output buffer itself. Its bytes are copied into a vector and the buffer
  // is released with std::free.
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = components;
  cinfo.in_color_space = components == 3 ? JCS_RGB : JCS_GRAYSCALE;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    // Source rows are packed, width * components bytes each, top to bottom.
    JSAMPROW row = const_cast<uint8_t*>(pixels.data()) +
                   cinfo.next_scanline * width * components;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  Bytes out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

void PutBigEndian32(Bytes* out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out->push_back(static_cast<uint8_t>(v >> shift));
}

// A PNG chunk is its data length, four type letters, the data, then a CRC-32 over the type and
// data only. That is why the CRC starts at |start|, after the length.
void PutChunk(Bytes* out, const char* type, const Bytes& data) {
  PutBigEndian32(out, static_cast<uint32_t>(data.size()));
  size_t start = out->size();
  out->insert(out->end(), type, type + 4);
  out->insert(out->end(), data.begin(), data.end());
  uLong crc = crc32(0, out->data() + start, out->size() - start);
  PutBigEndian32(out, static_cast<uint32_t>(crc));
}

// A PNG whose header (with a correct checksum) claims |width| x |height|;
// the pixel data is a single empty row, so only the header is believable.
Bytes PngWithHeader(uint32_t width, uint32_t height) {
  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes ihdr;
  PutBigEndian32(&ihdr, width);
  PutBigEndian32(&ihdr, height);
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA.
  PutChunk(&out, "IHDR", ihdr);
  Bytes idat = {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01};
  PutChunk(&out, "IDAT", idat);
  PutChunk(&out, "IEND", {});
  return out;
}

// |jpeg| with its frame header claiming |width| x |height|.
Bytes JpegWithSize(Bytes jpeg, int width, int height) {
  // Looks for the baseline start-of-frame marker. A two-byte length and a one-byte precision
  // follow the marker, so the height sits at offsets 5-6 and the width at 7-8, both big-endian.
  // The bound i + 8 < size keeps every write inside the buffer.
  for (size_t i = 2; i + 8 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
      jpeg[i + 5] = static_cast<uint8_t>(height >> 8);
      jpeg[i + 6] = static_cast<uint8_t>(height);
      jpeg[i + 7] = static_cast<uint8_t>(width >> 8);
      jpeg[i + 8] = static_cast<uint8_t>(width);
      return jpeg;
    }
  }
  ADD_FAILURE() << "no baseline frame header";
  return jpeg;
}

uint32_t PixelAt(const BgraFrame& f, int x, int y) {
  // The offset assumes rows of exactly width * 4 bytes with no padding.
  const uint8_t* p = f.pixels.data() + (y * f.width + x) * 4;
  // Bytes B, G, R, A: the little-endian word 0xAARRGGBB.
  return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24);
}

// Solid RGB image of |width| x |height| with the colour depending on the
// position, so that a row or column mix-up shows.
Bytes Gradient(int width, int height) {
  // Example: pixel (2, 1) is 26, 29, 17. Larger values wrap at 256 through the uint8_t cast.
  Bytes rgb;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      rgb.push_back(static_cast<uint8_t>(x * 13));
      rgb.push_back(static_cast<uint8_t>(y * 29));
      rgb.push_back(static_cast<uint8_t>(x * 7 + y * 3));
    }
  }
  return rgb;
}

TEST(FrameDecoderTest, Base64) {
  struct Case {
    const char* text;
    bool ok;
    const char* bytes;
  } cases[] = {
      {"", true, ""},
      {"QQ==", true, "A"},
      {"QUI=", true, "AB"},
      {"QUJD", true, "ABC"},
      {"QQ", true, "A"},
      {"QUI", true, "AB"},
      {"QUJDRA==", true, "ABCD"},
      {"+/+/", true, "\xfb\xff\xbf"},
      {"Q", false, ""},
      {"QUJDR", false, ""},
      {"QQ=", false, ""},
      {"Q===", false, ""},
      {"QQ==QQ==", false, ""},
      {"QU I=", false, ""},
      {"QUI=\n", false, ""},
      {"QUJ*", false, ""},
      {"-_-_", false, ""},
      {"QUJD\xc3\xa9", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // |out| starts non-empty, so each case also checks that its contents are replaced and that a
    // failure leaves it empty.
    Bytes out = {1, 2, 3};
    EXPECT_EQ(c.ok, DecodeBase64(c.text, &out));
    EXPECT_EQ(std::string(c.bytes), std::string(out.begin(), out.end()));
  }
}

TEST(FrameDecoderTest, Base64AllByteValues) {
  // The lengths cover remainders 0, 1 and 2 modulo 3, so every padding form appears. Because 97 is
  // odd, 256 or more bytes of i * 97 + 11 reach every byte value.
  for (size_t length : {0, 1, 2, 3, 255, 256, 257, 1000}) {
    Bytes data(length);
    for (size_t i = 0; i < length; ++i)
      data[i] = static_cast<uint8_t>(i * 97 + 11);
    Bytes out;
    ASSERT_TRUE(DecodeBase64(Base64(data), &out));
    EXPECT_EQ(data, out) << length;
  }
}

TEST(FrameDecoderTest, Sniff) {
  Bytes png = EncodePng(PNG_FORMAT_RGB, 1, 1, {1, 2, 3});
  Bytes jpeg = EncodeJpeg(8, 8, 1, Bytes(64, 100));
  EXPECT_EQ(ImageFormat::kPng, SniffImageFormat(png.data(), png.size()));
  EXPECT_EQ(ImageFormat::kJpeg, SniffImageFormat(jpeg.data(), jpeg.size()));
  // Both inputs are cut one byte short of the signature, which must then not match.
  EXPECT_EQ(ImageFormat::kUnknown, SniffImageFormat(png.data(), 7));
  EXPECT_EQ(ImageFormat::kUnknown, SniffImageFormat(jpeg.data(), 2));
  const uint8_t gif[] = {'G', 'I', 'F', '8', '9', 'a', 0, 0};
  EXPECT_EQ(ImageFormat::kUnknown, SniffImageFormat(gif, sizeof(gif)));
}

TEST(FrameDecoderTest, PngPixelsExactly) {
  // Expected words are 0xAARRGGBB. Grey expands to three equal channels, and palette indices pick
  // colormap entries: index 2 gives 1, 2, 3, which is 0xFF010203.
  struct Case {
    const char* what;
    uint32_t format;
    int width, height;
    Bytes pixels;
    Bytes colormap;
    // Expected BGRA words, row by row.
    std::vector<uint32_t> expected;
  } cases[] = {
      {"rgb",
       PNG_FORMAT_RGB,
       3,
       2,
       {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30, 0, 0, 0, 255, 255, 255},
       {},
       {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF0A141E, 0xFF000000,
        0xFFFFFFFF}},
      {"rgba premultiplied",
       PNG_FORMAT_RGBA,
       4,
       1,
       {200, 100, 50, 255, 200, 100, 50, 128, 200, 100, 50, 0, 255, 255, 255,
        1},
       {},
       // 200 * 128 / 255 = 100.4, 100 * 128 / 255 = 50.2, 50 * 128 / 255 =
       // 25.1; alpha 0 is all zero; 255 * 1 / 255 = 1.
       {0xFFC86432, 0x80643219, 0x00000000, 0x01010101}},
      {"grey",
       PNG_FORMAT_GRAY,
       2,
       2,
       {0, 77, 200, 255},
       {},
       {0xFF000000, 0xFF4D4D4D, 0xFFC8C8C8, 0xFFFFFFFF}},
      {"palette",
       PNG_FORMAT_RGB_COLORMAP,
       3,
       1,
       {2, 0, 1},
       {9, 8, 7, 250, 128, 3, 1, 2, 3},
       {0xFF010203, 0xFF090807, 0xFFFA8003}},
      {"one pixel", PNG_FORMAT_RGB, 1, 1, {1, 2, 3}, {}, {0xFF010203}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes png = EncodePng(c.format, c.width, c.height, c.pixels, c.colormap);
    BgraFrame frame;
    std::string error;
    ASSERT_TRUE(DecodeImage(png.data(), png.size(), &frame, &error)) << error;
    ASSERT_EQ(c.width, frame.width);
    ASSERT_EQ(c.height, frame.height);
    // The buffer must hold exactly width * height * 4 bytes, with no row padding.
    ASSERT_EQ(size_t(c.width * c.height * 4), frame.pixels.size());
    for (int i = 0; i < c.width * c.height; ++i)
      EXPECT_EQ(c.expected[i], PixelAt(frame, i % c.width, i / c.width))
          << "pixel " << i;
  }
}

TEST(FrameDecoderTest, PngOddSizeKeepsRowsApart) {
  // A 17-pixel row is 68 bytes, so a wrong stride would shift later rows and the
  // position-dependent gradient would show it.
  const int w = 17, h = 9;
  Bytes rgb = Gradient(w, h);
  Bytes png = EncodePng(PNG_FORMAT_RGB, w, h, rgb);
  BgraFrame frame;
  std::string error;
  ASSERT_TRUE(DecodeImage(png.data(), png.size(), &frame, &error)) << error;
  ASSERT_EQ(w, frame.width);
  ASSERT_EQ(h, frame.height);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint8_t* s = &rgb[(y * w + x) * 3];
      uint32_t want = 0xFF000000u | (s[0] << 16) | (s[1] << 8) | s[2];
      ASSERT_EQ(want, PixelAt(frame, x, y)) << x << "," << y;
    }
  }
}

TEST(FrameDecoderTest, JpegPixelsClose) {
  struct Case {
    const char* what;
    int width, height, components;
  } cases[] = {
      {"rgb 16x16", 16, 16, 3},
      {"rgb odd 17x9", 17, 9, 3},
      {"grey 10x3", 10, 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Left half one colour, right half another, so the channel order and
    // the column order both show.
    auto colour = [&](int x) -> std::vector<uint8_t> {
      if (c.components == 1)
        return {static_cast<uint8_t>(x < c.width / 2 ? 40 : 220)};
      return x < c.width / 2 ? std::vector<uint8_t>{230, 40, 10}
                             : std::vector<uint8_t>{20, 60, 210};
    };
    Bytes pixels;
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x)
        for (uint8_t v : colour(x))
          pixels.push_back(v);
    Bytes jpeg = EncodeJpeg(c.width, c.height, c.components, pixels);
    BgraFrame frame;
    std::string error;
    ASSERT_TRUE(DecodeImage(jpeg.data(), jpeg.size(), &frame, &error)) << error;
    ASSERT_EQ(c.width, frame.width);
    ASSERT_EQ(c.height, frame.height);
    ASSERT_EQ(size_t(c.width * c.height * 4), frame.pixels.size());
    // Away from the edge between the halves JPEG keeps colours close.
    for (int y = 0; y < c.height; ++y) {
      // Only the two outer columns on each side are checked, away from the colour edge where JPEG
      // error can exceed the tolerance of 8.
      for (int x : {0, 1, c.width - 2, c.width - 1}) {
        std::vector<uint8_t> want = colour(x);
        if (want.size() == 1)
          want = {want[0], want[0], want[0]};
        const uint8_t* p = frame.pixels.data() + (y * c.width + x) * 4;
        // BGRA puts blue first, so byte 0 is compared with the RGB source's third value.
        EXPECT_NEAR(want[2], p[0], 8) << "blue at " << x << "," << y;
        EXPECT_NEAR(want[1], p[1], 8) << "green at " << x << "," << y;
        EXPECT_NEAR(want[0], p[2], 8) << "red at " << x << "," << y;
        // JPEG has no alpha, so every decoded pixel must be opaque.
        EXPECT_EQ(255, p[3]);
      }
    }
  }
}

TEST(FrameDecoderTest, BadInputFailsCleanly) {
  Bytes png = EncodePng(PNG_FORMAT_RGB, 64, 64, Gradient(64, 64));
  Bytes jpeg = EncodeJpeg(64, 64, 3, Gradient(64, 64));
  Bytes png_garbage(png.begin(), png.begin() + 8);
  // The real signature is kept so these bytes reach the decoder and fail inside it, not at
  // sniffing.
  png_garbage.resize(200, 0x5A);
  Bytes jpeg_garbage(jpeg.begin(), jpeg.begin() + 3);
  jpeg_garbage.resize(200, 0x5A);
  Bytes png_bad_crc = png;
  // The header chunk's data starts at byte 16, after the 8-byte signature, 4-byte length and
  // 4-byte type. Flipping a bit at byte 20 makes the chunk's CRC wrong.
  png_bad_crc[20] ^= 0x01;  // Inside the header chunk.
  // The size cases follow SizeAllowed. 16385 x 1 is under the pixel cap but over the side limit,
  // 16384 x 16384 passes the side limit but not the pixel cap, and a zero side has no pixels.
  struct Case {
    const char* what;
    Bytes data;
  } cases[] = {
      {"empty", {}},
      {"text", {'h', 'e', 'l', 'l', 'o'}},
      {"png signature only", Bytes(png.begin(), png.begin() + 8)},
      {"png then garbage", png_garbage},
      {"png bad checksum", png_bad_crc},
      {"png truncated in the header", Bytes(png.begin(), png.begin() + 20)},
      {"png truncated in the data", Bytes(png.begin(), png.end() - 40)},
      {"png of zero width", PngWithHeader(0, 10)},
      {"png of zero height", PngWithHeader(10, 0)},
      {"png far larger than a screen", PngWithHeader(100000, 100000)},
      {"png too wide", PngWithHeader(16385, 1)},
      {"png of too many pixels", PngWithHeader(16384, 16384)},
      {"jpeg start only", Bytes(jpeg.begin(), jpeg.begin() + 3)},
      {"jpeg then garbage", jpeg_garbage},
      {"jpeg truncated in the header", Bytes(jpeg.begin(), jpeg.begin() + 100)},
      {"jpeg truncated in the data", Bytes(jpeg.begin(), jpeg.end() - 200)},
      {"jpeg of zero height", JpegWithSize(jpeg, 64, 0)},
      {"jpeg of zero width", JpegWithSize(jpeg, 0, 64)},
      {"jpeg far larger than a screen", JpegWithSize(jpeg, 60000, 60000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A frame that held a picture before must not keep it.
    BgraFrame frame;
    std::string error;
    ASSERT_TRUE(DecodeImage(png.data(), png.size(), &frame, &error));
    error.clear();
    EXPECT_FALSE(DecodeImage(c.data.data(), c.data.size(), &frame, &error));
    EXPECT_TRUE(frame.empty());
    EXPECT_TRUE(frame.pixels.empty());
    // Whatever stage produced the error, the message must start with the prefix.
    EXPECT_EQ(0u, error.find("chromium: ")) << error;
  }
}

TEST(FrameDecoderTest, PngWithoutEndChunkHasEveryPixel) {
  // Only the final IEND chunk is missing: the pixel data is whole, so the
  // frame is good (libpng's reader stops after the last row).
  Bytes png = EncodePng(PNG_FORMAT_RGB, 64, 64, Gradient(64, 64));
  // IEND is 12 bytes: a zero length, its type and its CRC, with no data.
  png.resize(png.size() - 12);
  BgraFrame frame;
  std::string error;
  ASSERT_TRUE(DecodeImage(png.data(), png.size(), &frame, &error)) << error;
  // Pixel (63, 63) is the last one written, 51, 35, 118 after wrapping, so a match shows every row
  // arrived.
  EXPECT_EQ(0xFF000000u | ((63 * 13 & 0xFF) << 16) | ((63 * 29 & 0xFF) << 8) |
                ((63 * 7 + 63 * 3) & 0xFF),
            PixelAt(frame, 63, 63));
}

TEST(FrameDecoderTest, ReusesTheFrame) {
  Bytes big = EncodePng(PNG_FORMAT_RGB, 40, 30, Gradient(40, 30));
  Bytes small = EncodeJpeg(8, 4, 3, Gradient(8, 4));
  BgraFrame frame;
  std::string error;
  ASSERT_TRUE(DecodeImage(big.data(), big.size(), &frame, &error));
  // The 8 x 4 JPEG fits in the capacity left by 40 x 30 x 4 bytes, so resize must keep this
  // address.
  const uint8_t* storage = frame.pixels.data();
  ASSERT_TRUE(DecodeImage(small.data(), small.size(), &frame, &error));
  EXPECT_EQ(8, frame.width);
  EXPECT_EQ(4, frame.height);
  EXPECT_EQ(8u * 4 * 4, frame.pixels.size());
  EXPECT_EQ(storage, frame.pixels.data());
  ASSERT_TRUE(DecodeImage(big.data(), big.size(), &frame, &error));
  EXPECT_EQ(40u * 30 * 4, frame.pixels.size());
  // After growing back, (1, 1) must read 13, 29, 10 from the gradient whether or not the storage
  // moved.
  EXPECT_EQ(0xFF000000u | (13 << 16) | (29 << 8) | 10, PixelAt(frame, 1, 1));
}

TEST(FrameDecoderTest, ScreencastFrame) {
  Bytes png = EncodePng(PNG_FORMAT_RGB, 5, 3, Gradient(5, 3));
  Bytes scratch;
  BgraFrame frame;
  std::string error;
  ASSERT_TRUE(DecodeScreencastFrame(Base64(png), &scratch, &frame, &error))
      << error;
  EXPECT_EQ(5, frame.width);
  EXPECT_EQ(3, frame.height);
  // (4, 2) of the gradient is 52, 58, 34.
  EXPECT_EQ(0xFF000000u | (4 * 13 << 16) | (2 * 29 << 8) | (4 * 7 + 2 * 3),
            PixelAt(frame, 4, 2));

  // The space and '!' are outside the alphabet, so this fails at base64 and the message must say
  // so.
  EXPECT_FALSE(DecodeScreencastFrame("not base64!", &scratch, &frame, &error));
  EXPECT_TRUE(frame.empty());
  EXPECT_NE(std::string::npos, error.find("base64")) << error;

  // This is valid base64, but its six bytes match no image signature, so decoding gets as far as
  // sniffing and the frame must still be emptied.
  EXPECT_FALSE(DecodeScreencastFrame(Base64({1, 2, 3, 4, 5, 6}), &scratch,
                                     &frame, &error));
  EXPECT_TRUE(frame.empty());
  // Empty text is valid base64 of zero bytes, so this fails in DecodeImage as an empty frame.
  EXPECT_FALSE(DecodeScreencastFrame("", &scratch, &frame, &error));
}

}  // namespace
}  // namespace cef_internal
