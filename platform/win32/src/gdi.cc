// The GDI subset on X11: device contexts over X windows, solid brushes, fonts
// that carry their parameters, and rectangle-list regions.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "windows.h"
#include "x11_internal.h"

namespace win32 {
namespace {

// ---------------------------------------------------------------------------
// Regions.
//
// A region is kept as horizontal bands, top to bottom, that neither overlap
// nor are empty; each band holds sorted x-spans that neither overlap nor
// touch, and two bands that meet are never left with the same spans. That
// form is unique for a given set of points, so two regions are equal exactly
// when their bands are, and the rectangles come out in the order X wants for
// YXBanded clip lists.

struct Span {
  // Half-open: left is inside and right is the first x outside, as Contains and CombineSpans treat
  // it.
  int left;
  int right;
  bool operator==(const Span& other) const {
    return left == other.left && right == other.right;
  }
};

// Covers rows from top up to, but not including, bottom; the same spans apply to every row in it.
struct Band {
  int top;
  int bottom;
  std::vector<Span> spans;
};

enum class RegionOp { kAnd, kOr, kXor, kDiff };

// Decides for each elementary piece whether it is kept, given whether it lies in each operand. The
// final return is reached only for a value outside the four enumerators.
bool ApplyOp(RegionOp op, bool a, bool b) {
  switch (op) {
    case RegionOp::kAnd:
      return a && b;
    case RegionOp::kOr:
      return a || b;
    case RegionOp::kXor:
      return a != b;
    case RegionOp::kDiff:
      return a && !b;
  }
  return false;
}

// One row of the sweep: the spans of `a` and `b` cut at every edge of either,
// each piece kept when `op` says so, touching pieces joined.
std::vector<Span> CombineSpans(const std::vector<Span>& a,
                               const std::vector<Span>& b,
                               RegionOp op) {
  // Every edge of either operand becomes a cut. Once sorted and deduplicated, neighbouring cuts
  // bound pieces that lie wholly inside or wholly outside each span.
  std::vector<int> xs;
  xs.reserve(2 * (a.size() + b.size()));
  for (const Span& s : a) {
    xs.push_back(s.left);
    xs.push_back(s.right);
  }
  for (const Span& s : b) {
    xs.push_back(s.left);
    xs.push_back(s.right);
  }
  std::sort(xs.begin(), xs.end());
  xs.erase(std::unique(xs.begin(), xs.end()), xs.end());

  std::vector<Span> out;
  size_t ia = 0;
  size_t ib = 0;
  // Example: a = {[0,10)}, b = {[5,15)}, kXor. The cuts are 0, 5, 10 and 15. [0,5) is in a only,
  // so it is kept; [5,10) is in both, so it is dropped; [10,15) is in b only, so it is kept. The
  // result is {[0,5), [10,15)}.
  for (size_t i = 0; i + 1 < xs.size(); ++i) {
    const int x0 = xs[i];
    const int x1 = xs[i + 1];
    // Both cursors only move forward because the cuts and the spans are sorted; a span that ends
    // at or before x0 cannot cover this piece or any later one.
    while (ia < a.size() && a[ia].right <= x0)
      ++ia;
    while (ib < b.size() && b[ib].right <= x0)
      ++ib;
    // Testing x0 alone is enough, because no edge lies strictly between x0 and x1, so the whole
    // piece is either in a span or out of it.
    const bool in_a = ia < a.size() && a[ia].left <= x0;
    const bool in_b = ib < b.size() && b[ib].left <= x0;
    if (!ApplyOp(op, in_a, in_b))
      continue;
    // Pieces that meet are merged, which keeps output spans from touching; for example, kOr of
    // [0,5) and [5,8) gives [0,8).
    if (!out.empty() && out.back().right == x0)
      out.back().right = x1;
    else
      out.push_back({x0, x1});
  }
  return out;
}

class Region {
 public:
  // Swapped corners are put in order; a rectangle without area gives the
  // empty region.
  void SetRect(int left, int top, int right, int bottom) {
    if (left > right)
      std::swap(left, right);
    if (top > bottom)
      std::swap(top, bottom);
    bands_.clear();
    if (left == right || top == bottom)
      return;
    bands_.push_back({top, bottom, {{left, right}}});
  }

  // Runs the same sweep over y: each strip between consecutive band edges combines the row spans
  // of whichever band of each operand covers it, or no spans where none does.
  static Region Combine(const Region& a, const Region& b, RegionOp op) {
    std::vector<int> ys;
    ys.reserve(2 * (a.bands_.size() + b.bands_.size()));
    for (const Band& band : a.bands_) {
      ys.push_back(band.top);
      ys.push_back(band.bottom);
    }
    for (const Band& band : b.bands_) {
      ys.push_back(band.top);
      ys.push_back(band.bottom);
    }
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());

    // Stands in for an operand with no band over the strip, so kOr and kDiff still keep the other
    // operand's spans there.
    static const std::vector<Span> kNoSpans;
    Region out;
    size_t ia = 0;
    size_t ib = 0;
    for (size_t i = 0; i + 1 < ys.size(); ++i) {
      const int y0 = ys[i];
      const int y1 = ys[i + 1];
      while (ia < a.bands_.size() && a.bands_[ia].bottom <= y0)
        ++ia;
      while (ib < b.bands_.size() && b.bands_[ib].bottom <= y0)
        ++ib;
      const std::vector<Span>& sa =
          (ia < a.bands_.size() && a.bands_[ia].top <= y0) ? a.bands_[ia].spans
                                                           : kNoSpans;
      const std::vector<Span>& sb =
          (ib < b.bands_.size() && b.bands_[ib].top <= y0) ? b.bands_[ib].spans
                                                           : kNoSpans;
      std::vector<Span> spans = CombineSpans(sa, sb, op);
      // Empty strips are skipped, so no output band is empty.
      if (spans.empty())
        continue;
      // A strip directly below the previous band with identical spans extends that band, which
      // keeps the form unique. For example, [0,10)x[0,5) ORed with [0,10)x[5,9) gives one band
      // from 0 to 9.
      if (!out.bands_.empty() && out.bands_.back().bottom == y0 &&
          out.bands_.back().spans == spans) {
        out.bands_.back().bottom = y1;
      } else {
        out.bands_.push_back({y0, y1, std::move(spans)});
      }
    }
    return out;
  }

  // Uses two binary searches: the first band whose bottom is below y, then the first span whose
  // right is past x. A point on a bottom or right edge is therefore outside.
  bool Contains(int x, int y) const {
    auto band = std::upper_bound(
        bands_.begin(), bands_.end(), y,
        [](int value, const Band& b) { return value < b.bottom; });
    if (band == bands_.end() || y < band->top)
      return false;
    auto span = std::upper_bound(
        band->spans.begin(), band->spans.end(), x,
        [](int value, const Span& s) { return value < s.right; });
    return span != band->spans.end() && x >= span->left;
  }

  // Top and bottom come from the first and last bands because bands are sorted, while left and
  // right need every band's outer spans. An empty region gives an all-zero box.
  RECT Box() const {
    RECT box{0, 0, 0, 0};
    if (bands_.empty())
      return box;
    box.top = bands_.front().top;
    box.bottom = bands_.back().bottom;
    box.left = bands_.front().spans.front().left;
    box.right = bands_.front().spans.back().right;
    for (const Band& band : bands_) {
      box.left = std::min<LONG>(box.left, band.spans.front().left);
      box.right = std::max<LONG>(box.right, band.spans.back().right);
    }
    return box;
  }

  // One band with one span is a plain rectangle; any other non-empty region counts as complex.
  int Type() const {
    if (bands_.empty())
      return NULLREGION;
    if (bands_.size() == 1 && bands_.front().spans.size() == 1)
      return SIMPLEREGION;
    return COMPLEXREGION;
  }

  // Shifts every edge by the same amount, so the order of bands and spans and their merged form
  // are unchanged.
  void Offset(int dx, int dy) {
    for (Band& band : bands_) {
      band.top += dy;
      band.bottom += dy;
      for (Span& span : band.spans) {
        span.left += dx;
        span.right += dx;
      }
    }
  }

  // In y-then-x order, bands sharing their top and bottom.
  std::vector<RECT> Rects() const {
    std::vector<RECT> rects;
    for (const Band& band : bands_) {
      for (const Span& span : band.spans)
        rects.push_back({span.left, band.top, span.right, band.bottom});
    }
    return rects;
  }

  bool operator==(const Region& other) const {
    if (bands_.size() != other.bands_.size())
      return false;
    for (size_t i = 0; i < bands_.size(); ++i) {
      const Band& a = bands_[i];
      const Band& b = other.bands_[i];
      if (a.top != b.top || a.bottom != b.bottom || a.spans != b.spans)
        return false;
    }
    return true;
  }

 private:
  std::vector<Band> bands_;
};

// ---------------------------------------------------------------------------
// System colours: the Windows defaults, which the program's window classes
// and controls expect.

constexpr int kSysColorCount = 31;
// Marks the colour slot with no entry, which SysColorOf rejects; RGB leaves the top byte zero, so
// no real entry can equal it.
constexpr COLORREF kNoSysColor = 0xFFFFFFFF;
constexpr COLORREF kSysColors[kSysColorCount] = {
    RGB(200, 200, 200),  // COLOR_SCROLLBAR
    RGB(0, 0, 0),        // COLOR_BACKGROUND
    RGB(153, 180, 209),  // COLOR_ACTIVECAPTION
    RGB(191, 205, 219),  // COLOR_INACTIVECAPTION
    RGB(240, 240, 240),  // COLOR_MENU
    RGB(255, 255, 255),  // COLOR_WINDOW
    RGB(100, 100, 100),  // COLOR_WINDOWFRAME
    RGB(0, 0, 0),        // COLOR_MENUTEXT
    RGB(0, 0, 0),        // COLOR_WINDOWTEXT
    RGB(0, 0, 0),        // COLOR_CAPTIONTEXT
    RGB(180, 180, 180),  // COLOR_ACTIVEBORDER
    RGB(244, 247, 252),  // COLOR_INACTIVEBORDER
    RGB(171, 171, 171),  // COLOR_APPWORKSPACE
    RGB(0, 120, 215),    // COLOR_HIGHLIGHT
    RGB(255, 255, 255),  // COLOR_HIGHLIGHTTEXT
    RGB(240, 240, 240),  // COLOR_BTNFACE
    RGB(160, 160, 160),  // COLOR_BTNSHADOW
    RGB(109, 109, 109),  // COLOR_GRAYTEXT
    RGB(0, 0, 0),        // COLOR_BTNTEXT
    RGB(0, 0, 0),        // COLOR_INACTIVECAPTIONTEXT
    RGB(255, 255, 255),  // COLOR_BTNHIGHLIGHT
    RGB(105, 105, 105),  // COLOR_3DDKSHADOW
    RGB(227, 227, 227),  // COLOR_3DLIGHT
    RGB(0, 0, 0),        // COLOR_INFOTEXT
    RGB(255, 255, 225),  // COLOR_INFOBK
    kNoSysColor,         // (no colour 25)
    RGB(0, 102, 204),    // COLOR_HOTLIGHT
    RGB(185, 209, 234),  // COLOR_GRADIENTACTIVECAPTION
    RGB(215, 228, 242),  // COLOR_GRADIENTINACTIVECAPTION
    RGB(0, 120, 215),    // COLOR_MENUHILIGHT
    RGB(240, 240, 240),  // COLOR_MENUBAR
};

// Fails for indexes outside 0 to 30 and for the empty slot 25, and leaves *color unchanged when it
// fails.
bool SysColorOf(int index, COLORREF* color) {
  if (index < 0 || index >= kSysColorCount || kSysColors[index] == kNoSysColor)
    return false;
  *color = kSysColors[index];
  return true;
}

// ---------------------------------------------------------------------------
// Objects and handles.
//
// A handle is an id in one process-wide table, never a pointer, so a stale
// handle is simply not found. Ids 1..31 are left free because window classes
// pass (COLOR_xxx + 1) where a brush is expected.

enum class Kind { kBrush, kFont, kRegion, kDc };

// kind selects the derived type that FindAs and GetObjectW cast to, and a stock object is never
// removed from the table.
struct GdiObject {
  explicit GdiObject(Kind kind) : kind(kind) {}
  virtual ~GdiObject() = default;
  const Kind kind;
  bool stock = false;
};

struct BrushObject : GdiObject {
  explicit BrushObject(const LOGBRUSH& log)
      : GdiObject(Kind::kBrush), log(log) {}
  // Const after construction, so GetObjectW copies it without taking StateMutex.
  const LOGBRUSH log;
};

struct FontObject : GdiObject {
  explicit FontObject(const LOGFONTW& log) : GdiObject(Kind::kFont), log(log) {}
  const LOGFONTW log;
};

// Contents guarded by StateMutex().
struct RegionObject : GdiObject {
  RegionObject() : GdiObject(Kind::kRegion) {}
  Region region;
};

struct DcObject : GdiObject {
  DcObject() : GdiObject(Kind::kDc) {}
  // Set once at GetDC. `display` is the getting thread's connection; the X
  // resources below belong to it.
  HWND hwnd = nullptr;
  Display* display = nullptr;
  DWORD thread_id = 0;
  ::Window drawable = 0;
  int screen = 0;
  VisualID visual_id = 0;
  int visual_class = TrueColor;
  unsigned long red_mask = 0;
  unsigned long green_mask = 0;
  unsigned long blue_mask = 0;
  Colormap colormap = 0;
  int depth = 0;
  GC gc = nullptr;
  // The screen as it was at GetDC, so that GetDeviceCaps needs no
  // connection (and works from any thread).
  int screen_width = 0;
  int screen_height = 0;
  int screen_width_mm = 0;
  int screen_height_mm = 0;
  int bits_per_pixel = 0;
  // Guarded by StateMutex().
  HGDIOBJ brush = nullptr;
  HGDIOBJ font = nullptr;
  // When false, FillRect clears the GC's clip. A selected region is copied into clip, so later
  // edits to that region handle do not change this DC.
  bool has_clip = false;
  Region clip;
};

// Heap-allocated and never freed, so it can still be locked during static destruction.
std::mutex& StateMutex() {
  static std::mutex* mutex = new std::mutex();
  return *mutex;
}

// Handle values fall into separate ranges: 1 to 31 are colour values, stock objects start at
// kStockIdBase, system-colour brushes at kSysColorBrushIdBase, and created objects at
// kFirstDynamicId, all spaced by kIdStep.
constexpr uintptr_t kMaxColorBrush = kSysColorCount;
constexpr uintptr_t kStockIdBase = 0x1000;
constexpr uintptr_t kSysColorBrushIdBase = 0x2000;
constexpr uintptr_t kFirstDynamicId = 0x100000;
constexpr uintptr_t kIdStep = 0x10;

// Zero-fills first, so unset fields are 0 and the face name stays terminated, since wcsncpy copies
// at most LF_FACESIZE - 1 characters.
LOGFONTW MakeLogFont(LONG height, LONG weight, const wchar_t* face) {
  LOGFONTW log;
  std::memset(&log, 0, sizeof(log));
  log.lfHeight = height;
  log.lfWeight = weight;
  log.lfCharSet = DEFAULT_CHARSET;
  wcsncpy(log.lfFaceName, face, LF_FACESIZE - 1);
  return log;
}

class ObjectTable {
 public:
  static ObjectTable& Get() {
    // Never destroyed: handles may be used by threads still running at exit.
    static ObjectTable* table = new ObjectTable();
    return *table;
  }

  // Each Add takes the next id in sequence, so the id of a deleted object is not handed to a new
  // one.
  HANDLE Add(std::shared_ptr<GdiObject> object) {
    std::lock_guard<std::mutex> lock(mutex_);
    const uintptr_t id = next_id_;
    next_id_ += kIdStep;
    objects_[id] = std::move(object);
    return reinterpret_cast<HANDLE>(id);
  }

  // Returns a shared owner, so the object stays alive for the caller even if another thread
  // removes it from the table in the meantime.
  std::shared_ptr<GdiObject> Find(HANDLE handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = objects_.find(reinterpret_cast<uintptr_t>(handle));
    return it == objects_.end() ? nullptr : it->second;
  }

  // Removes a non-stock object; null when there is none.
  std::shared_ptr<GdiObject> Remove(HANDLE handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = objects_.find(reinterpret_cast<uintptr_t>(handle));
    // A stock object stays in place, and the caller gets null just as for an unknown handle.
    if (it == objects_.end() || it->second->stock)
      return nullptr;
    std::shared_ptr<GdiObject> object = std::move(it->second);
    objects_.erase(it);
    return object;
  }

 private:
  ObjectTable() {
    const COLORREF stock_brushes[] = {RGB(255, 255, 255), RGB(192, 192, 192),
                                      RGB(128, 128, 128), RGB(64, 64, 64),
                                      RGB(0, 0, 0)};
    // The five solid stock brushes run from white to black in the order of their indexes.
    for (int i = WHITE_BRUSH; i <= BLACK_BRUSH; ++i)
      AddStock(StockId(i), std::make_shared<BrushObject>(
                               LOGBRUSH{BS_SOLID, stock_brushes[i], 0}));
    AddStock(StockId(NULL_BRUSH),
             std::make_shared<BrushObject>(LOGBRUSH{BS_NULL, 0, 0}));
    AddStock(StockId(SYSTEM_FONT),
             std::make_shared<FontObject>(MakeLogFont(16, FW_BOLD, L"System")));
    // 8 points at 96 dots per inch, the dialog font.
    AddStock(StockId(DEFAULT_GUI_FONT),
             std::make_shared<FontObject>(
                 MakeLogFont(-11, FW_NORMAL, L"MS Shell Dlg")));
    // Adds a brush for each defined system colour, skipping the empty slot, at
    // kSysColorBrushIdBase + index * kIdStep, the same id GetSysColorBrush computes without a
    // lookup.
    for (int i = 0; i < kSysColorCount; ++i) {
      COLORREF color;
      if (SysColorOf(i, &color))
        AddStock(kSysColorBrushIdBase + i * kIdStep,
                 std::make_shared<BrushObject>(LOGBRUSH{BS_SOLID, color, 0}));
    }
  }

  static uintptr_t StockId(int index) { return kStockIdBase + index * kIdStep; }

  // Writes into the map without the mutex; only the constructor calls it, and that runs before Get
  // hands the table out.
  void AddStock(uintptr_t id, std::shared_ptr<GdiObject> object) {
    object->stock = true;
    objects_[id] = std::move(object);
  }

  std::mutex mutex_;
  uintptr_t next_id_ = kFirstDynamicId;
  std::unordered_map<uintptr_t, std::shared_ptr<GdiObject>> objects_;
};

// A null handle, an unknown id or the wrong kind all give null, so callers need only one check,
// and the kind test ensures the static cast matches the object's real type.
template <typename T>
std::shared_ptr<T> FindAs(HANDLE handle, Kind kind) {
  if (!handle)
    return nullptr;
  std::shared_ptr<GdiObject> object = ObjectTable::Get().Find(handle);
  if (!object || object->kind != kind)
    return nullptr;
  return std::static_pointer_cast<T>(object);
}

std::shared_ptr<RegionObject> FindRegion(HRGN rgn) {
  return FindAs<RegionObject>(rgn, Kind::kRegion);
}

std::shared_ptr<DcObject> FindDc(HDC hdc) {
  return FindAs<DcObject>(hdc, Kind::kDc);
}

// Values 1 to 31 are COLOR_xxx + 1 passed in place of a brush; they are not table ids.
bool IsColorBrushValue(HANDLE handle) {
  const uintptr_t value = reinterpret_cast<uintptr_t>(handle);
  return value >= 1 && value <= kMaxColorBrush;
}

// What a brush paints: false for an unknown brush; `paints` is false for
// the null brush.
bool ResolveBrush(HBRUSH brush, bool* paints, COLORREF* color) {
  // A colour value maps back to its system colour by subtracting one; for example, COLOR_WINDOW +
  // 1 paints RGB(255, 255, 255). The empty slot gives false.
  if (IsColorBrushValue(brush)) {
    *paints = true;
    return SysColorOf(static_cast<int>(reinterpret_cast<uintptr_t>(brush)) - 1,
                      color);
  }
  std::shared_ptr<BrushObject> object =
      FindAs<BrushObject>(brush, Kind::kBrush);
  if (!object)
    return false;
  *paints = object->log.lbStyle != BS_NULL;
  *color = object->log.lbColor;
  return true;
}

// ---------------------------------------------------------------------------
// Pixels.

unsigned long ScaleToMask(unsigned int value8, unsigned long mask) {
  if (!mask)
    return 0;
  // Scales the 8-bit channel to the mask's width with rounding, then shifts it into place. For
  // mask 0xF800, the shift is 11 and max is 31, so 255 gives 31 << 11 and 128 gives
  // (128*31+127)/255 = 16, that is, 16 << 11.
  const int shift = __builtin_ctzl(mask);
  const unsigned long max = mask >> shift;
  return ((value8 * max + 127) / 255) << shift;
}

unsigned long PixelOf(const DcObject& dc, COLORREF color) {
  const unsigned int r = GetRValue(color);
  const unsigned int g = GetGValue(color);
  const unsigned int b = GetBValue(color);
  // True-colour and direct-colour visuals build the pixel from the masks with no request to the
  // server.
  if (dc.visual_class == TrueColor || dc.visual_class == DirectColor) {
    return ScaleToMask(r, dc.red_mask) | ScaleToMask(g, dc.green_mask) |
           ScaleToMask(b, dc.blue_mask);
  }
  // A colormapped visual: ask the server for the nearest cell.
  XColor xcolor;
  std::memset(&xcolor, 0, sizeof(xcolor));
  // Multiplying by 257 widens 8 bits to X's 16-bit channels, so 255 becomes 65535.
  xcolor.red = static_cast<unsigned short>(r * 257);
  xcolor.green = static_cast<unsigned short>(g * 257);
  xcolor.blue = static_cast<unsigned short>(b * 257);
  xcolor.flags = DoRed | DoGreen | DoBlue;
  if (dc.colormap && XAllocColor(dc.display, dc.colormap, &xcolor))
    return xcolor.pixel;
  // If no cell can be allocated, the colour falls back to white or black by its channel sum;
  // RGB(128,128,128) sums to 384, exactly 3*128, and gives white.
  return (r + g + b) >= 3 * 128 ? WhitePixel(dc.display, dc.screen)
                                : BlackPixel(dc.display, dc.screen);
}

// X protocol coordinates are 16-bit.
int ClampCoordinate(LONG value) {
  return static_cast<int>(std::clamp<LONG>(value, -32768, 32767));
}

// Looks up the pixmap format for this depth; when none matches, the depth itself is returned, and
// when several match, the last one wins.
int BitsPerPixel(Display* display, int depth) {
  int count = 0;
  XPixmapFormatValues* formats = XListPixmapFormats(display, &count);
  int bits = depth;
  for (int i = 0; i < count; ++i) {
    if (formats[i].depth == depth)
      bits = formats[i].bits_per_pixel;
  }
  if (formats)
    XFree(formats);
  return bits;
}

}  // namespace

bool GetDeviceContextTarget(HDC hdc, DeviceContextTarget* target) {
  std::shared_ptr<DcObject> dc = FindDc(hdc);
  // Copies the DC's X target for other platform code; an unknown handle or a null target gives
  // false.
  if (!dc || !target)
    return false;
  target->display = dc->display;
  target->drawable = dc->drawable;
  target->screen = dc->screen;
  target->visual_id = dc->visual_id;
  target->hwnd = dc->hwnd;
  target->thread_id = dc->thread_id;
  return true;
}

}  // namespace win32

using win32::DcObject;
using win32::FontObject;
using win32::Kind;
using win32::ObjectTable;
using win32::RegionObject;

// ---------------------------------------------------------------------------
// Device contexts.

HDC WINAPI GetDC(HWND hwnd) {
  // The DC is tied to the calling thread's X connection; a thread without one gets no DC.
  Display* display = win32::ThreadDisplay();
  if (!display) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  auto dc = std::make_shared<DcObject>();
  dc->hwnd = hwnd;
  dc->display = display;
  dc->thread_id = GetCurrentThreadId();
  // A null window means the screen: the default screen's root window, with its default visual,
  // colormap and depth.
  if (!hwnd) {
    dc->screen = DefaultScreen(display);
    dc->drawable = RootWindow(display, dc->screen);
    Visual* visual = DefaultVisual(display, dc->screen);
    dc->visual_id = XVisualIDFromVisual(visual);
    dc->visual_class = visual->c_class;
    dc->red_mask = visual->red_mask;
    dc->green_mask = visual->green_mask;
    dc->blue_mask = visual->blue_mask;
    dc->colormap = DefaultColormap(display, dc->screen);
    dc->depth = DefaultDepth(display, dc->screen);
    dc->gc = XCreateGC(display, dc->drawable, 0, nullptr);
  } else {
    // Only this process's displayable windows: another program's window is
    // not ours to draw on, and message-only windows have no pixels.
    DWORD pid = 0;
    ::Window xid = win32::XWindowOf(hwnd);
    if (win32::IsMessageOnlyHandle(hwnd) || !xid || !IsWindow(hwnd) ||
        !GetWindowThreadProcessId(hwnd, &pid) || pid != GetCurrentProcessId()) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    XWindowAttributes attributes;
    std::memset(&attributes, 0, sizeof(attributes));
    Status status = 0;
    GC gc = nullptr;
    // Errors from these requests are trapped and reported through ok, so a window the server
    // rejects makes GetDC fail rather than raise an X error.
    const bool ok = win32::WithXErrorsTrapped(display, [&] {
      status = XGetWindowAttributes(display, xid, &attributes);
      if (status)
        gc = XCreateGC(display, xid, 0, nullptr);
    });
    // A GC created before a later failure is freed here so it is not left behind.
    if (!ok || !status || !gc) {
      if (gc)
        XFreeGC(display, gc);
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    dc->drawable = xid;
    dc->screen = XScreenNumberOfScreen(attributes.screen);
    dc->visual_id = XVisualIDFromVisual(attributes.visual);
    dc->visual_class = attributes.visual->c_class;
    dc->red_mask = attributes.visual->red_mask;
    dc->green_mask = attributes.visual->green_mask;
    dc->blue_mask = attributes.visual->blue_mask;
    dc->colormap = attributes.colormap;
    dc->depth = attributes.depth;
    dc->gc = gc;
  }
  dc->screen_width = DisplayWidth(display, dc->screen);
  dc->screen_height = DisplayHeight(display, dc->screen);
  dc->screen_width_mm = DisplayWidthMM(display, dc->screen);
  dc->screen_height_mm = DisplayHeightMM(display, dc->screen);
  dc->bits_per_pixel = win32::BitsPerPixel(display, dc->depth);
  // Each new DC starts with the white stock brush and the system font selected.
  dc->brush = GetStockObject(WHITE_BRUSH);
  dc->font = GetStockObject(SYSTEM_FONT);
  // From here the table owns the DC until ReleaseDC removes it.
  return static_cast<HDC>(ObjectTable::Get().Add(std::move(dc)));
}

int WINAPI ReleaseDC(HWND hwnd, HDC hdc) {
  std::shared_ptr<DcObject> dc = win32::FindDc(hdc);
  // The window must be the one passed to GetDC; for a screen DC, both are null.
  if (!dc || dc->hwnd != hwnd)
    return 0;
  // Removing first means a second ReleaseDC of the same handle finds nothing and returns 0.
  if (!ObjectTable::Get().Remove(hdc))
    return 0;
  // The GC lives on the getting thread's connection; from any other thread
  // it is left to go with that connection.
  if (dc->thread_id == GetCurrentThreadId() && dc->gc) {
    XFreeGC(dc->display, dc->gc);
    XFlush(dc->display);
  }
  return 1;
}

HWND WINAPI WindowFromDC(HDC hdc) {
  std::shared_ptr<DcObject> dc = win32::FindDc(hdc);
  return dc ? dc->hwnd : nullptr;
}

int WINAPI GetDeviceCaps(HDC hdc, int index) {
  std::shared_ptr<DcObject> dc = win32::FindDc(hdc);
  if (!dc)
    return 0;
  switch (index) {
    case HORZRES:
      return dc->screen_width;
    case VERTRES:
      return dc->screen_height;
    case HORZSIZE:
      return dc->screen_width_mm;
    case VERTSIZE:
      return dc->screen_height_mm;
    case LOGPIXELSX:
    case LOGPIXELSY: {
      const bool x = index == LOGPIXELSX;
      const int pixels = x ? dc->screen_width : dc->screen_height;
      const int mm = x ? dc->screen_width_mm : dc->screen_height_mm;
      // A server that reports no physical size gets the Windows default.
      if (mm <= 0)
        return 96;
      // Dots per inch from pixels and millimetres: 1920 pixels over 508 mm gives 1920 * 25.4 / 508
      // = 96.
      return static_cast<int>(std::lround(pixels * 25.4 / mm));
    }
    case BITSPIXEL:
      return dc->bits_per_pixel;
    case PLANES:
      return 1;
    default:
      // Indexes not handled here give 0.
      return 0;
  }
}

// ---------------------------------------------------------------------------
// Brushes, fonts and objects.

HBRUSH WINAPI CreateSolidBrush(COLORREF color) {
  // The top byte is cleared, so only the red, green and blue bytes are stored.
  auto brush = std::make_shared<win32::BrushObject>(
      LOGBRUSH{BS_SOLID, color & 0x00FFFFFF, 0});
  return static_cast<HBRUSH>(ObjectTable::Get().Add(std::move(brush)));
}

HGDIOBJ WINAPI GetStockObject(int index) {
  // Only indexes up to DEFAULT_GUI_FONT map to ids; those with no stock object in the table, such
  // as the pens, give null.
  if (index < 0 || index > DEFAULT_GUI_FONT)
    return nullptr;
  HGDIOBJ handle =
      reinterpret_cast<HGDIOBJ>(win32::kStockIdBase + index * win32::kIdStep);
  return ObjectTable::Get().Find(handle) ? handle : nullptr;
}

HBRUSH WINAPI GetSysColorBrush(int index) {
  COLORREF color;
  if (!win32::SysColorOf(index, &color))
    return nullptr;
  // Returns the id the table constructor used for this colour, so no lookup is needed.
  return reinterpret_cast<HBRUSH>(win32::kSysColorBrushIdBase +
                                  index * win32::kIdStep);
}

DWORD WINAPI GetSysColor(int index) {
  // An invalid index gives 0, which is black, because SysColorOf leaves color as initialised.
  COLORREF color = 0;
  win32::SysColorOf(index, &color);
  return color;
}

BOOL WINAPI DeleteObject(HGDIOBJ object) {
  // Colour values are not objects, so they cannot be deleted.
  if (!object || win32::IsColorBrushValue(object))
    return FALSE;
  std::shared_ptr<win32::GdiObject> found = ObjectTable::Get().Find(object);
  // Device contexts go with ReleaseDC.
  if (!found || found->kind == Kind::kDc)
    return FALSE;
  // Deleting a stock object reports success but leaves it in the table.
  if (found->stock)
    return TRUE;
  return ObjectTable::Get().Remove(object) ? TRUE : FALSE;
}

DWORD WINAPI GetObjectType(HGDIOBJ object) {
  if (!object || win32::IsColorBrushValue(object))
    return 0;
  std::shared_ptr<win32::GdiObject> found = ObjectTable::Get().Find(object);
  if (!found)
    return 0;
  switch (found->kind) {
    case Kind::kBrush:
      return OBJ_BRUSH;
    case Kind::kFont:
      return OBJ_FONT;
    case Kind::kRegion:
      return OBJ_REGION;
    case Kind::kDc:
      return OBJ_DC;
  }
  return 0;
}

int WINAPI GetObjectW(HGDIOBJ object, int size, LPVOID buffer) {
  if (!object || win32::IsColorBrushValue(object))
    return 0;
  std::shared_ptr<win32::GdiObject> found = ObjectTable::Get().Find(object);
  if (!found)
    return 0;
  const void* source = nullptr;
  int needed = 0;
  if (found->kind == Kind::kBrush) {
    source = &static_cast<win32::BrushObject*>(found.get())->log;
    needed = sizeof(LOGBRUSH);
  } else if (found->kind == Kind::kFont) {
    source = &static_cast<FontObject*>(found.get())->log;
    needed = sizeof(LOGFONTW);
  } else {
    // Regions and DCs have no structure to copy out.
    return 0;
  }
  // A null buffer asks for the size; a buffer that is too small gets nothing, and the call returns
  // 0.
  if (!buffer)
    return needed;
  if (size < needed)
    return 0;
  std::memcpy(buffer, source, needed);
  return needed;
}

HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ object) {
  std::shared_ptr<DcObject> dc = win32::FindDc(hdc);
  if (!dc || !object || win32::IsColorBrushValue(object)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  std::shared_ptr<win32::GdiObject> found = ObjectTable::Get().Find(object);
  if (!found) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // Changes to the DC's selection happen under the lock that guards its brush, font and clip.
  std::lock_guard<std::mutex> lock(win32::StateMutex());
  switch (found->kind) {
    case Kind::kBrush:
      // The swap stores the new handle in the DC and leaves the previous one in object, which is
      // returned.
      std::swap(dc->brush, object);
      return object;
    case Kind::kFont:
      std::swap(dc->font, object);
      return object;
    case Kind::kRegion: {
      // The region is copied rather than referenced, and the result is the region's type instead
      // of a previous handle.
      dc->clip = static_cast<RegionObject*>(found.get())->region;
      dc->has_clip = true;
      return reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(dc->clip.Type()));
    }
    case Kind::kDc:
      // A DC cannot be selected into another DC.
      break;
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

int WINAPI FillRect(HDC hdc, const RECT* rect, HBRUSH brush) {
  std::shared_ptr<DcObject> dc = win32::FindDc(hdc);
  // Only the thread that got the DC may draw, because its GC belongs to that thread's display
  // connection.
  if (!dc || !rect || dc->thread_id != GetCurrentThreadId())
    return 0;
  bool paints = false;
  COLORREF color = 0;
  if (!win32::ResolveBrush(brush, &paints, &color))
    return 0;
  const int left = win32::ClampCoordinate(rect->left);
  const int top = win32::ClampCoordinate(rect->top);
  const int right = win32::ClampCoordinate(rect->right);
  const int bottom = win32::ClampCoordinate(rect->bottom);
  // Nothing to paint still counts as success: the null brush or an empty rectangle returns 1.
  if (!paints || right <= left || bottom <= top)
    return 1;

  bool has_clip = false;
  std::vector<XRectangle> clip;
  {
    // The clip is converted under the lock so that the X calls below run without holding it;
    // clamped rectangles that end up with no area are dropped.
    std::lock_guard<std::mutex> lock(win32::StateMutex());
    has_clip = dc->has_clip;
    if (has_clip) {
      for (const RECT& r : dc->clip.Rects()) {
        const int l = win32::ClampCoordinate(r.left);
        const int t = win32::ClampCoordinate(r.top);
        const int w = win32::ClampCoordinate(r.right) - l;
        const int h = win32::ClampCoordinate(r.bottom) - t;
        if (w > 0 && h > 0) {
          // Rects() yields rectangles in y-then-x order with shared band edges, which is what
          // YXBanded tells the server.
          clip.push_back({static_cast<short>(l), static_cast<short>(t),
                          static_cast<unsigned short>(w),
                          static_cast<unsigned short>(h)});
        }
      }
    }
  }
  Display* display = dc->display;
  const unsigned long pixel = win32::PixelOf(*dc, color);
  const bool ok = win32::WithXErrorsTrapped(display, [&] {
    XSetForeground(display, dc->gc, pixel);
    // Without a selected region, the clip mask is reset, because the GC is reused across calls.
    if (has_clip) {
      XSetClipRectangles(display, dc->gc, 0, 0, clip.data(),
                         static_cast<int>(clip.size()), YXBanded);
    } else {
      XSetClipMask(display, dc->gc, None);
    }
    XFillRectangle(display, dc->drawable, dc->gc, left, top,
                   static_cast<unsigned int>(right - left),
                   static_cast<unsigned int>(bottom - top));
  });
  return ok ? 1 : 0;
}

HFONT WINAPI CreateFontIndirectW(const LOGFONTW* font) {
  if (!font)
    return nullptr;
  LOGFONTW log = *font;
  // Ensures the copy's face name is terminated, whatever the caller passed.
  log.lfFaceName[LF_FACESIZE - 1] = L'\0';
  return static_cast<HFONT>(
      ObjectTable::Get().Add(std::make_shared<FontObject>(log)));
}

HFONT WINAPI CreateFontW(int height,
                         int width,
                         int escapement,
                         int orientation,
                         int weight,
                         DWORD italic,
                         DWORD underline,
                         DWORD strike_out,
                         DWORD char_set,
                         DWORD out_precision,
                         DWORD clip_precision,
                         DWORD quality,
                         DWORD pitch_and_family,
                         LPCWSTR face_name) {
  LOGFONTW log;
  // Zeroed, so the face name is empty and terminated when face_name is null.
  std::memset(&log, 0, sizeof(log));
  log.lfHeight = height;
  log.lfWidth = width;
  log.lfEscapement = escapement;
  log.lfOrientation = orientation;
  log.lfWeight = weight;
  log.lfItalic = static_cast<BYTE>(italic);
  log.lfUnderline = static_cast<BYTE>(underline);
  log.lfStrikeOut = static_cast<BYTE>(strike_out);
  log.lfCharSet = static_cast<BYTE>(char_set);
  log.lfOutPrecision = static_cast<BYTE>(out_precision);
  log.lfClipPrecision = static_cast<BYTE>(clip_precision);
  log.lfQuality = static_cast<BYTE>(quality);
  log.lfPitchAndFamily = static_cast<BYTE>(pitch_and_family);
  // Longer face names are cut to what LOGFONTW holds, as Windows does.
  if (face_name)
    wcsncpy(log.lfFaceName, face_name, LF_FACESIZE - 1);
  return CreateFontIndirectW(&log);
}

// ---------------------------------------------------------------------------
// Regions.

HRGN WINAPI CreateRectRgn(int left, int top, int right, int bottom) {
  auto region = std::make_shared<RegionObject>();
  region->region.SetRect(left, top, right, bottom);
  return static_cast<HRGN>(ObjectTable::Get().Add(std::move(region)));
}

HRGN WINAPI CreateRectRgnIndirect(const RECT* rect) {
  if (!rect)
    return nullptr;
  return CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom);
}

BOOL WINAPI SetRectRgn(HRGN rgn, int left, int top, int right, int bottom) {
  std::shared_ptr<RegionObject> region = win32::FindRegion(rgn);
  if (!region)
    return FALSE;
  std::lock_guard<std::mutex> lock(win32::StateMutex());
  region->region.SetRect(left, top, right, bottom);
  return TRUE;
}

int WINAPI CombineRgn(HRGN dst, HRGN src1, HRGN src2, int mode) {
  std::shared_ptr<RegionObject> out = win32::FindRegion(dst);
  std::shared_ptr<RegionObject> a = win32::FindRegion(src1);
  if (!out || !a)
    return ERROR;
  // RGN_COPY needs no second source, so src2 is looked up only for the other modes.
  if (mode == RGN_COPY) {
    std::lock_guard<std::mutex> lock(win32::StateMutex());
    out->region = a->region;
    return out->region.Type();
  }
  win32::RegionOp op;
  switch (mode) {
    case RGN_AND:
      op = win32::RegionOp::kAnd;
      break;
    case RGN_OR:
      op = win32::RegionOp::kOr;
      break;
    case RGN_XOR:
      op = win32::RegionOp::kXor;
      break;
    case RGN_DIFF:
      op = win32::RegionOp::kDiff;
      break;
    default:
      return ERROR;
  }
  std::shared_ptr<RegionObject> b = win32::FindRegion(src2);
  if (!b)
    return ERROR;
  // All regions involved are read and written under one lock.
  std::lock_guard<std::mutex> lock(win32::StateMutex());
  // dst may be the same region as a source, because Combine builds the result before it is
  // assigned.
  out->region = win32::Region::Combine(a->region, b->region, op);
  return out->region.Type();
}

BOOL WINAPI PtInRegion(HRGN rgn, int x, int y) {
  std::shared_ptr<RegionObject> region = win32::FindRegion(rgn);
  if (!region)
    return FALSE;
  std::lock_guard<std::mutex> lock(win32::StateMutex());
  return region->region.Contains(x, y) ? TRUE : FALSE;
}

int WINAPI GetRgnBox(HRGN rgn, LPRECT rect) {
  std::shared_ptr<RegionObject> region = win32::FindRegion(rgn);
  if (!region || !rect)
    return ERROR;
  std::lock_guard<std::mutex> lock(win32::StateMutex());
  *rect = region->region.Box();
  return region->region.Type();
}

int WINAPI OffsetRgn(HRGN rgn, int dx, int dy) {
  std::shared_ptr<RegionObject> region = win32::FindRegion(rgn);
  if (!region)
    return ERROR;
  std::lock_guard<std::mutex> lock(win32::StateMutex());
  region->region.Offset(dx, dy);
  return region->region.Type();
}

BOOL WINAPI EqualRgn(HRGN a, HRGN b) {
  std::shared_ptr<RegionObject> ra = win32::FindRegion(a);
  std::shared_ptr<RegionObject> rb = win32::FindRegion(b);
  if (!ra || !rb)
    return FALSE;
  std::lock_guard<std::mutex> lock(win32::StateMutex());
  // Regions with the same points compare equal whatever operations built them, because the band
  // form is unique.
  return ra->region == rb->region ? TRUE : FALSE;
}
