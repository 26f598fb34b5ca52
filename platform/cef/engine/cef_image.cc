/*
 * Implements CefImage as bitmaps of one picture at several scale factors. Each bitmap is stored as
 * non-premultiplied RGBA in a map keyed by scale and guarded by mutex_. AddBitmap, AddPNG and
 * AddJPEG convert or decode their input and pass it to AddRepresentation. AddRepresentation keeps
 * every representation at the same size in device-independent pixels (pixel size divided by
 * scale). The getters take the representation nearest the requested scale from Closest, then
 * either convert it back to the requested color and alpha form or encode it with the image codec.
 */
#include "cef_image.h"

#include <cmath>
#include <map>
#include <mutex>

#include "image_codec.h"

namespace {

using cef_internal::RgbaPixels;

// Pixels are kept as non-premultiplied RGBA, the form PNG stores, so PNG
// round trips are exact.
class ImageImpl : public CefImage {
 public:
  ImageImpl() = default;

  bool IsEmpty() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return reps_.empty();
  }

  // Compares identity: two images with identical pixels are still not the same.
  bool IsSame(CefRefPtr<CefImage> that) override {
    return that.get() == static_cast<CefImage*>(this);
  }

  bool AddBitmap(float scale_factor,
                 int pixel_width,
                 int pixel_height,
                 cef_color_type_t color_type,
                 cef_alpha_type_t alpha_type,
                 const void* pixel_data,
                 size_t pixel_data_size) override {
    // The buffer must hold exactly four bytes per pixel with no row padding, so 2x3 needs 24
    // bytes. Any color type other than BGRA_8888 is read as RGBA.
    if (!pixel_data || pixel_width <= 0 || pixel_height <= 0 ||
        pixel_data_size != static_cast<size_t>(pixel_width) * pixel_height * 4)
      return false;
    RgbaPixels pixels;
    pixels.width = pixel_width;
    pixels.height = pixel_height;
    pixels.data.resize(pixel_data_size);
    const uint8_t* source = static_cast<const uint8_t*>(pixel_data);
    const bool bgra = color_type == CEF_COLOR_TYPE_BGRA_8888;
    for (size_t i = 0; i < pixel_data_size; i += 4) {
      uint8_t r = source[i + (bgra ? 2 : 0)];
      uint8_t g = source[i + 1];
      uint8_t b = source[i + (bgra ? 0 : 2)];
      uint8_t a = source[i + 3];
      // Opaque input ignores its alpha bytes, and premultiplied input has its alpha divided back
      // out. Any other alpha type is stored as given.
      if (alpha_type == CEF_ALPHA_TYPE_OPAQUE) {
        a = 255;
      } else if (alpha_type == CEF_ALPHA_TYPE_PREMULTIPLIED) {
        r = Unpremultiply(r, a);
        g = Unpremultiply(g, a);
        b = Unpremultiply(b, a);
      }
      pixels.data[i] = r;
      pixels.data[i + 1] = g;
      pixels.data[i + 2] = b;
      pixels.data[i + 3] = a;
    }
    // Fails, storing nothing, if the DIP size clashes with existing representations.
    return AddRepresentation(scale_factor, std::move(pixels));
  }

  bool AddPNG(float scale_factor,
              const void* png_data,
              size_t png_data_size) override {
    RgbaPixels pixels;
    if (!cef_internal::DecodePng(png_data, png_data_size, &pixels))
      return false;
    return AddRepresentation(scale_factor, std::move(pixels));
  }

  bool AddJPEG(float scale_factor,
               const void* jpeg_data,
               size_t jpeg_data_size) override {
    RgbaPixels pixels;
    if (!cef_internal::DecodeJpeg(jpeg_data, jpeg_data_size, &pixels))
      return false;
    return AddRepresentation(scale_factor, std::move(pixels));
  }

  size_t GetWidth() override {
    std::lock_guard<std::mutex> lock(mutex_);
    // Reports the DIP size shared by all representations. It is 0 while the image is empty, even
    // if dip_width_ still holds an older size.
    return reps_.empty() ? 0 : dip_width_;
  }

  size_t GetHeight() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return reps_.empty() ? 0 : dip_height_;
  }

  bool HasRepresentation(float scale_factor) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return reps_.count(scale_factor) != 0;
  }

  // Removing leaves dip_width_ and dip_height_ as they were. Once nothing is left, the next
  // AddRepresentation may set a new size.
  bool RemoveRepresentation(float scale_factor) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return reps_.erase(scale_factor) != 0;
  }

  bool GetRepresentationInfo(float scale_factor,
                             float& actual_scale_factor,
                             int& pixel_width,
                             int& pixel_height) override {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = Closest(scale_factor);
    if (it == reps_.end())
      return false;
    actual_scale_factor = it->first;
    pixel_width = it->second.width;
    pixel_height = it->second.height;
    return true;
  }

  CefRefPtr<CefBinaryValue> GetAsBitmap(float scale_factor,
                                        cef_color_type_t color_type,
                                        cef_alpha_type_t alpha_type,
                                        int& pixel_width,
                                        int& pixel_height) override {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = Closest(scale_factor);
    if (it == reps_.end())
      return nullptr;
    const RgbaPixels& pixels = it->second;
    std::vector<uint8_t> out(pixels.data.size());
    const bool bgra = color_type == CEF_COLOR_TYPE_BGRA_8888;
    // Mirrors AddBitmap: channels are reordered for BGRA, and alpha is forced to 255 or multiplied
    // in. Red 200 at alpha 128 premultiplies to (25600 + 127) / 255 = 100.
    for (size_t i = 0; i < out.size(); i += 4) {
      uint8_t r = pixels.data[i];
      uint8_t g = pixels.data[i + 1];
      uint8_t b = pixels.data[i + 2];
      uint8_t a = pixels.data[i + 3];
      if (alpha_type == CEF_ALPHA_TYPE_OPAQUE) {
        a = 255;
      } else if (alpha_type == CEF_ALPHA_TYPE_PREMULTIPLIED) {
        r = Premultiply(r, a);
        g = Premultiply(g, a);
        b = Premultiply(b, a);
      }
      out[i + (bgra ? 2 : 0)] = r;
      out[i + 1] = g;
      out[i + (bgra ? 0 : 2)] = b;
      out[i + 3] = a;
    }
    // This is the pixel size of the chosen representation, which can differ from what the
    // requested scale implies.
    pixel_width = pixels.width;
    pixel_height = pixels.height;
    return CefBinaryValue::Create(out.data(), out.size());
  }

  CefRefPtr<CefBinaryValue> GetAsPNG(float scale_factor,
                                     bool with_transparency,
                                     int& pixel_width,
                                     int& pixel_height) override {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = Closest(scale_factor);
    if (it == reps_.end())
      return nullptr;
    std::vector<uint8_t> png;
    // On encode failure the out-parameters are left unchanged.
    if (!cef_internal::EncodePng(it->second, with_transparency, &png))
      return nullptr;
    pixel_width = it->second.width;
    pixel_height = it->second.height;
    return CefBinaryValue::Create(png.data(), png.size());
  }

  CefRefPtr<CefBinaryValue> GetAsJPEG(float scale_factor,
                                      int quality,
                                      int& pixel_width,
                                      int& pixel_height) override {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = Closest(scale_factor);
    if (it == reps_.end())
      return nullptr;
    std::vector<uint8_t> jpeg;
    if (!cef_internal::EncodeJpeg(it->second, quality, &jpeg))
      return nullptr;
    pixel_width = it->second.width;
    pixel_height = it->second.height;
    return CefBinaryValue::Create(jpeg.data(), jpeg.size());
  }

 private:
  typedef std::map<float, RgbaPixels> RepMap;

  static uint8_t Premultiply(uint8_t c, uint8_t a) {
    return static_cast<uint8_t>((c * a + 127) / 255);
  }

  static uint8_t Unpremultiply(uint8_t c, uint8_t a) {
    if (a == 0)
      return 0;
    // Rounds to nearest and clamps: c 200 at a 100 gives 510, clamped to 255, and a of 0 gives 0.
    // Converting 100 at 128 gives (25500 + 64) / 128 = 199, so a premultiplied round trip can move
    // a channel by one.
    int value = (c * 255 + a / 2) / a;
    return static_cast<uint8_t>(value > 255 ? 255 : value);
  }

  bool AddRepresentation(float scale_factor, RgbaPixels pixels) {
    // Written as !(scale > 0) so that NaN is rejected too; infinity fails isfinite.
    if (!(scale_factor > 0) || !std::isfinite(scale_factor))
      return false;
    // For example, 200x100 pixels at scale 2 give 100x50 DIPs, and a 1x bitmap added later must
    // then be exactly 100x50.
    long dip_width = std::lround(pixels.width / scale_factor);
    long dip_height = std::lround(pixels.height / scale_factor);
    if (dip_width <= 0 || dip_height <= 0)
      return false;
    std::lock_guard<std::mutex> lock(mutex_);
    // A representation that replaces the only other one may change the size.
    bool replaces_only = reps_.size() == 1 && reps_.count(scale_factor) == 1;
    if (!reps_.empty() && !replaces_only &&
        (static_cast<size_t>(dip_width) != dip_width_ ||
         static_cast<size_t>(dip_height) != dip_height_)) {
      return false;
    }
    // Also reached when replacing one of several representations with a bitmap of the same size,
    // which leaves the stored size unchanged.
    dip_width_ = static_cast<size_t>(dip_width);
    dip_height_ = static_cast<size_t>(dip_height);
    reps_[scale_factor] = std::move(pixels);
    return true;
  }

  // The representation nearest to |scale|; on a tie the larger one, which
  // loses less when scaled down. Call with |mutex_| held.
  RepMap::iterator Closest(float scale) {
    RepMap::iterator best = reps_.end();
    float best_distance = 0;
    for (auto it = reps_.begin(); it != reps_.end(); ++it) {
      float distance = std::fabs(it->first - scale);
      // With <= a later equal distance replaces the earlier one, and ascending map order makes
      // that the larger scale.
      if (best == reps_.end() || distance <= best_distance) {
        best = it;
        best_distance = distance;
      }
    }
    return best;
  }

  std::mutex mutex_;
  // Keyed by the exact float scale, so HasRepresentation and RemoveRepresentation need the same
  // float that was added.
  RepMap reps_;
  size_t dip_width_ = 0;
  size_t dip_height_ = 0;

  IMPLEMENT_REFCOUNTING(ImageImpl);
};

}  // namespace

CefRefPtr<CefImage> CefImage::CreateImage() {
  return new ImageImpl();
}
