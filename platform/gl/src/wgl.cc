// WGL on GLX: pixel formats, rendering contexts and buffer swaps for the
// windows of the platform layer.

// First: GL's headers define APIENTRY only when nobody has yet.
#include "windows.h"

#include <GL/glx.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "x11_internal.h"

namespace win32 {
namespace {

// ---------------------------------------------------------------------------
// Device contexts as WGL sees them.

struct Target {
  Display* display = nullptr;
  ::Window window = 0;
  int screen = 0;
  VisualID visual_id = 0;
  HWND hwnd = nullptr;
};

// The DC's target, when the DC is alive and used on the thread that got it.
// `need_window`: the screen DC has no pixel format and takes no context.
bool TargetOf(HDC hdc, bool need_window, Target* target) {
  DeviceContextTarget dc;
  if (!GetDeviceContextTarget(hdc, &dc)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  if (dc.thread_id != GetCurrentThreadId() || !dc.display) {
    SetLastError(ERROR_INVALID_OPERATION);
    return false;
  }
  if (need_window && !dc.hwnd) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  target->display = static_cast<Display*>(dc.display);
  target->window = dc.drawable;
  target->screen = dc.screen;
  target->visual_id = dc.visual_id;
  target->hwnd = dc.hwnd;
  return true;
}

// ---------------------------------------------------------------------------
// Pixel formats.

// The screen's GLX configs; format n is entry n - 1. Mesa answers from its
// client-side list, so asking again for every call costs no round trip.
class Configs {
 public:
  Configs(Display* display, int screen)
      : list_(glXGetFBConfigs(display, screen, &count_)) {
    if (!list_)
      count_ = 0;
  }
  ~Configs() {
    if (list_)
      XFree(list_);
  }
  Configs(const Configs&) = delete;
  Configs& operator=(const Configs&) = delete;

  int count() const { return count_; }
  // Null when `format` is out of range.
  GLXFBConfig At(int format) const {
    return format >= 1 && format <= count_ ? list_[format - 1] : nullptr;
  }

 private:
  int count_ = 0;
  GLXFBConfig* list_;
};

struct ConfigInfo {
  bool window = false;
  bool pixmap = false;
  bool rgba = false;
  bool color_index = false;
  bool double_buffer = false;
  bool stereo = false;
  bool slow = false;
  VisualID visual_id = 0;
  int buffer_size = 0;
  int red = 0;
  int green = 0;
  int blue = 0;
  int alpha = 0;
  int depth = 0;
  int stencil = 0;
  int accum_red = 0;
  int accum_green = 0;
  int accum_blue = 0;
  int accum_alpha = 0;
  int aux = 0;
  int samples = 0;

  int accum() const {
    return accum_red + accum_green + accum_blue + accum_alpha;
  }
};

int Attrib(Display* display, GLXFBConfig config, int attribute) {
  int value = 0;
  glXGetFBConfigAttrib(display, config, attribute, &value);
  return value;
}

ConfigInfo Describe(Display* display, GLXFBConfig config) {
  ConfigInfo info;
  const int drawable_type = Attrib(display, config, GLX_DRAWABLE_TYPE);
  const int render_type = Attrib(display, config, GLX_RENDER_TYPE);
  info.visual_id =
      static_cast<VisualID>(Attrib(display, config, GLX_VISUAL_ID));
  info.window = (drawable_type & GLX_WINDOW_BIT) && info.visual_id;
  info.pixmap = drawable_type & GLX_PIXMAP_BIT;
  info.rgba = render_type & GLX_RGBA_BIT;
  info.color_index = render_type & GLX_COLOR_INDEX_BIT;
  info.double_buffer = Attrib(display, config, GLX_DOUBLEBUFFER);
  info.stereo = Attrib(display, config, GLX_STEREO);
  info.slow = Attrib(display, config, GLX_CONFIG_CAVEAT) == GLX_SLOW_CONFIG;
  info.buffer_size = Attrib(display, config, GLX_BUFFER_SIZE);
  info.red = Attrib(display, config, GLX_RED_SIZE);
  info.green = Attrib(display, config, GLX_GREEN_SIZE);
  info.blue = Attrib(display, config, GLX_BLUE_SIZE);
  info.alpha = Attrib(display, config, GLX_ALPHA_SIZE);
  info.depth = Attrib(display, config, GLX_DEPTH_SIZE);
  info.stencil = Attrib(display, config, GLX_STENCIL_SIZE);
  info.accum_red = Attrib(display, config, GLX_ACCUM_RED_SIZE);
  info.accum_green = Attrib(display, config, GLX_ACCUM_GREEN_SIZE);
  info.accum_blue = Attrib(display, config, GLX_ACCUM_BLUE_SIZE);
  info.accum_alpha = Attrib(display, config, GLX_ACCUM_ALPHA_SIZE);
  info.aux = Attrib(display, config, GLX_AUX_BUFFERS);
  info.samples = Attrib(display, config, GLX_SAMPLES);
  return info;
}

int ShiftOf(unsigned long mask) {
  return mask ? __builtin_ctzl(mask) : 0;
}

// Which GLX configs can draw into a window. Windows lets any format go on
// any window; X fixes a window's visual at creation, and the platform makes
// every window with the screen's default visual, whose only config may
// carry buffers the program never asked for (Xvfb's: a 24-bit depth and an
// 8-bit stencil buffer; clearing the depth alone then costs Mesa a masked
// write of both). Mesa's direct renderers build a window's buffers from the
// context's config and copy them out as images of the window's depth, so
// for them a config of another visual with the same depth, class and
// colour masks draws into the window just as well. Other GLX
// implementations, and indirect rendering, check the visual: there only
// the window's own visual's configs are offered.
class VisualMatch {
 public:
  VisualMatch(Display* display, VisualID window_visual)
      : display_(display), window_visual_(window_visual) {
    const char* vendor = glXGetClientString(display, GLX_VENDOR);
    const char* indirect = getenv("LIBGL_ALWAYS_INDIRECT");
    foreign_allowed_ = vendor && strstr(vendor, "Mesa") &&
                       !(indirect && *indirect && strcmp(indirect, "0") != 0);
    window_shape_ = ShapeOf(window_visual);
  }

  bool Draws(VisualID config_visual) {
    if (!config_visual)
      return false;
    if (config_visual == window_visual_)
      return true;
    if (!foreign_allowed_ || !window_shape_.known)
      return false;
    auto cached = verdicts_.find(config_visual);
    if (cached != verdicts_.end())
      return cached->second;
    const Shape shape = ShapeOf(config_visual);
    const bool same = shape.known && shape.depth == window_shape_.depth &&
                      shape.visual_class == window_shape_.visual_class &&
                      shape.red == window_shape_.red &&
                      shape.green == window_shape_.green &&
                      shape.blue == window_shape_.blue;
    verdicts_[config_visual] = same;
    return same;
  }

 private:
  struct Shape {
    bool known = false;
    int depth = 0;
    int visual_class = 0;
    unsigned long red = 0;
    unsigned long green = 0;
    unsigned long blue = 0;
  };

  Shape ShapeOf(VisualID id) const {
    Shape shape;
    XVisualInfo wanted{};
    wanted.visualid = id;
    int count = 0;
    XVisualInfo* info = XGetVisualInfo(display_, VisualIDMask, &wanted, &count);
    if (info && count > 0) {
      shape.known = true;
      shape.depth = info->depth;
      shape.visual_class = info->c_class;
      shape.red = info->red_mask;
      shape.green = info->green_mask;
      shape.blue = info->blue_mask;
    }
    if (info)
      XFree(info);
    return shape;
  }

  Display* display_;
  VisualID window_visual_;
  bool foreign_allowed_ = false;
  Shape window_shape_;
  std::map<VisualID, bool> verdicts_;
};

void FillDescriptor(Display* display,
                    GLXFBConfig config,
                    PIXELFORMATDESCRIPTOR* pfd) {
  const ConfigInfo info = Describe(display, config);
  std::memset(pfd, 0, sizeof(*pfd));
  pfd->nSize = sizeof(*pfd);
  pfd->nVersion = 1;
  pfd->dwFlags = PFD_SUPPORT_OPENGL;
  if (info.window)
    pfd->dwFlags |= PFD_DRAW_TO_WINDOW;
  if (info.pixmap)
    pfd->dwFlags |= PFD_DRAW_TO_BITMAP;
  if (info.double_buffer)
    pfd->dwFlags |= PFD_DOUBLEBUFFER;
  if (info.stereo)
    pfd->dwFlags |= PFD_STEREO;
  pfd->iPixelType = info.rgba ? PFD_TYPE_RGBA : PFD_TYPE_COLORINDEX;
  // Windows counts the whole pixel here (a 32-bit format with 8 bits of each
  // colour says 32), which is GLX's buffer size.
  pfd->cColorBits = static_cast<BYTE>(info.buffer_size);
  pfd->cRedBits = static_cast<BYTE>(info.red);
  pfd->cGreenBits = static_cast<BYTE>(info.green);
  pfd->cBlueBits = static_cast<BYTE>(info.blue);
  pfd->cAlphaBits = static_cast<BYTE>(info.alpha);
  int red_shift = info.green + info.blue;
  int green_shift = info.blue;
  int blue_shift = 0;
  if (XVisualInfo* visual = glXGetVisualFromFBConfig(display, config)) {
    red_shift = ShiftOf(visual->red_mask);
    green_shift = ShiftOf(visual->green_mask);
    blue_shift = ShiftOf(visual->blue_mask);
    XFree(visual);
  }
  pfd->cRedShift = static_cast<BYTE>(red_shift);
  pfd->cGreenShift = static_cast<BYTE>(green_shift);
  pfd->cBlueShift = static_cast<BYTE>(blue_shift);
  if (info.alpha) {
    pfd->cAlphaShift = static_cast<BYTE>(
        std::max({red_shift + info.red, green_shift + info.green,
                  blue_shift + info.blue}));
  }
  pfd->cAccumBits = static_cast<BYTE>(info.accum());
  pfd->cAccumRedBits = static_cast<BYTE>(info.accum_red);
  pfd->cAccumGreenBits = static_cast<BYTE>(info.accum_green);
  pfd->cAccumBlueBits = static_cast<BYTE>(info.accum_blue);
  pfd->cAccumAlphaBits = static_cast<BYTE>(info.accum_alpha);
  pfd->cDepthBits = static_cast<BYTE>(info.depth);
  pfd->cStencilBits = static_cast<BYTE>(info.stencil);
  pfd->cAuxBuffers = static_cast<BYTE>(info.aux);
  pfd->iLayerType = PFD_MAIN_PLANE;
}

// The window's pixel format is a property on its X window, so it goes with
// the window and every connection sees the same value.
Atom PixelFormatAtom(Display* display) {
  // Atoms are server-wide; every connection of the process talks to one server.
  static std::atomic<Atom> atom{None};
  Atom value = atom.load();
  if (value == None) {
    value = XInternAtom(display, "_QUILLON_PIXEL_FORMAT", False);
    atom.store(value);
  }
  return value;
}

// False when the window is gone; `format` is 0 when none is set.
bool ReadWindowFormat(Display* display, ::Window window, int* format) {
  *format = 0;
  const Atom property = PixelFormatAtom(display);
  Atom type = None;
  int item_format = 0;
  unsigned long items = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  int status = BadImplementation;
  const bool ok = WithXErrorsTrapped(display, [&] {
    status =
        XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL,
                           &type, &item_format, &items, &after, &data);
  });
  if (ok && status == Success && type == XA_CARDINAL && item_format == 32 &&
      items == 1 && data)
    *format = static_cast<int>(*reinterpret_cast<long*>(data));
  if (data)
    XFree(data);
  return ok && status == Success;
}

bool WriteWindowFormat(Display* display, ::Window window, int format) {
  const Atom property = PixelFormatAtom(display);
  const long value = format;
  return WithXErrorsTrapped(display, [&] {
    XChangeProperty(display, window, property, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&value), 1);
  });
}

// ---------------------------------------------------------------------------
// Contexts.

struct GlContext {
  // Set once at creation.
  GLXContext glx = nullptr;
  Display* display = nullptr;
  DWORD creator_thread = 0;
  int format = 0;
  // Guarded by ContextTable's mutex: the thread it is current on, or 0.
  DWORD current_thread = 0;
};

class ContextTable {
 public:
  static ContextTable& Get() {
    // Never destroyed: threads may still release contexts at exit.
    static ContextTable* table = new ContextTable();
    return *table;
  }

  std::mutex& mutex() { return mutex_; }

  HGLRC Add(std::shared_ptr<GlContext> context) {
    std::lock_guard<std::mutex> lock(mutex_);
    const uintptr_t id = next_id_;
    next_id_ += 0x10;
    contexts_[id] = std::move(context);
    return reinterpret_cast<HGLRC>(id);
  }

  std::shared_ptr<GlContext> Find(HGLRC handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    return FindLocked(handle);
  }

  std::shared_ptr<GlContext> FindLocked(HGLRC handle) {
    auto it = contexts_.find(reinterpret_cast<uintptr_t>(handle));
    return it == contexts_.end() ? nullptr : it->second;
  }

  // Also forgets the windows it was last used on.
  void RemoveLocked(HGLRC handle) {
    contexts_.erase(reinterpret_cast<uintptr_t>(handle));
    for (auto it = last_used_.begin(); it != last_used_.end();) {
      if (it->second == handle)
        it = last_used_.erase(it);
      else
        ++it;
    }
  }

  std::vector<std::shared_ptr<GlContext>> RemoveMadeByLocked(DWORD thread_id) {
    std::vector<std::shared_ptr<GlContext>> removed;
    for (auto it = contexts_.begin(); it != contexts_.end();) {
      if (it->second->creator_thread == thread_id) {
        removed.push_back(it->second);
        const HGLRC handle = reinterpret_cast<HGLRC>(it->first);
        ++it;
        RemoveLocked(handle);
      } else {
        ++it;
      }
    }
    return removed;
  }

  // The context last made current on a window, for swaps without a current
  // context. Entries of destroyed windows go when their context is deleted.
  std::map<std::pair<Display*, ::Window>, HGLRC>& last_used() {
    return last_used_;
  }

 private:
  ContextTable() = default;

  std::mutex mutex_;
  uintptr_t next_id_ = 0x10000;
  std::unordered_map<uintptr_t, std::shared_ptr<GlContext>> contexts_;
  std::map<std::pair<Display*, ::Window>, HGLRC> last_used_;
};

struct CurrentBinding {
  HGLRC context = nullptr;
  HDC hdc = nullptr;
};
thread_local CurrentBinding t_current;

void ReleaseCurrent();

// A thread's contexts live on its X connection, which closes when the thread
// ends: they end first. C++ thread-local destructors run before the layer
// closes the connection.
struct ThreadExit {
  ~ThreadExit() {
    ReleaseCurrent();
    std::vector<std::shared_ptr<GlContext>> ended;
    {
      ContextTable& table = ContextTable::Get();
      std::lock_guard<std::mutex> lock(table.mutex());
      ended = table.RemoveMadeByLocked(GetCurrentThreadId());
    }
    for (const auto& context : ended) {
      WithXErrorsTrapped(context->display, [&] {
        glXDestroyContext(context->display, context->glx);
      });
    }
  }
};
void EndContextsWithThread() {
  thread_local ThreadExit exit;
  (void)exit;
}

// Makes no context current on the calling thread.
void ReleaseCurrent() {
  if (!t_current.context)
    return;
  std::shared_ptr<GlContext> context =
      ContextTable::Get().Find(t_current.context);
  Display* display = context ? context->display : glXGetCurrentDisplay();
  if (display)
    WithXErrorsTrapped(display,
                       [&] { glXMakeCurrent(display, None, nullptr); });
  if (context) {
    std::lock_guard<std::mutex> lock(ContextTable::Get().mutex());
    if (context->current_thread == GetCurrentThreadId())
      context->current_thread = 0;
  }
  t_current = CurrentBinding();
}

BOOL FailMakeCurrent(DWORD error) {
  ReleaseCurrent();
  SetLastError(error);
  return FALSE;
}

}  // namespace
}  // namespace win32

using win32::ContextTable;
using win32::GlContext;
using win32::Target;

int WINAPI ChoosePixelFormat(HDC hdc, const PIXELFORMATDESCRIPTOR* pfd) {
  Target target;
  if (!win32::TargetOf(hdc, false, &target))
    return 0;
  if (!pfd) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const DWORD flags = pfd->dwFlags;
  const bool double_dont_care = flags & PFD_DOUBLEBUFFER_DONTCARE;
  const bool stereo_dont_care = flags & PFD_STEREO_DONTCARE;
  const bool depth_dont_care = flags & PFD_DEPTH_DONTCARE;
  const int asked_accum = pfd->cAccumBits;

  win32::Configs configs(target.display, target.screen);
  win32::VisualMatch match(target.display, target.visual_id);
  int best = 0;
  std::array<int, 11> best_score{};
  for (int format = 1; format <= configs.count(); ++format) {
    GLXFBConfig config = configs.At(format);
    const VisualID visual = static_cast<VisualID>(
        win32::Attrib(target.display, config, GLX_VISUAL_ID));
    if (!match.Draws(visual))
      continue;
    const win32::ConfigInfo c = win32::Describe(target.display, config);
    if (!c.window)
      continue;
    if (pfd->iPixelType == PFD_TYPE_COLORINDEX ? !c.color_index : !c.rgba)
      continue;
    if ((flags & PFD_DOUBLEBUFFER) && !double_dont_care && !c.double_buffer)
      continue;
    if ((flags & PFD_STEREO) && !stereo_dont_care && !c.stereo)
      continue;
    if ((flags & PFD_DRAW_TO_BITMAP) && !c.pixmap)
      continue;
    if (c.buffer_size < pfd->cColorBits || c.alpha < pfd->cAlphaBits ||
        (!depth_dont_care && c.depth < pfd->cDepthBits) ||
        c.stencil < pfd->cStencilBits || c.accum() < asked_accum ||
        c.aux < pfd->cAuxBuffers) {
      continue;
    }
    // Among the formats that satisfy the request: the asked buffering and
    // stereo, then fast and without multisampling, then the least excess
    // (every unasked buffer is memory, and work when it is cleared), then
    // the window's own visual.
    const bool want_double = (flags & PFD_DOUBLEBUFFER) != 0;
    const bool want_stereo = (flags & PFD_STEREO) != 0;
    const std::array<int, 11> score = {
        !double_dont_care && c.double_buffer != want_double,
        !stereo_dont_care && c.stereo != want_stereo,
        c.slow,
        c.samples > 0,
        depth_dont_care ? c.depth : c.depth - pfd->cDepthBits,
        c.buffer_size - pfd->cColorBits,
        c.alpha - pfd->cAlphaBits,
        c.stencil - pfd->cStencilBits,
        c.accum() - asked_accum,
        c.aux - pfd->cAuxBuffers,
        visual != target.visual_id,
    };
    if (!best || score < best_score) {
      best = format;
      best_score = score;
    }
  }
  if (!best)
    SetLastError(ERROR_INVALID_PIXEL_FORMAT);
  return best;
}

BOOL WINAPI SetPixelFormat(HDC hdc,
                           int format,
                           const PIXELFORMATDESCRIPTOR* pfd) {
  Target target;
  if (!win32::TargetOf(hdc, true, &target))
    return FALSE;
  win32::Configs configs(target.display, target.screen);
  GLXFBConfig config = configs.At(format);
  if (!config) {
    SetLastError(ERROR_INVALID_PIXEL_FORMAT);
    return FALSE;
  }
  const win32::ConfigInfo info = win32::Describe(target.display, config);
  if (!info.window || !win32::VisualMatch(target.display, target.visual_id)
                           .Draws(info.visual_id)) {
    SetLastError(ERROR_INVALID_PIXEL_FORMAT);
    return FALSE;
  }
  int current = 0;
  if (!win32::ReadWindowFormat(target.display, target.window, &current)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // Set once, as on Windows; setting the same format again is harmless.
  if (current)
    return current == format
               ? TRUE
               : (SetLastError(ERROR_INVALID_PIXEL_FORMAT), FALSE);
  if (!win32::WriteWindowFormat(target.display, target.window, format)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return TRUE;
}

int WINAPI GetPixelFormat(HDC hdc) {
  Target target;
  if (!win32::TargetOf(hdc, true, &target))
    return 0;
  int format = 0;
  if (!win32::ReadWindowFormat(target.display, target.window, &format)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (!format)
    SetLastError(ERROR_INVALID_PIXEL_FORMAT);
  return format;
}

int WINAPI DescribePixelFormat(HDC hdc,
                               int format,
                               UINT bytes,
                               LPPIXELFORMATDESCRIPTOR pfd) {
  Target target;
  if (!win32::TargetOf(hdc, false, &target))
    return 0;
  win32::Configs configs(target.display, target.screen);
  if (!pfd)
    return configs.count();
  GLXFBConfig config = configs.At(format);
  if (!config) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  PIXELFORMATDESCRIPTOR full;
  win32::FillDescriptor(target.display, config, &full);
  std::memcpy(pfd, &full, std::min<size_t>(bytes, sizeof(full)));
  return configs.count();
}

HGLRC WINAPI wglCreateContext(HDC hdc) {
  Target target;
  if (!win32::TargetOf(hdc, true, &target))
    return nullptr;
  int format = 0;
  if (!win32::ReadWindowFormat(target.display, target.window, &format)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  win32::Configs configs(target.display, target.screen);
  GLXFBConfig config = configs.At(format);
  if (!config) {
    SetLastError(ERROR_INVALID_PIXEL_FORMAT);
    return nullptr;
  }
  GLXContext glx = nullptr;
  const bool ok = win32::WithXErrorsTrapped(target.display, [&] {
    glx = glXCreateNewContext(target.display, config, GLX_RGBA_TYPE, nullptr,
                              True);
  });
  if (!ok || !glx) {
    if (glx)
      glXDestroyContext(target.display, glx);
    fprintf(stderr, "wgl: cannot create a GLX context for pixel format %d\n",
            format);
    SetLastError(ERROR_INVALID_OPERATION);
    return nullptr;
  }
  win32::EndContextsWithThread();
  auto context = std::make_shared<GlContext>();
  context->glx = glx;
  context->display = target.display;
  context->creator_thread = GetCurrentThreadId();
  context->format = format;
  return ContextTable::Get().Add(std::move(context));
}

BOOL WINAPI wglMakeCurrent(HDC hdc, HGLRC handle) {
  if (!handle) {
    win32::ReleaseCurrent();
    return TRUE;
  }
  ContextTable& table = ContextTable::Get();
  std::shared_ptr<GlContext> context = table.Find(handle);
  if (!context)
    return win32::FailMakeCurrent(ERROR_INVALID_HANDLE);
  Target target;
  if (!win32::TargetOf(hdc, true, &target))
    return win32::FailMakeCurrent(GetLastError());
  // A context lives on the connection of the thread that made it.
  if (target.display != context->display)
    return win32::FailMakeCurrent(ERROR_INVALID_OPERATION);
  // Also tells whether the window still exists, before GLX touches it.
  int format = 0;
  if (!win32::ReadWindowFormat(target.display, target.window, &format))
    return win32::FailMakeCurrent(ERROR_INVALID_WINDOW_HANDLE);
  if (format != context->format)
    return win32::FailMakeCurrent(ERROR_INVALID_PIXEL_FORMAT);

  const DWORD me = GetCurrentThreadId();
  const HGLRC previous = win32::t_current.context;
  bool claimed = false;
  {
    std::lock_guard<std::mutex> lock(table.mutex());
    if (!context->current_thread || context->current_thread == me) {
      context->current_thread = me;
      claimed = true;
    }
  }
  if (!claimed)
    return win32::FailMakeCurrent(ERROR_BUSY);
  Bool made = False;
  const bool ok = win32::WithXErrorsTrapped(target.display, [&] {
    made = glXMakeCurrent(target.display, target.window, context->glx);
  });
  const bool bound = ok && made;
  if (!bound) {
    // The window went away underneath: leave nothing half-bound.
    win32::WithXErrorsTrapped(
        target.display, [&] { glXMakeCurrent(target.display, None, nullptr); });
  }
  std::lock_guard<std::mutex> lock(table.mutex());
  if (previous && previous != handle) {
    if (std::shared_ptr<GlContext> old = table.FindLocked(previous))
      old->current_thread = 0;
  }
  if (!bound) {
    context->current_thread = 0;
    win32::t_current = win32::CurrentBinding();
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  table.last_used()[{target.display, target.window}] = handle;
  win32::t_current.context = handle;
  win32::t_current.hdc = hdc;
  return TRUE;
}

BOOL WINAPI wglDeleteContext(HGLRC handle) {
  ContextTable& table = ContextTable::Get();
  std::shared_ptr<GlContext> context = table.Find(handle);
  if (!context) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  const DWORD me = GetCurrentThreadId();
  if (win32::t_current.context == handle)
    win32::ReleaseCurrent();
  {
    std::lock_guard<std::mutex> lock(table.mutex());
    if (context->current_thread && context->current_thread != me) {
      SetLastError(ERROR_BUSY);
      return FALSE;
    }
    table.RemoveLocked(handle);
  }
  if (context->creator_thread == me) {
    win32::WithXErrorsTrapped(context->display, [&] {
      glXDestroyContext(context->display, context->glx);
    });
  }
  return TRUE;
}

HGLRC WINAPI wglGetCurrentContext() {
  return win32::t_current.context;
}

HDC WINAPI wglGetCurrentDC() {
  return win32::t_current.hdc;
}

BOOL WINAPI SwapBuffers(HDC hdc) {
  Target target;
  if (!win32::TargetOf(hdc, true, &target))
    return FALSE;
  Display* display = target.display;
  const ::Window window = target.window;
  if (glXGetCurrentContext() && glXGetCurrentDisplay() == display &&
      glXGetCurrentDrawable() == window) {
    if (!win32::WithXErrorsTrapped(display,
                                   [&] { glXSwapBuffers(display, window); })) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    return TRUE;
  }

  // Mesa's software path swaps only through a context bound to the window,
  // and programs commonly release their context before the swap. Borrow the
  // context last used on the window for the swap, then put back what the
  // thread had current.
  int format = 0;
  if (!win32::ReadWindowFormat(display, window, &format)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  ContextTable& table = ContextTable::Get();
  const DWORD me = GetCurrentThreadId();
  std::shared_ptr<GlContext> borrowed;
  bool claimed = false;
  {
    std::lock_guard<std::mutex> lock(table.mutex());
    auto it = table.last_used().find({display, window});
    if (it != table.last_used().end())
      borrowed = table.FindLocked(it->second);
    if (borrowed && borrowed->display != display)
      borrowed = nullptr;
    if (borrowed && borrowed->current_thread == 0) {
      borrowed->current_thread = me;
      claimed = true;
    } else if (borrowed && borrowed->current_thread != me) {
      borrowed = nullptr;
    }
  }
  if (!borrowed) {
    // Nothing to borrow: a driver that swaps by drawable still does it.
    const bool ok = win32::WithXErrorsTrapped(
        display, [&] { glXSwapBuffers(display, window); });
    return ok ? TRUE : (SetLastError(ERROR_INVALID_WINDOW_HANDLE), FALSE);
  }

  GLXContext previous_context = glXGetCurrentContext();
  Display* previous_display = glXGetCurrentDisplay();
  GLXDrawable previous_draw = glXGetCurrentDrawable();
  GLXDrawable previous_read = glXGetCurrentReadDrawable();
  bool swapped = false;
  const bool ok = win32::WithXErrorsTrapped(display, [&] {
    if (glXMakeCurrent(display, window, borrowed->glx)) {
      glXSwapBuffers(display, window);
      swapped = true;
    }
  });
  if (previous_context) {
    win32::WithXErrorsTrapped(previous_display, [&] {
      glXMakeContextCurrent(previous_display, previous_draw, previous_read,
                            previous_context);
    });
  } else {
    win32::WithXErrorsTrapped(display,
                              [&] { glXMakeCurrent(display, None, nullptr); });
  }
  if (claimed) {
    std::lock_guard<std::mutex> lock(table.mutex());
    borrowed->current_thread = 0;
  }
  if (!ok || !swapped) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return TRUE;
}
