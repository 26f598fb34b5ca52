// How the off-screen frames are drawn.
#pragma once

#include <cstdint>

namespace client {

struct RendererSettings {
  RendererSettings() : blend_page(false), outline_updates(false), clear_color(0xFFFFFFFF) {}

  // Draw the page with alpha blending over the background.
  bool blend_page;
  // Outline the first dirty rectangle of the last view paint in red.
  bool outline_updates;
  // ARGB: clear colour of the GL buffer (alpha ignored) and of the window
  // class brush.
  uint32_t clear_color;
};

}  // namespace client
