/*
 * Draws the engine's off-screen paints with fixed-function OpenGL through one texture. UploadPaint
 * sets up GL on its first call, then copies view paints, whole or by dirty rectangle, and popup
 * paints into the texture. DrawFrame draws a gradient, then the texture on a full-window quad,
 * with optional rotation, blending and an outline. PopupResized and PopupShown set the popup
 * rectangle that gates popup uploads.
 */
#include "browser/osr/frame_renderer.h"

#include <GL/gl.h>

namespace client {
namespace {

// The full-window quad in GL_T2F_V3F layout (s, t, x, y, z). Texture row 0
// (the top of the engine's buffer) lands at the top of the window.
const float kQuad[] = {
    0.0f, 1.0f, -1.0f, -1.0f, 0.0f,  //
    1.0f, 1.0f, 1.0f,  -1.0f, 0.0f,  //
    1.0f, 0.0f, 1.0f,  1.0f,  0.0f,  //
    0.0f, 0.0f, -1.0f, 1.0f,  0.0f,
};

}  // namespace

FrameRenderer::FrameRenderer(const RendererSettings& settings)
    : settings_(settings),
      gl_ready_(false),
      texture_(0),
      frame_width_(0),
      frame_height_(0),
      angle_x_(0),
      angle_y_(0) {}

void FrameRenderer::InitializeGl() {
  if (gl_ready_)
    return;
  glHint(GL_POLYGON_SMOOTH_HINT, GL_NICEST);
  // Bits 16–23, 8–15 and 0–7 become red, green and blue, so 0xFFFF0000 clears to (1, 0, 0). The
  // top byte is ignored and alpha is 1.
  glClearColor(static_cast<float>((settings_.clear_color >> 16) & 0xFF) / 255.0f,
               static_cast<float>((settings_.clear_color >> 8) & 0xFF) / 255.0f,
               static_cast<float>(settings_.clear_color & 0xFF) / 255.0f, 1.0f);
  // Rows of any width are tightly packed.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glGenTextures(1, &texture_);
  glBindTexture(GL_TEXTURE_2D, texture_);
  // With nearest filtering, texels map one to one onto window pixels when the quad is unrotated.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  gl_ready_ = true;
}

void FrameRenderer::ReleaseTexture() {
  // A texture name of 0 means none exists.
  if (texture_ != 0)
    glDeleteTextures(1, &texture_);
  texture_ = 0;
}

void FrameRenderer::UploadPaint(CefRenderHandler::PaintElementType type,
                                const CefRenderHandler::RectList& dirty_rects,
                                const void* buffer, int width, int height) {
  if (!gl_ready_)
    InitializeGl();
  if (settings_.blend_page)
    glEnable(GL_BLEND);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, texture_);

  if (type == PET_VIEW) {
    const int old_width = frame_width_;
    const int old_height = frame_height_;
    frame_width_ = width;
    frame_height_ = height;
    // Only the first dirty rectangle is kept for the outline.
    if (settings_.outline_updates && !dirty_rects.empty())
      last_dirty_ = dirty_rects[0];
    // The row length is the full frame width, so the skip values can address any rectangle inside
    // the engine's whole buffer.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, frame_width_);
    // A new size needs the texture reallocated, and a single dirty rectangle covering the frame is
    // also uploaded whole. At 800x600, dirty (0,0,800,600) reallocates, while (10,20,100,50)
    // uploads only that rectangle, starting at buffer pixel 20*800+10.
    if (old_width != frame_width_ || old_height != frame_height_ ||
        (dirty_rects.size() == 1 &&
         dirty_rects[0] == CefRect(0, 0, frame_width_, frame_height_))) {
      glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
      glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, frame_width_, frame_height_, 0, GL_BGRA,
                   GL_UNSIGNED_INT_8_8_8_8_REV, buffer);
    } else {
      // Each rectangle straight from the full-frame buffer, without a copy.
      for (const CefRect& rect : dirty_rects) {
        glPixelStorei(GL_UNPACK_SKIP_PIXELS, rect.x);
        glPixelStorei(GL_UNPACK_SKIP_ROWS, rect.y);
        glTexSubImage2D(GL_TEXTURE_2D, 0, rect.x, rect.y, rect.width, rect.height, GL_BGRA,
                        GL_UNSIGNED_INT_8_8_8_8_REV, buffer);
      }
    }
  } else if (type == PET_POPUP && popup_area_.width > 0 && popup_area_.height > 0) {
    const int x = popup_area_.x;
    const int y = popup_area_.y;
    int w = width;
    int h = height;
    // Cut at the view's edges.
    if (x + w > frame_width_)
      w -= x + w - frame_width_;
    if (y + h > frame_height_)
      h -= y + h - frame_height_;
    glPixelStorei(GL_UNPACK_ROW_LENGTH, width);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, buffer);
  }

  glDisable(GL_TEXTURE_2D);
  if (settings_.blend_page)
    glDisable(GL_BLEND);
}

void FrameRenderer::DrawFrame() {
  // There is nothing to draw before the first view paint sets the size.
  if (frame_width_ == 0 || frame_height_ == 0)
    return;

  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glViewport(0, 0, frame_width_, frame_height_);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();

  // The background gradient shows through transparent pixels and around a
  // rotated quad: red at the bottom, blue at the top.
  glPushAttrib(GL_ALL_ATTRIB_BITS);
  glBegin(GL_QUADS);
  glColor4f(1.0f, 0.0f, 0.0f, 1.0f);
  glVertex2f(-1.0f, -1.0f);
  glVertex2f(1.0f, -1.0f);
  glColor4f(0.0f, 0.0f, 1.0f, 1.0f);
  glVertex2f(1.0f, 1.0f);
  glVertex2f(-1.0f, 1.0f);
  glEnd();
  glPopAttrib();

  // The projection matrix is still current, so the rotations apply to it.
  if (angle_x_ != 0)
    glRotatef(-angle_x_, 1.0f, 0.0f, 0.0f);
  if (angle_y_ != 0)
    glRotatef(-angle_y_, 0.0f, 1.0f, 0.0f);

  if (settings_.blend_page) {
    // The source is added unscaled, so texture colours count as already multiplied by alpha.
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_BLEND);
  }

  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, texture_);
  glInterleavedArrays(GL_T2F_V3F, 0, kQuad);
  glDrawArrays(GL_QUADS, 0, 4);
  glDisable(GL_TEXTURE_2D);

  if (settings_.blend_page)
    glDisable(GL_BLEND);

  if (settings_.outline_updates && last_dirty_.width > 0 && last_dirty_.height > 0) {
    // One pixel in from the left edge and up from the bottom edge, so the
    // whole outline stays inside the rectangle.
    const int left = last_dirty_.x + 1;
    const int right = last_dirty_.x + last_dirty_.width;
    const int top = last_dirty_.y;
    const int bottom = last_dirty_.y + last_dirty_.height - 1;
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // Top and bottom are swapped so that y grows downwards in pixels. Dirty (10,20,100,50) is
    // outlined from (11,20) to (110,69).
    glOrtho(0, frame_width_, frame_height_, 0, 0, 1);
    glLineWidth(1);
    glColor3f(1.0f, 0.0f, 0.0f);
    glBegin(GL_LINE_STRIP);
    glVertex2i(left, top);
    glVertex2i(right, top);
    glVertex2i(right, bottom);
    glVertex2i(left, bottom);
    glVertex2i(left, top);
    glEnd();
    glPopMatrix();
    glPopAttrib();
  }
}

void FrameRenderer::PopupShown(bool show) {
  if (!show) {
    // Hiding clears the rectangle, which stops popup uploads.
    popup_area_ = CefRect();
    popup_engine_area_ = CefRect();
  }
}

void FrameRenderer::PopupResized(const CefRect& rect) {
  if (rect.width <= 0 || rect.height <= 0)
    return;
  popup_engine_area_ = rect;
  CefRect moved = rect;
  // Moved into the view; its size stays.
  if (moved.x < 0)
    moved.x = 0;
  if (moved.y < 0)
    moved.y = 0;
  // For a view of 800x600 and rect (750,-5,100,40), y becomes 0 and then x becomes 700.
  if (moved.x + moved.width > frame_width_)
    moved.x = frame_width_ - moved.width;
  if (moved.y + moved.height > frame_height_)
    moved.y = frame_height_ - moved.height;
  // A popup larger than the view can be pushed negative by the shift, so it is clamped again.
  if (moved.x < 0)
    moved.x = 0;
  if (moved.y < 0)
    moved.y = 0;
  popup_area_ = moved;
}

}  // namespace client
