// Keeps the latest off-screen frame of a browser in one OpenGL texture and
// draws it as a full-window quad (OpenGL 1.1, fixed function).
//
// Threads: every operation but construction needs the owner's GL context
// current on the calling (engine UI) thread; the owner makes it current
// around each call and swaps the buffers itself.
#pragma once

#include "browser/osr/renderer_settings.h"
#include "cef_render_handler.h"

namespace client {

class FrameRenderer {
 public:
  explicit FrameRenderer(const RendererSettings& settings);

  // One-time GL state and texture creation; does nothing once done.
  void InitializeGl();
  void ReleaseTexture();

  // Stores a paint of the view (whole or by dirty rectangles) or of the
  // popup widget in the texture.
  void UploadPaint(CefRenderHandler::PaintElementType type,
                   const CefRenderHandler::RectList& dirty_rects, const void* buffer, int width,
                   int height);
  // Draws the background, the textured quad and the optional outline.
  void DrawFrame();

  // False clears both popup rectangles.
  void PopupShown(bool show);
  // The popup's rectangle in device pixels, as the engine placed it.
  void PopupResized(const CefRect& rect);

  const CefRect& popup_area() const { return popup_area_; }
  const CefRect& popup_engine_area() const { return popup_engine_area_; }
  float angle_x() const { return angle_x_; }
  float angle_y() const { return angle_y_; }
  void set_angle_x(float angle) { angle_x_ = angle; }
  void set_angle_y(float angle) { angle_y_ = angle; }
  int frame_width() const { return frame_width_; }
  int frame_height() const { return frame_height_; }

 private:
  const RendererSettings settings_;
  bool gl_ready_;
  unsigned int texture_;
  int frame_width_;
  int frame_height_;
  CefRect popup_area_;
  CefRect popup_engine_area_;
  float angle_x_;
  float angle_y_;
  CefRect last_dirty_;

  FrameRenderer(const FrameRenderer&) = delete;
  FrameRenderer& operator=(const FrameRenderer&) = delete;
};

}  // namespace client
