// Per-thread X connections, X error trapping, atoms and window names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <mutex>

#include "win32/text.h"
#include "window_core.h"
#include "x11_internal.h"

namespace win32 {
namespace {

// How many WithXErrorsTrapped calls are open on this thread; while it is above zero, OnXError
// counts errors instead of printing them.
thread_local int t_trap_depth = 0;
// Only ever grows; a trap compares it before and after its call rather than resetting it, so
// nested traps each see their own errors.
thread_local int t_trapped_errors = 0;

// Returning 0 lets Xlib carry on after a protocol error; the counters are per thread, so only
// errors met inside this thread's trap are counted.
int OnXError(Display* display, XErrorEvent* event) {
  if (t_trap_depth > 0) {
    ++t_trapped_errors;
    return 0;
  }
  char text[256] = {0};
  XGetErrorText(display, event->error_code, text, sizeof(text));
  fprintf(stderr, "x11: error %s (request %d.%d, resource 0x%lx)\n", text, event->request_code,
          event->minor_code, event->resourceid);
  return 0;
}

// Xlib expects this handler never to return; _exit ends the process without running exit handlers,
// so the return is never reached.
int OnXIOError(Display*) {
  // The display is gone: there is nothing a window program can do but end.
  fprintf(stderr, "x11: connection to the display lost\n");
  _exit(1);
  return 0;
}

// XInitThreads must run before any connection is opened for Xlib to be used from several threads;
// call_once does it, and installs both handlers, once per process.
void InitXlibOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    XInitThreads();
    XSetErrorHandler(OnXError);
    XSetIOErrorHandler(OnXIOError);
  });
}

}  // namespace

// Each thread opens its own connection on first use and keeps it in its thread state; a failed
// open returns null and is tried again on the next call, but is reported only once.
Display* ThreadDisplay() {
  ThreadState* ts = CurrentThread().get();
  if (ts->display)
    return ts->display;
  InitXlibOnce();
  ts->display = XOpenDisplay(nullptr);
  if (!ts->display) {
    static std::once_flag warned;
    std::call_once(warned, [] { fprintf(stderr, "x11: cannot open display\n"); });
  }
  return ts->display;
}

// The first XSync sends earlier requests so their errors stay outside the trap; the second waits
// for fn's replies so its errors arrive inside it. True means fn caused no error; a null display
// gives false without running fn.
bool WithXErrorsTrapped(Display* display, const std::function<void()>& fn) {
  if (!display)
    return false;
  XSync(display, False);
  const int before = t_trapped_errors;
  ++t_trap_depth;
  fn();
  XSync(display, False);
  --t_trap_depth;
  return t_trapped_errors == before;
}

// Handles in [kMessageOnlyBase, 2 * kMessageOnlyBase) are message-only windows, which have no X
// window.
bool IsMessageOnlyHandle(HWND hwnd) {
  LONG_PTR v = reinterpret_cast<LONG_PTR>(hwnd);
  return v >= kMessageOnlyBase && v < 2 * kMessageOnlyBase;
}

::Window XWindowOf(HWND hwnd) {
  if (!hwnd || IsMessageOnlyHandle(hwnd))
    return 0;
  LONG_PTR v = reinterpret_cast<LONG_PTR>(hwnd);
  // Any other handle from 1 to 0xFFFFFFFF is the X id itself, which is how the tests turn an X id
  // into an HWND; other values give 0.
  if (v <= 0 || v > 0xFFFFFFFFL)
    return 0;
  return static_cast<::Window>(v);
}

Atom InternAtom(Display* display, const char* name) {
  // Atoms are the same for every connection to a server, so one cache serves
  // all threads; the first connection to ask fills it.
  static std::mutex mutex;
  static std::map<std::string, Atom> cache;
  std::lock_guard<std::mutex> lock(mutex);
  auto it = cache.find(name);
  if (it != cache.end())
    return it->second;
  Atom atom = XInternAtom(display, name, False);
  cache[name] = atom;
  return atom;
}

void SetXTitle(Display* display, ::Window xid, const std::wstring& title) {
  std::string utf8 = WideToUtf8(title);
  Atom utf8_string = InternAtom(display, "UTF8_STRING");
  XChangeProperty(display, xid, InternAtom(display, "_NET_WM_NAME"), utf8_string, 8,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(utf8.data()),
                  static_cast<int>(utf8.size()));
  // WM_NAME as Latin-1 when it can be, so that every X tool reads it plainly.
  bool latin1 = true;
  std::string latin;
  for (wchar_t c : title) {
    if (static_cast<uint32_t>(c) > 0xFF) {
      latin1 = false;
      break;
    }
    latin.push_back(static_cast<char>(c));
  }
  if (latin1) {
    XChangeProperty(display, xid, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(latin.data()),
                    static_cast<int>(latin.size()));
  } else {
    XChangeProperty(display, xid, XA_WM_NAME, utf8_string, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(utf8.data()),
                    static_cast<int>(utf8.size()));
  }
  XFlush(display);
}

namespace {

// The length argument counts 32-bit units, so up to 256 KiB is read. Only format 8 counts as a
// string, and a trapped error such as a vanished window gives false.
bool ReadStringProperty(Display* display, ::Window xid, Atom property, std::string* value,
                        Atom* type_out) {
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  bool ok = false;
  WithXErrorsTrapped(display, [&] {
    ok = XGetWindowProperty(display, xid, property, 0, 65536, False, AnyPropertyType, &type,
                            &format, &items, &after, &data) == Success;
  });
  if (!ok || type == None || format != 8 || !data) {
    if (data)
      XFree(data);
    return false;
  }
  // For format 8, items is the number of bytes.
  value->assign(reinterpret_cast<char*>(data), items);
  if (type_out)
    *type_out = type;
  XFree(data);
  return true;
}

}  // namespace

// Undoes SetXTitle: _NET_WM_NAME first, then WM_NAME, whose STRING bytes widen one to one and
// whose other types decode as UTF-8. Neither readable gives an empty string.
std::wstring ReadXTitle(Display* display, ::Window xid) {
  std::string value;
  if (ReadStringProperty(display, xid, InternAtom(display, "_NET_WM_NAME"), &value, nullptr))
    return Utf8ToWide(value);
  Atom type = None;
  if (ReadStringProperty(display, xid, XA_WM_NAME, &value, &type)) {
    if (type == XA_STRING) {
      std::wstring out;
      for (unsigned char c : value)
        out.push_back(static_cast<wchar_t>(c));
      return out;
    }
    return Utf8ToWide(value);
  }
  return std::wstring();
}

bool IsForeignLayerWindow(Display* display, ::Window xid) {
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  bool ok = false;
  // True only for a window holding exactly one CARDINAL in _QUILLON_WINDOW; its value is not read.
  WithXErrorsTrapped(display, [&] {
    ok = XGetWindowProperty(display, xid, InternAtom(display, "_QUILLON_WINDOW"), 0, 1, False,
                            XA_CARDINAL, &type, &format, &items, &after, &data) == Success;
  });
  bool result = ok && type == XA_CARDINAL && items == 1;
  if (data)
    XFree(data);
  return result;
}

}  // namespace win32
