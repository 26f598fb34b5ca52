#include "backend/chromium/frame_diff.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace cef_internal {

namespace {

// Past this many separate changed areas the frame is changing all over;
// one rectangle around everything is then cheaper than sorting them out.
constexpr size_t kMaxCandidates = 64;
// Pixels compared per step of a changed row: four 64-bit words.
constexpr int kBlockPixels = 8;

// A rectangle as half-open bounds, easier to grow than x/y/width/height.
struct Box {
  int x0, y0, x1, y1;
};

int64_t Area(const Box& b) {
  return int64_t{b.x1 - b.x0} * (b.y1 - b.y0);
}

Box Union(const Box& a, const Box& b) {
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1),
          std::max(a.y1, b.y1)};
}

// Pixels that the union of |a| and |b| covers and neither of them does.
int64_t Waste(const Box& a, const Box& b) {
  int64_t overlap = 0;
  int ix0 = std::max(a.x0, b.x0), ix1 = std::min(a.x1, b.x1);
  int iy0 = std::max(a.y0, b.y0), iy1 = std::min(a.y1, b.y1);
  if (ix0 < ix1 && iy0 < iy1)
    overlap = int64_t{ix1 - ix0} * (iy1 - iy0);
  return Area(Union(a, b)) - (Area(a) + Area(b) - overlap);
}

// The bit tricks on 64-bit words below read two pixels per word, the
// lower-addressed one in the low half.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "pixel order in a 64-bit word");

uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

struct Span {
  int x0, x1;
};

// The changed pixels of one row as spans; spans closer than |join| are one.
void RowSpans(const uint8_t* a,
              const uint8_t* b,
              int width,
              int join,
              std::vector<Span>* spans) {
  spans->clear();
  bool open = false;
  Span span{0, 0};
  auto add = [&](int first, int last) {
    if (open && first - span.x1 < join) {
      span.x1 = last + 1;
      return;
    }
    if (open)
      spans->push_back(span);
    span = {first, last + 1};
    open = true;
  };
  const int whole = width - width % kBlockPixels;
  for (int x = 0; x < whole; x += kBlockPixels) {
    const uint8_t* pa = a + x * 4;
    const uint8_t* pb = b + x * 4;
    // Word k holds pixels 2k (low half) and 2k + 1 (high half).
    const uint64_t d[4] = {
        Load64(pa) ^ Load64(pb), Load64(pa + 8) ^ Load64(pb + 8),
        Load64(pa + 16) ^ Load64(pb + 16), Load64(pa + 24) ^ Load64(pb + 24)};
    if (!(d[0] | d[1] | d[2] | d[3]))
      continue;
    // The first and last changed pixel from the words, without going back
    // to memory pixel by pixel (most blocks of a scrolled page differ).
    int first = 0;
    while (!d[first / 2])
      first += 2;
    if (!(d[first / 2] & 0xFFFFFFFFu))
      ++first;
    int last = kBlockPixels - 1;
    while (!d[last / 2])
      last -= 2;
    if (!(d[last / 2] >> 32))
      --last;
    add(x + first, x + last);
  }
  for (int x = whole; x < width; ++x) {
    if (Load32(a + x * 4) != Load32(b + x * 4))
      add(x, x);
  }
  if (open)
    spans->push_back(span);
}

}  // namespace

std::vector<CefRect> ComputeDirtyRects(const BgraFrame& previous,
                                       const BgraFrame& current,
                                       const DirtyRectOptions& options) {
  std::vector<CefRect> result;
  if (current.empty())
    return result;
  if (previous.width != current.width || previous.height != current.height) {
    result.emplace_back(0, 0, current.width, current.height);
    return result;
  }

  const int width = current.width;
  const size_t stride = current.stride();
  const int join = std::max(1, options.join_distance);
  const size_t max_rects = static_cast<size_t>(std::max(1, options.max_rects));

  // Rectangles still growing (their last row is within |join| of the row
  // being scanned), and finished ones.
  std::vector<Box> open, done;
  std::vector<Span> spans;
  bool overflow = false;
  Box everything{width, current.height, 0, 0};

  for (int y = 0; y < current.height; ++y) {
    const uint8_t* a = previous.pixels.data() + stride * y;
    const uint8_t* b = current.pixels.data() + stride * y;
    if (std::memcmp(a, b, stride) == 0)
      continue;
    RowSpans(a, b, width, join, &spans);
    for (const Span& s : spans)
      everything = Union(everything, Box{s.x0, y, s.x1, y + 1});
    if (overflow)
      continue;

    // Rectangles that this row can no longer reach are finished.
    for (size_t i = 0; i < open.size();) {
      if (y - open[i].y1 >= join) {
        done.push_back(open[i]);
        open[i] = open.back();
        open.pop_back();
      } else {
        ++i;
      }
    }
    for (const Span& s : spans) {
      const Box row{s.x0, y, s.x1, y + 1};
      // The span joins every open rectangle it comes near; those become
      // one.
      size_t target = open.size();
      for (size_t i = 0; i < open.size();) {
        const Box& o = open[i];
        bool near = s.x0 < o.x1 + join && o.x0 < s.x1 + join;
        if (!near) {
          ++i;
          continue;
        }
        if (target == open.size()) {
          target = i;
          open[i] = Union(open[i], row);
          ++i;
        } else {
          open[target] = Union(open[target], open[i]);
          // Keep |target| valid across the swap-removal.
          if (target == open.size() - 1)
            target = i;
          open[i] = open.back();
          open.pop_back();
        }
      }
      if (target == open.size())
        open.push_back(row);
    }
    if (open.size() + done.size() > kMaxCandidates)
      overflow = true;
  }

  if (everything.x1 <= everything.x0)
    return result;  // No pixel changed.

  std::vector<Box> boxes;
  if (overflow) {
    boxes.push_back(everything);
  } else {
    boxes = std::move(done);
    boxes.insert(boxes.end(), open.begin(), open.end());
  }

  // Merge the cheapest pair while it wastes little, or while there are too
  // many.
  while (boxes.size() > 1) {
    size_t best_i = 0, best_j = 1;
    int64_t best = Waste(boxes[0], boxes[1]);
    for (size_t i = 0; i < boxes.size(); ++i) {
      for (size_t j = i + 1; j < boxes.size(); ++j) {
        int64_t w = Waste(boxes[i], boxes[j]);
        if (w < best)
          best = w, best_i = i, best_j = j;
      }
    }
    if (best > options.merge_waste && boxes.size() <= max_rects)
      break;
    boxes[best_i] = Union(boxes[best_i], boxes[best_j]);
    boxes.erase(boxes.begin() + best_j);
  }

  std::sort(boxes.begin(), boxes.end(), [](const Box& l, const Box& r) {
    return l.y0 != r.y0 ? l.y0 < r.y0 : l.x0 < r.x0;
  });
  for (const Box& b : boxes)
    result.emplace_back(b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0);
  return result;
}

}  // namespace cef_internal
