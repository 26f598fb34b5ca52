// Dirty rectangles between two screencast frames.
//
// Chromium's screencast sends whole frames; the engine's paint reports the
// rectangles that changed so the consumer uploads only those. The result
// covers every changed pixel with few rectangles: changes close to each
// other share one (a blinking caret is one small rectangle, a changed line
// of text one rectangle), a frame that changed everywhere is one rectangle
// of the whole view, and there are never more than |max_rects|.
//
// Cost: one memcmp per unchanged row, so a still page costs about the time
// to read both frames once; changed rows are scanned in 64-bit words.
// Pure function, any thread.

#ifndef QUILLON_CEF_BACKEND_CHROMIUM_FRAME_DIFF_H_
#define QUILLON_CEF_BACKEND_CHROMIUM_FRAME_DIFF_H_

#include <vector>

#include "backend/chromium/frame_decoder.h"
#include "internal/cef_types_wrappers.h"

namespace cef_internal {

struct DirtyRectOptions {
  // Never more rectangles than this; the closest are merged first.
  int max_rects = 8;
  // Changes closer than this many pixels (across or down) share a
  // rectangle: one upload of a few unchanged pixels costs less than
  // another upload call.
  int join_distance = 32;
  // Two rectangles are merged when their union covers at most this many
  // pixels that neither of them does.
  int merge_waste = 64 * 64;
};

// The rectangles of |current| that differ from |previous|, none when the
// frames are equal. A |previous| of another size (or empty) gives the
// whole of |current|; an empty |current| gives none.
std::vector<CefRect> ComputeDirtyRects(const BgraFrame& previous,
                                       const BgraFrame& current,
                                       const DirtyRectOptions& options = {});

}  // namespace cef_internal

#endif  // QUILLON_CEF_BACKEND_CHROMIUM_FRAME_DIFF_H_
