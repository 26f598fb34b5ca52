// What DownloadImage makes of a fetched body, without the network: icons
// (PNG and bitmap entries, the entry picked for a size), bitmaps, scaling
// down, data: URLs and bodies that are no image. The fetch itself is tested
// against a real server in backend/chromium/chromium_favicon_test.cc.

#include "image_download.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "image_codec.h"

namespace {

using cef_internal::DecodeBmp;
using cef_internal::DecodeIco;
using cef_internal::DecodeImage;
using cef_internal::EncodeJpeg;
using cef_internal::EncodePng;
using cef_internal::ImageDownload;
using cef_internal::RgbaPixels;
using cef_internal::ScaleDownToFit;

struct Rgba {
  uint8_t r, g, b, a;
};

bool operator==(const Rgba& x, const Rgba& y) {
  return x.r == y.r && x.g == y.g && x.b == y.b && x.a == y.a;
}

std::ostream& operator<<(std::ostream& out, const Rgba& c) {
  return out << "rgba(" << int(c.r) << "," << int(c.g) << "," << int(c.b) << ","
             << int(c.a) << ")";
}

RgbaPixels Solid(int width, int height, Rgba color) {
  RgbaPixels pixels;
  pixels.width = width;
  pixels.height = height;
  for (int i = 0; i < width * height; ++i) {
    pixels.data.insert(pixels.data.end(), {color.r, color.g, color.b, color.a});
  }
  return pixels;
}

Rgba At(const RgbaPixels& pixels, int x, int y) {
  const uint8_t* p =
      &pixels.data[(static_cast<size_t>(y) * pixels.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

std::string Png(const RgbaPixels& pixels) {
  std::vector<uint8_t> png;
  EXPECT_TRUE(EncodePng(pixels, true, &png));
  return std::string(png.begin(), png.end());
}

void Put16(std::string* out, uint32_t v) {
  out->push_back(static_cast<char>(v & 0xFF));
  out->push_back(static_cast<char>((v >> 8) & 0xFF));
}

void Put32(std::string* out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// A bitmap info header (40 bytes).
std::string InfoHeader(int width, int height, int bits, int colors = 0) {
  std::string h;
  Put32(&h, 40);
  Put32(&h, static_cast<uint32_t>(width));
  Put32(&h, static_cast<uint32_t>(height));
  Put16(&h, 1);
  Put16(&h, bits);
  Put32(&h, 0);  // BI_RGB
  Put32(&h, 0);
  Put32(&h, 0);
  Put32(&h, 0);
  Put32(&h, colors);
  Put32(&h, 0);
  return h;
}

// The AND mask of an icon entry: |transparent(x, y)| for the top-down
// pixel (x, y); rows bottom-up, padded to 4 bytes.
template <typename F>
std::string AndMask(int width, int height, F transparent) {
  const int stride = (width + 31) / 32 * 4;
  std::string mask;
  for (int row = height - 1; row >= 0; --row) {
    std::string line(stride, '\0');
    for (int x = 0; x < width; ++x) {
      if (transparent(x, row))
        line[x / 8] = static_cast<char>(line[x / 8] | (0x80 >> (x % 8)));
    }
    mask += line;
  }
  return mask;
}

// A 32-bit icon bitmap of |pixels| (alpha kept) with an empty mask.
std::string Dib32(const RgbaPixels& pixels) {
  std::string dib = InfoHeader(pixels.width, pixels.height * 2, 32);
  for (int y = pixels.height - 1; y >= 0; --y) {
    for (int x = 0; x < pixels.width; ++x) {
      Rgba c = At(pixels, x, y);
      dib.push_back(static_cast<char>(c.b));
      dib.push_back(static_cast<char>(c.g));
      dib.push_back(static_cast<char>(c.r));
      dib.push_back(static_cast<char>(c.a));
    }
  }
  return dib +
         AndMask(pixels.width, pixels.height, [](int, int) { return false; });
}

// An .ico of |entries|, each given as its data (PNG or bitmap) and the size
// its directory entry claims.
std::string Ico(const std::vector<std::pair<std::string, int>>& entries) {
  std::string ico;
  Put16(&ico, 0);
  Put16(&ico, 1);
  Put16(&ico, static_cast<uint32_t>(entries.size()));
  uint32_t offset = 6 + 16 * static_cast<uint32_t>(entries.size());
  for (const auto& entry : entries) {
    const int size = entry.second;
    ico.push_back(static_cast<char>(size >= 256 ? 0 : size));
    ico.push_back(static_cast<char>(size >= 256 ? 0 : size));
    ico.push_back(0);
    ico.push_back(0);
    Put16(&ico, 1);
    Put16(&ico, 32);
    Put32(&ico, static_cast<uint32_t>(entry.first.size()));
    Put32(&ico, offset);
    offset += static_cast<uint32_t>(entry.first.size());
  }
  for (const auto& entry : entries)
    ico += entry.first;
  return ico;
}

const Rgba kRed = {255, 0, 0, 255};
const Rgba kGreen = {0, 255, 0, 255};
const Rgba kBlue = {0, 0, 255, 255};
const Rgba kYellow = {255, 255, 0, 255};
const Rgba kClear = {0, 0, 0, 0};

// The entry an icon gives for a size: the smallest one at least that large,
// else the largest; the largest without a size. Entries are listed out of
// order, and mix PNG and bitmap data.
TEST(IcoTest, PicksTheEntryForTheSize) {
  const std::string ico = Ico({{Png(Solid(32, 32, kGreen)), 32},
                               {Dib32(Solid(16, 16, kRed)), 16},
                               {Png(Solid(64, 64, kBlue)), 64},
                               {Dib32(Solid(24, 24, kYellow)), 24}});
  const struct {
    int preferred;
    int size;
    Rgba color;
  } cases[] = {
      {0, 64, kBlue},    {16, 16, kRed},   {17, 24, kYellow},
      {24, 24, kYellow}, {25, 32, kGreen}, {48, 64, kBlue},
      {64, 64, kBlue},   {128, 64, kBlue}, {1, 16, kRed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.preferred);
    RgbaPixels pixels;
    ASSERT_TRUE(DecodeIco(ico.data(), ico.size(), c.preferred, &pixels));
    EXPECT_EQ(c.size, pixels.width);
    EXPECT_EQ(c.size, pixels.height);
    EXPECT_EQ(c.color, At(pixels, c.size / 2, c.size / 2));
  }
}

// The directory's sizes may lie (256 is written as 0); the entry's own
// header counts. An entry that does not decode, or points past the end of
// the file, gives way to the next best.
TEST(IcoTest, TrustsTheDataAndSkipsBrokenEntries) {
  std::string broken_png = Png(Solid(48, 48, kRed));
  broken_png.resize(broken_png.size() / 2);
  std::string ico = Ico({{broken_png, 48},
                         {Png(Solid(40, 40, kGreen)), 16},
                         {Dib32(Solid(20, 20, kBlue)), 0}});
  RgbaPixels pixels;
  ASSERT_TRUE(DecodeIco(ico.data(), ico.size(), 32, &pixels));
  EXPECT_EQ(40, pixels.width);
  EXPECT_EQ(kGreen, At(pixels, 0, 0));
  ASSERT_TRUE(DecodeIco(ico.data(), ico.size(), 16, &pixels));
  EXPECT_EQ(20, pixels.width);
  EXPECT_EQ(kBlue, At(pixels, 0, 0));

  // The last entry's offset moved past the end.
  std::string past_end = ico;
  const size_t last_offset = 6 + 16 * 2 + 12;
  past_end[last_offset + 2] = 0x7F;
  ASSERT_TRUE(DecodeIco(past_end.data(), past_end.size(), 16, &pixels));
  EXPECT_EQ(40, pixels.width);

  // Nothing usable at all.
  const std::string only_broken = Ico({{broken_png, 48}});
  EXPECT_FALSE(DecodeIco(only_broken.data(), only_broken.size(), 0, &pixels));
  EXPECT_TRUE(pixels.data.empty());
  EXPECT_FALSE(DecodeIco(ico.data(), 5, 0, &pixels));
  const std::string no_entries = Ico({});
  EXPECT_FALSE(DecodeIco(no_entries.data(), no_entries.size(), 0, &pixels));
}

// Palette bitmaps of 1, 4 and 8 bits and 24-bit ones, as old favicons are:
// colours from the palette, transparency from the AND mask, rows
// bottom-up. The 4x2 image is red on its top row, blue on the bottom one,
// and its right column is masked out.
TEST(IcoTest, DecodesPaletteAndTrueColourBitmapsWithTheirMask) {
  const int width = 4, height = 2;
  auto masked = [](int x, int) { return x == 3; };
  for (int bits : {1, 4, 8, 24}) {
    SCOPED_TRACE(bits);
    std::string dib;
    if (bits == 24) {
      dib = InfoHeader(width, height * 2, 24);
      for (int row = height - 1; row >= 0; --row) {
        const Rgba c = row == 0 ? kRed : kBlue;
        std::string line;
        for (int x = 0; x < width; ++x)
          line += {static_cast<char>(c.b), static_cast<char>(c.g),
                   static_cast<char>(c.r)};
        line.resize((line.size() + 3) / 4 * 4, '\0');
        dib += line;
      }
    } else {
      dib = InfoHeader(width, height * 2, bits, 2);
      // Palette: 0 red, 1 blue (B, G, R, 0).
      dib += std::string("\x00\x00\xFF\x00\xFF\x00\x00\x00", 8);
      const int stride = (width * bits + 31) / 32 * 4;
      for (int row = height - 1; row >= 0; --row) {
        std::string line(stride, '\0');
        const int index = row == 0 ? 0 : 1;
        for (int x = 0; x < width; ++x) {
          const int bit = x * bits;
          line[bit / 8] = static_cast<char>(line[bit / 8] |
                                            (index << (8 - bits - bit % 8)));
        }
        dib += line;
      }
    }
    dib += AndMask(width, height, masked);
    const std::string ico = Ico({{dib, width}});
    RgbaPixels pixels;
    ASSERT_TRUE(DecodeIco(ico.data(), ico.size(), 0, &pixels));
    ASSERT_EQ(width, pixels.width);
    ASSERT_EQ(height, pixels.height);
    EXPECT_EQ(kRed, At(pixels, 0, 0));
    EXPECT_EQ(kRed, At(pixels, 2, 0));
    EXPECT_EQ(kBlue, At(pixels, 1, 1));
    EXPECT_EQ(0, At(pixels, 3, 0).a);
    EXPECT_EQ(0, At(pixels, 3, 1).a);
  }
}

// A 32-bit entry's own alpha wins over its mask; one whose alpha is all
// zero (written by tools that ignore it) takes the mask instead.
TEST(IcoTest, ThirtyTwoBitAlphaOrMask) {
  RgbaPixels half = Solid(2, 1, kGreen);
  half.data[3] = 128;
  std::string with_alpha = Dib32(half);
  std::string ico = Ico({{with_alpha, 2}});
  RgbaPixels pixels;
  ASSERT_TRUE(DecodeIco(ico.data(), ico.size(), 0, &pixels));
  EXPECT_EQ((Rgba{0, 255, 0, 128}), At(pixels, 0, 0));
  EXPECT_EQ(kGreen, At(pixels, 1, 0));

  std::string no_alpha = InfoHeader(2, 2, 32);
  no_alpha += std::string("\x00\xFF\x00\x00\x00\xFF\x00\x00", 8);
  no_alpha += AndMask(2, 1, [](int x, int) { return x == 0; });
  ico = Ico({{no_alpha, 2}});
  ASSERT_TRUE(DecodeIco(ico.data(), ico.size(), 0, &pixels));
  EXPECT_EQ(0, At(pixels, 0, 0).a);
  EXPECT_EQ(kGreen, At(pixels, 1, 0));
}

// Bitmap files: bottom-up and top-down rows, 16-bit 5-5-5 pixels.
TEST(BmpTest, DecodesFiles) {
  auto file = [](const std::string& dib_header, const std::string& rows) {
    std::string bmp = "BM";
    Put32(&bmp, static_cast<uint32_t>(14 + dib_header.size() + rows.size()));
    Put32(&bmp, 0);
    Put32(&bmp, static_cast<uint32_t>(14 + dib_header.size()));
    return bmp + dib_header + rows;
  };
  // 1x2, 24 bits: stored rows red then blue.
  const std::string rows("\x00\x00\xFF\x00\xFF\x00\x00\x00", 8);
  RgbaPixels pixels;
  std::string bottom_up = file(InfoHeader(1, 2, 24), rows);
  ASSERT_TRUE(DecodeBmp(bottom_up.data(), bottom_up.size(), &pixels));
  EXPECT_EQ(kBlue, At(pixels, 0, 0));
  EXPECT_EQ(kRed, At(pixels, 0, 1));
  std::string top_down = file(InfoHeader(1, -2, 24), rows);
  ASSERT_TRUE(DecodeImage(top_down.data(), top_down.size(), 0, &pixels));
  EXPECT_EQ(kRed, At(pixels, 0, 0));
  EXPECT_EQ(kBlue, At(pixels, 0, 1));
  // 16 bits: 0x7C00 is full red, 0x001F full blue.
  std::string rows16("\x00\x7C\x00\x00\x1F\x00\x00\x00", 8);
  std::string five = file(InfoHeader(1, -2, 16), rows16);
  ASSERT_TRUE(DecodeBmp(five.data(), five.size(), &pixels));
  EXPECT_EQ(kRed, At(pixels, 0, 0));
  EXPECT_EQ(kBlue, At(pixels, 0, 1));
  // Rows cut short.
  std::string cut = bottom_up.substr(0, bottom_up.size() - 2);
  EXPECT_FALSE(DecodeBmp(cut.data(), cut.size(), &pixels));
}

// Shrinking keeps the aspect ratio (the longer side becomes the limit),
// leaves images that fit alone, and each half of a two-colour image keeps
// its colour.
TEST(ScaleDownToFitTest, KeepsAspectAndColours) {
  const struct {
    int width, height, max, want_width, want_height;
  } cases[] = {
      {200, 100, 50, 50, 25}, {100, 200, 50, 25, 50}, {64, 64, 16, 16, 16},
      {30, 20, 50, 30, 20},   {50, 50, 50, 50, 50},   {1000, 3, 10, 10, 1},
      {80, 40, 0, 80, 40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.width << "x" << c.height << " to " << c.max);
    RgbaPixels in = Solid(c.width, c.height, kBlue);
    // The left half red.
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width / 2; ++x) {
        uint8_t* p = &in.data[(y * c.width + x) * 4];
        p[0] = 255;
        p[2] = 0;
      }
    }
    RgbaPixels out = ScaleDownToFit(in, c.max);
    ASSERT_EQ(c.want_width, out.width);
    ASSERT_EQ(c.want_height, out.height);
    ASSERT_EQ(static_cast<size_t>(out.width) * out.height * 4, out.data.size());
    if (out.width >= 2) {
      EXPECT_EQ(kRed, At(out, 0, out.height - 1));
      EXPECT_EQ(kBlue, At(out, out.width - 1, 0));
    }
  }
}

// Transparent pixels lend no colour to the ones they are averaged with;
// they only lower the alpha.
TEST(ScaleDownToFitTest, WeighsColoursByAlpha) {
  RgbaPixels in = Solid(2, 2, kClear);
  in.data[4] = 255;  // (1, 0) opaque red
  in.data[7] = 255;
  RgbaPixels out = ScaleDownToFit(in, 1);
  ASSERT_EQ(1, out.width);
  EXPECT_EQ((Rgba{255, 0, 0, 64}), At(out, 0, 0));
  out = ScaleDownToFit(Solid(4, 4, kClear), 2);
  EXPECT_EQ(kClear, At(out, 1, 1));
}

// The image made of a body: every format by its content (the name and
// type the server gave play no part), scaled to the size asked for; null
// for a body that is no image or is cut short.
TEST(ImageDownloadTest, MakesImagesOfBodies) {
  RgbaPixels big = Solid(120, 60, kGreen);
  std::vector<uint8_t> jpeg;
  ASSERT_TRUE(EncodeJpeg(Solid(40, 80, kRed), 90, &jpeg));
  const std::string ico =
      Ico({{Png(Solid(16, 16, kRed)), 16}, {Png(Solid(48, 48, kBlue)), 48}});
  const struct {
    const char* name;
    std::string body;
    uint32_t max;
    int width, height;
    Rgba color;
  } cases[] = {
      {"png", Png(big), 0, 120, 60, kGreen},
      {"png scaled", Png(big), 30, 30, 15, kGreen},
      {"png fits", Png(big), 500, 120, 60, kGreen},
      {"jpeg scaled", std::string(jpeg.begin(), jpeg.end()), 20, 10, 20, kRed},
      {"ico exact entry", ico, 16, 16, 16, kRed},
      {"ico larger entry scaled", ico, 24, 24, 24, kBlue},
      {"ico largest", ico, 0, 48, 48, kBlue},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CefRefPtr<CefImage> image = ImageDownload::MakeImage(c.body, c.max);
    ASSERT_TRUE(image);
    EXPECT_EQ(static_cast<size_t>(c.width), image->GetWidth());
    EXPECT_EQ(static_cast<size_t>(c.height), image->GetHeight());
    int width = 0, height = 0;
    CefRefPtr<CefBinaryValue> bitmap =
        image->GetAsBitmap(1.0f, CEF_COLOR_TYPE_RGBA_8888,
                           CEF_ALPHA_TYPE_POSTMULTIPLIED, width, height);
    ASSERT_TRUE(bitmap);
    std::vector<uint8_t> px(bitmap->GetSize());
    bitmap->GetData(px.data(), px.size(), 0);
    const uint8_t* centre = &px[((height / 2) * width + width / 2) * 4];
    // JPEG is close to the colour, not equal to it.
    EXPECT_NEAR(c.color.r, centre[0], 8);
    EXPECT_NEAR(c.color.g, centre[1], 8);
    EXPECT_NEAR(c.color.b, centre[2], 8);
    EXPECT_EQ(255, centre[3]);
  }

  std::string cut = Png(big);
  cut.resize(cut.size() - 20);
  for (const std::string& body :
       {std::string(), std::string("<html>not found</html>"), cut,
        std::string("\x89PNG\r\n\x1a\n", 8), std::string("BM"),
        std::string("\0\0\1\0", 4)}) {
    EXPECT_FALSE(ImageDownload::MakeImage(body, 0)) << body.size();
  }
}

TEST(ImageDownloadTest, DecodesDataUrls) {
  const struct {
    const char* url;
    bool ok;
    std::string body;
  } cases[] = {
      {"data:image/png;base64,iVBORw0K", true, "\x89PNG\r\n"},
      {"DATA:image/png;BASE64,iVBO Rw0K", true, "\x89PNG\r\n"},
      {"data:;base64,aGk%3D", true, "hi"},
      {"data:text/plain,a%20b%00c#frag", true, std::string("a b\0c", 5)},
      {"data:,", true, ""},
      {"data:image/png;base64,@@@", false, ""},
      {"data:image/png;base64", false, ""},
      {"http://example.com/a.png", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    std::string body;
    EXPECT_EQ(c.ok, ImageDownload::DecodeDataUrl(c.url, &body));
    EXPECT_EQ(c.body, body);
  }
}

}  // namespace
