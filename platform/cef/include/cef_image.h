// CefImage: one picture held at several scale factors (1x, 2x, ...).
//
// Every representation shows the same picture: the first one fixes the size
// in device-independent pixels (pixel size / scale), and later ones must
// match it. Getters pick the representation whose scale is closest to the one
// asked for. An image may be used from any thread (it locks internally).

#ifndef QUILLON_CEF_INCLUDE_CEF_IMAGE_H_
#define QUILLON_CEF_INCLUDE_CEF_IMAGE_H_

#include <cstddef>

#include "cef_base.h"
#include "cef_values.h"

// Byte order of a pixel in memory.
typedef enum {
  CEF_COLOR_TYPE_RGBA_8888,
  CEF_COLOR_TYPE_BGRA_8888,
} cef_color_type_t;

// How the alpha channel relates to the colour channels.
typedef enum {
  // No transparency: the alpha byte is ignored (read as 255).
  CEF_ALPHA_TYPE_OPAQUE,
  // Colours already multiplied by alpha.
  CEF_ALPHA_TYPE_PREMULTIPLIED,
  // Colours independent of alpha.
  CEF_ALPHA_TYPE_POSTMULTIPLIED,
} cef_alpha_type_t;

class CefImage : public virtual CefBaseRefCounted {
 public:
  // A new empty image.
  static CefRefPtr<CefImage> CreateImage();

  // True when the image has no representation.
  virtual bool IsEmpty() = 0;
  // True when |that| is this very image object.
  virtual bool IsSame(CefRefPtr<CefImage> that) = 0;

  // Adds a representation from raw pixels: |pixel_data_size| must be
  // pixel_width * pixel_height * 4. False (and nothing added) for a bad size,
  // a scale that is not positive, or a size that disagrees with the others.
  // A representation of the same scale is replaced.
  virtual bool AddBitmap(float scale_factor,
                         int pixel_width,
                         int pixel_height,
                         cef_color_type_t color_type,
                         cef_alpha_type_t alpha_type,
                         const void* pixel_data,
                         size_t pixel_data_size) = 0;
  // Adds a representation decoded from PNG bytes; false for bad data.
  virtual bool AddPNG(float scale_factor,
                      const void* png_data,
                      size_t png_data_size) = 0;
  // Adds a representation decoded from JPEG bytes; false for bad data.
  virtual bool AddJPEG(float scale_factor,
                       const void* jpeg_data,
                       size_t jpeg_data_size) = 0;

  // Size in device-independent pixels (the 1x size); 0 when empty.
  virtual size_t GetWidth() = 0;
  virtual size_t GetHeight() = 0;

  // True when a representation of exactly |scale_factor| exists.
  virtual bool HasRepresentation(float scale_factor) = 0;
  // Removes the representation of exactly |scale_factor|; false when none.
  virtual bool RemoveRepresentation(float scale_factor) = 0;
  // Describes the representation closest to |scale_factor|; false when empty.
  virtual bool GetRepresentationInfo(float scale_factor,
                                     float& actual_scale_factor,
                                     int& pixel_width,
                                     int& pixel_height) = 0;

  // The representation closest to |scale_factor| as raw pixels of the given
  // layout; null when empty.
  virtual CefRefPtr<CefBinaryValue> GetAsBitmap(float scale_factor,
                                                cef_color_type_t color_type,
                                                cef_alpha_type_t alpha_type,
                                                int& pixel_width,
                                                int& pixel_height) = 0;
  // The same encoded as PNG; without transparency the alpha is dropped.
  virtual CefRefPtr<CefBinaryValue> GetAsPNG(float scale_factor,
                                             bool with_transparency,
                                             int& pixel_width,
                                             int& pixel_height) = 0;
  // The same encoded as JPEG of |quality| 1..100 (alpha dropped).
  virtual CefRefPtr<CefBinaryValue> GetAsJPEG(float scale_factor,
                                              int quality,
                                              int& pixel_width,
                                              int& pixel_height) = 0;
};

#endif  // QUILLON_CEF_INCLUDE_CEF_IMAGE_H_
