/*
 * Exercises CefImage as a set of bitmaps keyed by scale factor: pixels go in through AddBitmap,
 * AddPNG or AddJPEG and come out through GetAsBitmap, GetAsPNG or GetAsJPEG in the requested
 * colour and alpha layout. Each test builds an image from synthetic RGBA pixels, reads it back at
 * one or more scales and compares bytes. Lossless paths must match exactly, while JPEG is checked
 * within a tolerance. Lookups by scale resolve to the nearest stored representation, and rejected
 * input must leave the image unchanged.
 */
#include "cef_image.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "gtest/gtest.h"

namespace {

// A w x h RGBA picture whose every pixel differs, with varied alpha.
std::vector<uint8_t> Pattern(int w, int h, int seed) {
  // The cast happens before the multiply so w * h * 4 is computed in size_t; there are 4 bytes per
  // pixel, so 3 x 2 gives 24 bytes.
  std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = static_cast<uint8_t>((i * 37 + seed * 11) % 256);
  return pixels;
}

// A null value yields an empty vector, so a failed getter shows up as a mismatch in the comparison
// instead of a null dereference.
std::vector<uint8_t> Bytes(CefRefPtr<CefBinaryValue> value) {
  std::vector<uint8_t> bytes(value ? value->GetSize() : 0);
  if (!bytes.empty())
    value->GetData(bytes.data(), bytes.size(), 0);
  return bytes;
}

TEST(CefImageTest, PngRoundTripKeepsEveryScale) {
  CefRefPtr<CefImage> image = CefImage::CreateImage();
  EXPECT_TRUE(image->IsEmpty());
  std::vector<uint8_t> one = Pattern(3, 2, 1);
  std::vector<uint8_t> two = Pattern(6, 4, 2);
  ASSERT_TRUE(image->AddBitmap(1.0f, 3, 2, CEF_COLOR_TYPE_RGBA_8888,
                               CEF_ALPHA_TYPE_POSTMULTIPLIED, one.data(),
                               one.size()));
  ASSERT_TRUE(image->AddBitmap(2.0f, 6, 4, CEF_COLOR_TYPE_RGBA_8888,
                               CEF_ALPHA_TYPE_POSTMULTIPLIED, two.data(),
                               two.size()));
  EXPECT_FALSE(image->IsEmpty());
  // Width and height follow the 1x bitmap (3 x 2) even though a 6 x 4 bitmap was also added.
  EXPECT_EQ(3u, image->GetWidth());
  EXPECT_EQ(2u, image->GetHeight());

  CefRefPtr<CefImage> copy = CefImage::CreateImage();
  for (float scale : {1.0f, 2.0f}) {
    int w = 0, h = 0;
    // With transparency on, alpha is kept; w and h receive the pixel size of the representation
    // that was encoded.
    CefRefPtr<CefBinaryValue> png = image->GetAsPNG(scale, true, w, h);
    ASSERT_TRUE(png);
    EXPECT_EQ(scale == 1.0f ? 3 : 6, w);
    std::vector<uint8_t> bytes = Bytes(png);
    // Each scale is encoded and decoded separately, so the copy ends up with both the 1x and 2x
    // representations.
    ASSERT_TRUE(copy->AddPNG(scale, bytes.data(), bytes.size()));
  }
  // IsSame compares identity, not content: the copy holds equal pixels but is a different object.
  EXPECT_FALSE(copy->IsSame(image));
  EXPECT_TRUE(copy->IsSame(copy));
  for (float scale : {1.0f, 2.0f}) {
    int w = 0, h = 0;
    std::vector<uint8_t> back = Bytes(copy->GetAsBitmap(
        scale, CEF_COLOR_TYPE_RGBA_8888, CEF_ALPHA_TYPE_POSTMULTIPLIED, w, h));
    // The alpha values vary and are postmultiplied, so an exact match shows that PNG kept both
    // colour and alpha byte for byte.
    EXPECT_EQ(scale == 1.0f ? one : two, back) << scale;
  }

  // Without transparency the PNG is opaque: alpha reads back as 255.
  int w = 0, h = 0;
  std::vector<uint8_t> opaque = Bytes(image->GetAsPNG(1.0f, false, w, h));
  CefRefPtr<CefImage> flat = CefImage::CreateImage();
  ASSERT_TRUE(flat->AddPNG(1.0f, opaque.data(), opaque.size()));
  std::vector<uint8_t> flat_pixels = Bytes(flat->GetAsBitmap(
      1.0f, CEF_COLOR_TYPE_RGBA_8888, CEF_ALPHA_TYPE_POSTMULTIPLIED, w, h));
  ASSERT_EQ(one.size(), flat_pixels.size());
  for (size_t i = 0; i < one.size(); ++i)
    EXPECT_EQ(i % 4 == 3 ? 255 : one[i], flat_pixels[i]) << i;
}

// 1.5 lies midway between the stored 1x and 2x and resolves to 2x; requests below 1x or above 2x
// clamp to the nearest stored scale.
TEST(CefImageTest, GettersPickTheClosestScale) {
  CefRefPtr<CefImage> image = CefImage::CreateImage();
  std::vector<uint8_t> one = Pattern(4, 4, 1);
  std::vector<uint8_t> two = Pattern(8, 8, 2);
  ASSERT_TRUE(image->AddBitmap(1.0f, 4, 4, CEF_COLOR_TYPE_RGBA_8888,
                               CEF_ALPHA_TYPE_OPAQUE, one.data(), one.size()));
  ASSERT_TRUE(image->AddBitmap(2.0f, 8, 8, CEF_COLOR_TYPE_RGBA_8888,
                               CEF_ALPHA_TYPE_OPAQUE, two.data(), two.size()));
  struct {
    float asked;
    float chosen;
    int width;
  } cases[] = {{0.5f, 1.0f, 4}, {1.0f, 1.0f, 4}, {1.4f, 1.0f, 4},
               {1.5f, 2.0f, 8}, {1.6f, 2.0f, 8}, {3.0f, 2.0f, 8}};
  for (const auto& c : cases) {
    float actual = 0;
    int w = 0, h = 0;
    // actual receives the scale that was chosen, and w and h receive that representation's pixel
    // size.
    ASSERT_TRUE(image->GetRepresentationInfo(c.asked, actual, w, h));
    EXPECT_EQ(c.chosen, actual) << c.asked;
    EXPECT_EQ(c.width, w) << c.asked;
    EXPECT_EQ(c.width, h) << c.asked;
    CefRefPtr<CefBinaryValue> bitmap = image->GetAsBitmap(
        c.asked, CEF_COLOR_TYPE_RGBA_8888, CEF_ALPHA_TYPE_OPAQUE, w, h);
    ASSERT_TRUE(bitmap);
    // 4 * 4 * 4 = 64 bytes for the 1x bitmap and 8 * 8 * 4 = 256 for the 2x one.
    EXPECT_EQ(static_cast<size_t>(c.width * c.width * 4), bitmap->GetSize());
  }
  EXPECT_TRUE(image->HasRepresentation(2.0f));
  // Unlike the getters, HasRepresentation needs an exact scale and does not fall back to the
  // nearest one.
  EXPECT_FALSE(image->HasRepresentation(1.5f));
  EXPECT_TRUE(image->RemoveRepresentation(2.0f));
  // The 2x representation is already gone, so a second removal reports false.
  EXPECT_FALSE(image->RemoveRepresentation(2.0f));
  float actual = 0;
  int w = 0, h = 0;
  // With only 1x left, even a request for 3.0 resolves to it.
  ASSERT_TRUE(image->GetRepresentationInfo(3.0f, actual, w, h));
  EXPECT_EQ(1.0f, actual);
  EXPECT_TRUE(image->RemoveRepresentation(1.0f));
  EXPECT_TRUE(image->IsEmpty());
  // Once the image is empty, every getter fails and the width reads 0.
  EXPECT_FALSE(image->GetRepresentationInfo(1.0f, actual, w, h));
  EXPECT_FALSE(image->GetAsPNG(1.0f, true, w, h));
  EXPECT_EQ(0u, image->GetWidth());
}

TEST(CefImageTest, RefusesBadInput) {
  CefRefPtr<CefImage> image = CefImage::CreateImage();
  std::vector<uint8_t> one = Pattern(4, 4, 1);
  // Wrong data size, bad scale, no data.
  EXPECT_FALSE(image->AddBitmap(1.0f, 4, 4, CEF_COLOR_TYPE_RGBA_8888,
                                CEF_ALPHA_TYPE_OPAQUE, one.data(), 63));
  EXPECT_FALSE(image->AddBitmap(0.0f, 4, 4, CEF_COLOR_TYPE_RGBA_8888,
                                CEF_ALPHA_TYPE_OPAQUE, one.data(), 64));
  EXPECT_FALSE(image->AddBitmap(1.0f, 4, 4, CEF_COLOR_TYPE_RGBA_8888,
                                CEF_ALPHA_TYPE_OPAQUE, nullptr, 64));
  // None of the three rejected calls may leave a representation behind.
  EXPECT_TRUE(image->IsEmpty());
  ASSERT_TRUE(image->AddBitmap(1.0f, 4, 4, CEF_COLOR_TYPE_RGBA_8888,
                               CEF_ALPHA_TYPE_OPAQUE, one.data(), 64));
  // A 2x representation must show the same 4x4 picture.
  std::vector<uint8_t> wrong = Pattern(6, 6, 1);
  // At 2x a 4x4 picture must be 8x8, so a 6x6 bitmap is refused.
  EXPECT_FALSE(image->AddBitmap(2.0f, 6, 6, CEF_COLOR_TYPE_RGBA_8888,
                                CEF_ALPHA_TYPE_OPAQUE, wrong.data(),
                                wrong.size()));

  int w = 0, h = 0;
  std::vector<uint8_t> png = Bytes(image->GetAsPNG(1.0f, true, w, h));
  // The check keeps the 20-byte cut below from emptying or nearly emptying the buffer.
  ASSERT_GT(png.size(), 40u);
  CefRefPtr<CefImage> other = CefImage::CreateImage();
  std::vector<uint8_t> truncated(png.begin(), png.begin() + png.size() - 20);
  EXPECT_FALSE(other->AddPNG(1.0f, truncated.data(), truncated.size()));
  std::vector<uint8_t> garbage(200, 0x5a);
  EXPECT_FALSE(other->AddPNG(1.0f, garbage.data(), garbage.size()));
  EXPECT_FALSE(other->AddPNG(1.0f, nullptr, 0));
  // Valid PNG bytes are still refused by the JPEG decoder.
  EXPECT_FALSE(other->AddJPEG(1.0f, png.data(), png.size()));
  EXPECT_TRUE(other->IsEmpty());
}

TEST(CefImageTest, ConvertsColorAndAlphaLayouts) {
  // One BGRA premultiplied pixel: colour (200, 100, 50) at alpha 128.
  const uint8_t premultiplied_bgra[4] = {25, 50, 100, 128};
  CefRefPtr<CefImage> image = CefImage::CreateImage();
  ASSERT_TRUE(image->AddBitmap(1.0f, 1, 1, CEF_COLOR_TYPE_BGRA_8888,
                               CEF_ALPHA_TYPE_PREMULTIPLIED, premultiplied_bgra,
                               4));
  int w = 0, h = 0;
  std::vector<uint8_t> rgba = Bytes(image->GetAsBitmap(
      1.0f, CEF_COLOR_TYPE_RGBA_8888, CEF_ALPHA_TYPE_POSTMULTIPLIED, w, h));
  // The expected values are the premultiplied channels scaled by 255/128 and rounded: 100 * 255 /
  // 128 is about 199.2, giving 199; 50 * 255 / 128 is about 99.6, giving 100; 25 * 255 / 128 is
  // about 49.8, giving 50.
  EXPECT_EQ((std::vector<uint8_t>{199, 100, 50, 128}), rgba);
  std::vector<uint8_t> back = Bytes(image->GetAsBitmap(
      1.0f, CEF_COLOR_TYPE_BGRA_8888, CEF_ALPHA_TYPE_PREMULTIPLIED, w, h));
  // Converting back to the input layout gives the original bytes exactly.
  EXPECT_EQ((std::vector<uint8_t>{25, 50, 100, 128}), back);
  std::vector<uint8_t> opaque = Bytes(image->GetAsBitmap(
      1.0f, CEF_COLOR_TYPE_RGBA_8888, CEF_ALPHA_TYPE_OPAQUE, w, h));
  // Requesting the opaque alpha type forces the alpha byte to 255.
  EXPECT_EQ(255, opaque[3]);
}

TEST(CefImageTest, JpegRoundTripIsClose) {
  // A single solid opaque colour keeps JPEG error small, which is what the tolerance of 4 below
  // relies on.
  std::vector<uint8_t> pixels(16 * 16 * 4);
  for (size_t i = 0; i < pixels.size(); i += 4) {
    pixels[i] = 200;
    pixels[i + 1] = 40;
    pixels[i + 2] = 90;
    pixels[i + 3] = 255;
  }
  CefRefPtr<CefImage> image = CefImage::CreateImage();
  ASSERT_TRUE(image->AddBitmap(1.0f, 16, 16, CEF_COLOR_TYPE_RGBA_8888,
                               CEF_ALPHA_TYPE_OPAQUE, pixels.data(),
                               pixels.size()));
  int w = 0, h = 0;
  // The quality argument is 95.
  std::vector<uint8_t> jpeg = Bytes(image->GetAsJPEG(1.0f, 95, w, h));
  ASSERT_FALSE(jpeg.empty());
  CefRefPtr<CefImage> decoded = CefImage::CreateImage();
  ASSERT_TRUE(decoded->AddJPEG(1.0f, jpeg.data(), jpeg.size()));
  std::vector<uint8_t> back = Bytes(decoded->GetAsBitmap(
      1.0f, CEF_COLOR_TYPE_RGBA_8888, CEF_ALPHA_TYPE_OPAQUE, w, h));
  ASSERT_EQ(pixels.size(), back.size());
  for (size_t i = 0; i < back.size(); ++i)
    EXPECT_NEAR(pixels[i], back[i], 4) << i;
  std::vector<uint8_t> cut(jpeg.begin(), jpeg.begin() + jpeg.size() / 2);
  // Only the first half of a valid JPEG stream is given, and the decoder must refuse it.
  EXPECT_FALSE(CefImage::CreateImage()->AddJPEG(1.0f, cut.data(), cut.size()));
}

}  // namespace
