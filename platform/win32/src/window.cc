// Window classes and windows: creation and destruction in Windows' order,
// window data, parents, geometry, visibility, titles and lookup.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <cwctype>

#include "win32/text.h"
#include "window_core.h"
#include "x11_ime.h"
#include "x11_internal.h"

namespace win32 {
namespace {

// Holds every window created in this process, keyed by HWND. It is allocated once and never
// deleted, so it is never destroyed while other statics are torn down. Access is guarded by
// WindowTable::mutex().
std::unordered_map<HWND, std::shared_ptr<WindowData>>& Windows() {
  static auto* windows = new std::unordered_map<HWND, std::shared_ptr<WindowData>>;
  return *windows;
}

// by_name keys are lower-cased so class lookups ignore case; names_by_atom maps each atom handed
// out back to that key.
struct ClassRegistry {
  std::map<std::wstring, std::shared_ptr<ClassData>> by_name;  // Lower-case names.
  std::map<ATOM, std::wstring> names_by_atom;
  // Atoms count up from 0xC000, and none is handed out again after its class is unregistered.
  ATOM next_atom = 0xC000;
};

ClassRegistry& Classes() {
  static auto* registry = new ClassRegistry;
  return *registry;
}

// Lower-cases each character through towlower, which follows the current C locale.
std::wstring Lower(const std::wstring& s) {
  std::wstring out = s;
  for (auto& c : out)
    c = static_cast<wchar_t>(std::towlower(c));
  return out;
}

// A class name argument may be a string or an atom from RegisterClass.
std::wstring ClassNameKey(LPCWSTR name) {
  // A null name gives an empty key, which never matches, because RegisterClassData rejects empty
  // names.
  if (!name)
    return std::wstring();
  // IS_INTRESOURCE treats a small pointer value as an atom. An atom that was never handed out
  // gives the empty key.
  if (IS_INTRESOURCE(name)) {
    auto it = Classes().names_by_atom.find(static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(name)));
    return it == Classes().names_by_atom.end() ? std::wstring() : it->second;
  }
  return Lower(name);
}

// Runs under the window table's mutex, the same lock taken by class lookups in CreateWindowExW and
// UnregisterClassW.
ATOM RegisterClassData(std::shared_ptr<ClassData> cls) {
  std::lock_guard<std::recursive_mutex> lock(WindowTable::mutex());
  if (cls->name.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::wstring key = Lower(cls->name);
  // Names differing only in case collide, so registering "Foo" and then "FOO" fails with
  // ERROR_CLASS_ALREADY_EXISTS.
  if (Classes().by_name.count(key)) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  ATOM atom = Classes().next_atom++;
  Classes().by_name[key] = std::move(cls);
  Classes().names_by_atom[atom] = key;
  return atom;
}

// The event kinds requested on each X window that CreateWindowExW makes.
constexpr long kEventMask = ExposureMask | StructureNotifyMask | ButtonPressMask |
                            ButtonReleaseMask | PointerMotionMask | KeyPressMask |
                            KeyReleaseMask | FocusChangeMask | EnterWindowMask | LeaveWindowMask;

int Width(const RECT& r) {
  return r.right - r.left;
}
int Height(const RECT& r) {
  return r.bottom - r.top;
}

// X cannot have an empty window: an empty one is kept at 1x1 and unmapped.
void SyncXMapping(Display* d, const std::shared_ptr<WindowData>& data) {
  // Message-only windows have no X window, so there is nothing to map.
  if (!data->xid)
    return;
  // The window is mapped only when WS_VISIBLE is set and the rectangle has area, so a visible 0x50
  // window stays unmapped.
  bool want = (data->style & WS_VISIBLE) && Width(data->rect) > 0 && Height(data->rect) > 0;
  if (want && !data->x_mapped) {
    XMapWindow(d, data->xid);
    data->x_mapped = true;
  } else if (!want && data->x_mapped) {
    XUnmapWindow(d, data->xid);
    data->x_mapped = false;
  }
}

::Window XParentFor(Display* d, HWND parent) {
  ::Window x = XWindowOf(parent);
  return x ? x : DefaultRootWindow(d);
}

// Lists hwnd and its descendants, each window before its children. A handle missing from the table
// is skipped along with its subtree.
void CollectSubtree(HWND hwnd, std::vector<HWND>* pre_order) {
  auto data = WindowTable::Find(hwnd);
  if (!data)
    return;
  pre_order->push_back(hwnd);
  for (HWND child : data->children)
    CollectSubtree(child, pre_order);
}

}  // namespace

// The mutex is recursive so that code already holding it can call Find, Add and Remove, which lock
// it again.
std::recursive_mutex& WindowTable::mutex() {
  static auto* m = new std::recursive_mutex;
  return *m;
}

std::shared_ptr<WindowData> WindowTable::Find(HWND hwnd) {
  if (!hwnd)
    return nullptr;
  std::lock_guard<std::recursive_mutex> lock(mutex());
  auto it = Windows().find(hwnd);
  return it == Windows().end() ? nullptr : it->second;
}

// kCreating counts as live so that calls made from a window's creation handlers still find it.
std::shared_ptr<WindowData> WindowTable::FindLive(HWND hwnd) {
  auto data = Find(hwnd);
  if (data && (data->state == WindowState::kAlive || data->state == WindowState::kCreating))
    return data;
  return nullptr;
}

void WindowTable::Add(const std::shared_ptr<WindowData>& data) {
  std::lock_guard<std::recursive_mutex> lock(mutex());
  Windows()[data->hwnd] = data;
}

void WindowTable::Remove(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> lock(mutex());
  Windows().erase(hwnd);
}

std::vector<std::shared_ptr<WindowData>> WindowTable::All() {
  std::lock_guard<std::recursive_mutex> lock(mutex());
  std::vector<std::shared_ptr<WindowData>> out;
  out.reserve(Windows().size());
  for (auto& entry : Windows())
    out.push_back(entry.second);
  return out;
}

// The atomic counter gives concurrent creations distinct handles.
HWND WindowTable::NewMessageOnlyHandle() {
  static std::atomic<LONG_PTR> next{kMessageOnlyBase + 0x10};
  return reinterpret_cast<HWND>(next.fetch_add(1));
}

HBRUSH ClassBackgroundBrush(HWND hwnd) {
  auto data = WindowTable::Find(hwnd);
  return data && data->cls ? data->cls->background : nullptr;
}

// Tears down hwnd and its subtree in a fixed order. It marks every window as destroying, unmaps
// the top one, drops timers, sends WM_DESTROY top-down and WM_NCDESTROY bottom-up, then unlinks
// and removes table entries, drops posted messages and destroys the X window. by_x means the X
// window is already gone, so no X call is made on it.
bool DestroyWindowInternal(HWND hwnd, bool by_x) {
  auto data = WindowTable::Find(hwnd);
  // Returning false for a window already being torn down stops re-entry when a WM_DESTROY handler
  // calls DestroyWindow again.
  if (!data || data->state == WindowState::kDestroying || data->state == WindowState::kDestroyed)
    return false;

  std::vector<HWND> subtree;
  {
    std::lock_guard<std::recursive_mutex> lock(WindowTable::mutex());
    CollectSubtree(hwnd, &subtree);
    for (HWND h : subtree) {
      auto d = WindowTable::Find(h);
      if (!d)
        continue;
      // Windows are marked before any message is sent, so FindLive no longer finds them from
      // inside the handlers.
      d->state = WindowState::kDestroying;
      if (by_x)
        d->destroyed_by_x = true;
    }
  }
  Display* display = ThreadDisplay();
  // Unmapping the top window hides the whole X subtree at once; the X window itself is destroyed
  // only after the messages have run.
  if (!by_x && data->xid && display && data->x_mapped) {
    WithXErrorsTrapped(display, [&] { XUnmapWindow(display, data->xid); });
    data->x_mapped = false;
  }
  // Each window's own thread holds its timers and posted messages.
  std::vector<std::pair<HWND, std::shared_ptr<ThreadState>>> owners;
  for (HWND h : subtree) {
    ForgetWindowInputState(h);
    auto d = WindowTable::Find(h);
    if (d && d->owner) {
      owners.emplace_back(h, d->owner);
      // Timers live in the owning thread's state and are guarded by that thread's own mutex, not
      // the table lock.
      std::lock_guard<std::mutex> lock(d->owner->mutex);
      auto& timers = d->owner->timers;
      timers.erase(std::remove_if(timers.begin(), timers.end(),
                                  [h](const Timer& t) { return t.hwnd == h; }),
                   timers.end());
    }
  }

  // WM_DESTROY goes to a window before its children...
  for (HWND h : subtree) {
    auto d = WindowTable::Find(h);
    if (d)
      CallWindowDirect(d, WM_DESTROY, 0, 0);
  }
  // ...and WM_NCDESTROY to the children before the window.
  for (auto it = subtree.rbegin(); it != subtree.rend(); ++it) {
    auto d = WindowTable::Find(*it);
    if (d)
      CallWindowDirect(d, WM_NCDESTROY, 0, 0);
  }

  {
    std::lock_guard<std::recursive_mutex> lock(WindowTable::mutex());
    // Only the top window is unlinked from its parent's children; its descendants leave when their
    // table entries are removed.
    auto parent = WindowTable::Find(data->parent);
    if (parent) {
      auto& siblings = parent->children;
      siblings.erase(std::remove(siblings.begin(), siblings.end(), hwnd), siblings.end());
    }
    for (HWND h : subtree) {
      auto d = WindowTable::Find(h);
      if (!d)
        continue;
      // State is set on the shared WindowData, so anyone still holding a pointer sees kDestroyed
      // after the entry is removed.
      d->state = WindowState::kDestroyed;
      d->props.clear();
      WindowTable::Remove(h);
    }
  }
  // This runs after WM_DESTROY and WM_NCDESTROY, so messages posted by those handlers are dropped
  // too.
  for (const auto& [h, owner] : owners) {
    // Messages posted to a window that is gone are dropped.
    std::lock_guard<std::mutex> lock(owner->mutex);
    auto& posted = owner->posted;
    posted.erase(std::remove_if(posted.begin(), posted.end(),
                                [h](const MSG& m) { return m.hwnd == h; }),
                 posted.end());
  }
  // Destroying the top X window also destroys its X children.
  if (!by_x && data->xid && display) {
    WithXErrorsTrapped(display, [&] { XDestroyWindow(display, data->xid); });
  }
  return true;
}

}  // namespace win32

using namespace win32;

// The plain struct has no small icon, so icon_small keeps its default.
ATOM WINAPI RegisterClassW(const WNDCLASSW* wc) {
  if (!wc || !wc->lpszClassName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto cls = std::make_shared<ClassData>();
  cls->name = wc->lpszClassName;
  cls->style = wc->style;
  cls->proc = wc->lpfnWndProc;
  cls->instance = wc->hInstance;
  cls->icon = wc->hIcon;
  cls->cursor = wc->hCursor;
  cls->background = wc->hbrBackground;
  cls->class_extra = wc->cbClsExtra;
  cls->window_extra = wc->cbWndExtra;
  return RegisterClassData(std::move(cls));
}

ATOM WINAPI RegisterClassExW(const WNDCLASSEXW* wc) {
  // cbSize must match exactly, so a struct of any other size is rejected.
  if (!wc || !wc->lpszClassName || wc->cbSize != sizeof(WNDCLASSEXW)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto cls = std::make_shared<ClassData>();
  cls->name = wc->lpszClassName;
  cls->style = wc->style;
  cls->proc = wc->lpfnWndProc;
  cls->instance = wc->hInstance;
  cls->icon = wc->hIcon;
  cls->icon_small = wc->hIconSm;
  cls->cursor = wc->hCursor;
  cls->background = wc->hbrBackground;
  cls->class_extra = wc->cbClsExtra;
  cls->window_extra = wc->cbWndExtra;
  return RegisterClassData(std::move(cls));
}

BOOL WINAPI UnregisterClassW(LPCWSTR class_name, HINSTANCE instance) {
  std::lock_guard<std::recursive_mutex> lock(WindowTable::mutex());
  std::wstring key = ClassNameKey(class_name);
  auto it = Classes().by_name.find(key);
  if (it == Classes().by_name.end()) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  // Windows still being destroyed block unregistration; destroyed windows have already left the
  // table.
  for (const auto& data : WindowTable::All()) {
    if (data->cls == it->second && data->state != WindowState::kDestroyed)
      return FALSE;  // Windows refuses while windows of the class exist.
  }
  Classes().by_name.erase(it);
  // Only one atom is erased, because RegisterClassData maps exactly one atom to each key.
  for (auto a = Classes().names_by_atom.begin(); a != Classes().names_by_atom.end(); ++a) {
    if (a->second == key) {
      Classes().names_by_atom.erase(a);
      break;
    }
  }
  return TRUE;
}

BOOL WINAPI GetClassInfoExW(HINSTANCE instance, LPCWSTR class_name, LPWNDCLASSEXW wc) {
  std::lock_guard<std::recursive_mutex> lock(WindowTable::mutex());
  auto it = Classes().by_name.find(ClassNameKey(class_name));
  if (it == Classes().by_name.end() || !wc) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  const ClassData& c = *it->second;
  wc->cbSize = sizeof(WNDCLASSEXW);
  wc->style = c.style;
  wc->lpfnWndProc = c.proc;
  wc->cbClsExtra = c.class_extra;
  wc->cbWndExtra = c.window_extra;
  wc->hInstance = c.instance;
  wc->hIcon = c.icon;
  wc->hCursor = c.cursor;
  wc->hbrBackground = c.background;
  wc->lpszMenuName = nullptr;
  // The caller's own pointer is returned as the class name, so it may be an atom rather than a
  // string.
  wc->lpszClassName = class_name;
  wc->hIconSm = c.icon_small;
  return TRUE;
}

BOOL WINAPI GetClassInfoW(HINSTANCE instance, LPCWSTR class_name, LPWNDCLASSW wc) {
  // Fills the extended struct first, then copies the fields the older struct shares.
  WNDCLASSEXW ex{};
  ex.cbSize = sizeof(ex);
  if (!wc || !GetClassInfoExW(instance, class_name, &ex))
    return FALSE;
  wc->style = ex.style;
  wc->lpfnWndProc = ex.lpfnWndProc;
  wc->cbClsExtra = ex.cbClsExtra;
  wc->cbWndExtra = ex.cbWndExtra;
  wc->hInstance = ex.hInstance;
  wc->hIcon = ex.hIcon;
  wc->hCursor = ex.hCursor;
  wc->hbrBackground = ex.hbrBackground;
  wc->lpszMenuName = nullptr;
  wc->lpszClassName = class_name;
  return TRUE;
}

ULONG_PTR WINAPI SetClassLongPtrW(HWND hwnd, int index, LONG_PTR value) {
  auto data = WindowTable::FindLive(hwnd);
  if (!data || !data->cls) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  ULONG_PTR previous = 0;
  std::vector<std::shared_ptr<WindowData>> same_class;
  {
    std::lock_guard<std::recursive_mutex> lock(WindowTable::mutex());
    // Every window of the class shares this one ClassData, so the change applies to all of them.
    ClassData& c = *data->cls;
    switch (index) {
      case GCL_HCURSOR:
        previous = reinterpret_cast<ULONG_PTR>(c.cursor);
        c.cursor = reinterpret_cast<HCURSOR>(value);
        // Live windows of the class are gathered under the lock and get the new cursor through
        // ApplyClassCursor after the lock is released.
        for (const auto& w : WindowTable::All()) {
          if (w->cls == data->cls && w->state == WindowState::kAlive)
            same_class.push_back(w);
        }
        break;
      case GCL_HBRBACKGROUND:
        previous = reinterpret_cast<ULONG_PTR>(c.background);
        c.background = reinterpret_cast<HBRUSH>(value);
        break;
      default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
  }
  for (const auto& w : same_class)
    ApplyClassCursor(w);
  return previous;
}

DWORD WINAPI SetClassLongW(HWND hwnd, int index, LONG value) {
  // Goes through the pointer-sized call, and the previous value is cut to 32 bits.
  return static_cast<DWORD>(SetClassLongPtrW(hwnd, index, static_cast<LONG_PTR>(value)));
}

ULONG_PTR WINAPI GetClassLongPtrW(HWND hwnd, int index) {
  auto data = WindowTable::FindLive(hwnd);
  if (!data || !data->cls)
    return 0;
  std::lock_guard<std::recursive_mutex> lock(WindowTable::mutex());
  switch (index) {
    case GCL_HCURSOR:
      return reinterpret_cast<ULONG_PTR>(data->cls->cursor);
    case GCL_HBRBACKGROUND:
      return reinterpret_cast<ULONG_PTR>(data->cls->background);
    default:
      return 0;
  }
}

DWORD WINAPI GetClassLongW(HWND hwnd, int index) {
  return static_cast<DWORD>(GetClassLongPtrW(hwnd, index));
}

int WINAPI GetClassNameW(HWND hwnd, LPWSTR name, int max_count) {
  auto data = WindowTable::Find(hwnd);
  if (!data || !data->cls || !name || max_count <= 0)
    return 0;
  // Copies at most max_count - 1 characters and always NUL-terminates, so max_count 4 with
  // "Button" writes "But" and returns 3.
  std::wstring n = data->cls->name.substr(0, max_count - 1);
  std::copy(n.begin(), n.end(), name);
  name[n.size()] = 0;
  return static_cast<int>(n.size());
}

HWND WINAPI CreateWindowExW(DWORD ex_style, LPCWSTR class_name, LPCWSTR window_name, DWORD style,
                            int x, int y, int width, int height, HWND parent, HMENU menu,
                            HINSTANCE instance, LPVOID param) {
  std::shared_ptr<ClassData> cls;
  {
    std::lock_guard<std::recursive_mutex> lock(WindowTable::mutex());
    auto it = Classes().by_name.find(ClassNameKey(class_name));
    if (it != Classes().by_name.end())
      cls = it->second;
  }
  if (!cls) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return nullptr;
  }
  const bool message_only = parent == HWND_MESSAGE;
  // Only a child's parent is checked. For a top-level window the argument becomes its owner and is
  // taken as given.
  if (parent && !message_only && (style & WS_CHILD)) {
    if (!IsWindow(parent)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
  }
  // CW_USEDEFAULT in x also resets y, and in width also sets height, so the companion arguments
  // are ignored; a default width gives 800x600.
  if (x == CW_USEDEFAULT) {
    x = 0;
    y = 0;
  }
  if (width == CW_USEDEFAULT) {
    width = 800;
    height = 600;
  }
  // Negative sizes clamp to zero, which gives an empty rectangle that is kept unmapped.
  width = std::max(width, 0);
  height = std::max(height, 0);

  auto ts = CurrentThread();
  auto data = std::make_shared<WindowData>();
  data->owner = ts;
  data->thread_id = ts->thread_id;
  data->cls = cls;
  data->proc = cls->proc;
  data->instance = instance;
  // WS_VISIBLE is held back until creation succeeds, and ShowWindow sets it at the end if the
  // caller asked for it.
  data->style = style & ~WS_VISIBLE;
  data->ex_style = ex_style;
  data->message_only = message_only;
  data->title = window_name ? window_name : L"";
  // Extra bytes round up to whole LONG_PTR slots, so 12 bytes with an 8-byte LONG_PTR give 2
  // slots.
  data->extra.assign((cls->window_extra + sizeof(LONG_PTR) - 1) / sizeof(LONG_PTR), 0);
  data->rect = RECT{x, y, x + width, y + height};
  // A child's menu argument is its control ID.
  data->id = (style & WS_CHILD) ? reinterpret_cast<LONG_PTR>(menu) : 0;
  if (!message_only) {
    if (style & WS_CHILD)
      data->parent = parent;
    else
      data->owner_window = parent;
  }

  if (message_only) {
    data->hwnd = WindowTable::NewMessageOnlyHandle();
  } else {
    Display* d = ThreadDisplay();
    if (!d) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    XSetWindowAttributes attrs{};
    attrs.event_mask = kEventMask;
    attrs.background_pixmap = None;
    attrs.bit_gravity = ForgetGravity;
    unsigned long mask = CWEventMask | CWBackPixmap | CWBitGravity;
    if (!(style & WS_CHILD) && (style & WS_POPUP)) {
      // Pop-ups are placed exactly where asked, without a window manager frame.
      attrs.override_redirect = True;
      mask |= CWOverrideRedirect;
    }
    ::Window xparent = (style & WS_CHILD) ? XParentFor(d, parent) : DefaultRootWindow(d);
    ::Window xid = 0;
    // X has no zero-sized windows, so at least 1x1 is requested, and SyncXMapping keeps an empty
    // window unmapped.
    bool ok = WithXErrorsTrapped(d, [&] {
      xid = XCreateWindow(d, xparent, x, y, std::max(width, 1), std::max(height, 1), 0,
                          CopyFromParent, InputOutput, CopyFromParent, mask, &attrs);
    });
    if (!ok || !xid) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    data->xid = xid;
    // The handle is the X window ID, so the same value names the window to every process on the
    // display.
    data->hwnd = reinterpret_cast<HWND>(static_cast<LONG_PTR>(xid));
    // The process ID goes into a private property and into _NET_WM_PID. GetWindowThreadProcessId
    // reads _NET_WM_PID back for windows of other processes.
    long pid = getpid();
    XChangeProperty(d, xid, InternAtom(d, "_QUILLON_WINDOW"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
    XChangeProperty(d, xid, InternAtom(d, "_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
    // The class name is stored as UTF-8, and ReadXClassName reads it back for FindWindowExW.
    std::string class_utf8 = WideToUtf8(cls->name);
    XChangeProperty(d, xid, InternAtom(d, "_QUILLON_CLASS"), InternAtom(d, "UTF8_STRING"), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(class_utf8.data()),
                    static_cast<int>(class_utf8.size()));
    // Top-level windows take part in WM_DELETE_WINDOW, so a window manager close arrives as a
    // client message rather than ending the connection.
    if (!(style & WS_CHILD)) {
      Atom protocols[] = {InternAtom(d, "WM_DELETE_WINDOW")};
      XSetWMProtocols(d, xid, protocols, 1);
    }
    SetXTitle(d, xid, data->title);
  }

  {
    // The window is added before any message is sent, so handlers called during creation can find
    // it. Children are kept newest first, so the new child goes to the front.
    std::lock_guard<std::recursive_mutex> lock(WindowTable::mutex());
    WindowTable::Add(data);
    auto parent_data = WindowTable::Find(data->parent);
    if (parent_data)
      parent_data->children.insert(parent_data->children.begin(), data->hwnd);
  }
  if (data->xid)
    ApplyClassCursor(data);

  HWND hwnd = data->hwnd;
  CREATESTRUCTW cs{};
  cs.lpCreateParams = param;
  cs.hInstance = instance;
  cs.hMenu = menu;
  cs.hwndParent = message_only ? HWND_MESSAGE : parent;
  cs.cx = width;
  cs.cy = height;
  cs.x = x;
  cs.y = y;
  cs.style = static_cast<LONG>(style);
  cs.lpszName = window_name;
  cs.lpszClass = class_name;
  cs.dwExStyle = ex_style;
  // Creation messages go straight to the proc. A false answer to WM_NCCREATE, or -1 from
  // WM_CREATE, destroys the half-made window, which still receives WM_DESTROY and WM_NCDESTROY.
  if (!CallWindowDirect(data, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
    DestroyWindowInternal(hwnd, false);
    return nullptr;
  }
  // A creation handler may have destroyed the window itself.
  if (data->state == WindowState::kDestroyed)
    return nullptr;
  if (CallWindowDirect(data, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindowInternal(hwnd, false);
    return nullptr;
  }
  if (data->state == WindowState::kDestroyed || data->state == WindowState::kDestroying)
    return nullptr;
  data->state = WindowState::kAlive;
  RECT r = data->rect;
  // Size and position are packed as 16-bit halves.
  CallWindowDirect(data, WM_SIZE, SIZE_RESTORED,
                   MAKELPARAM(static_cast<WORD>(Width(r)), static_cast<WORD>(Height(r))));
  CallWindowDirect(data, WM_MOVE, 0,
                   MAKELPARAM(static_cast<WORD>(r.left), static_cast<WORD>(r.top)));
  if ((style & WS_VISIBLE) && data->state == WindowState::kAlive)
    ShowWindow(hwnd, SW_SHOW);
  // A WM_SIZE, WM_MOVE or WM_SHOWWINDOW handler may destroy the window, and then creation reports
  // null.
  return data->state == WindowState::kAlive ? hwnd : nullptr;
}

BOOL WINAPI DestroyWindow(HWND hwnd) {
  auto data = WindowTable::Find(hwnd);
  if (!data || data->state == WindowState::kDestroyed) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (data->thread_id != GetCurrentThreadId()) {
    // As on Windows, only the window's own thread may destroy it.
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // A destroy already in progress counts as success, for example DestroyWindow called from inside
  // WM_DESTROY.
  if (data->state == WindowState::kDestroying)
    return TRUE;
  // destroyed_by_x is set when the X side has already torn the window down, so no X calls are made
  // on it.
  return DestroyWindowInternal(hwnd, data->destroyed_by_x) ? TRUE : FALSE;
}

LRESULT WINAPI CallWindowProcW(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (!proc)
    return 0;
  return proc(hwnd, msg, wparam, lparam);
}

LRESULT WINAPI DefWindowProcW(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  auto data = WindowTable::Find(hwnd);
  switch (msg) {
    // Returning TRUE lets creation go on for procs that pass WM_NCCREATE here.
    case WM_NCCREATE:
      return TRUE;
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_ERASEBKGND: {
      HBRUSH brush = ClassBackgroundBrush(hwnd);
      // Nothing is painted without a class brush or a device context in wparam; returning 0
      // reports the background as not erased.
      if (!brush || !wparam)
        return 0;
      RECT client;
      GetClientRect(hwnd, &client);
      FillRect(reinterpret_cast<HDC>(wparam), &client, brush);
      return 1;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_SETTEXT:
      return SetWindowTextW(hwnd, reinterpret_cast<LPCWSTR>(lparam));
    case WM_GETTEXT:
      return GetWindowTextW(hwnd, reinterpret_cast<LPWSTR>(lparam), static_cast<int>(wparam));
    case WM_GETTEXTLENGTH:
      return GetWindowTextLengthW(hwnd);
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL: {
      // Unhandled wheel turns go up to the parent, as on Windows.
      if (data && (data->style & WS_CHILD) && WindowTable::FindLive(data->parent))
        return SendMessageW(data->parent, msg, wparam, lparam);
      return 0;
    }
    case WM_IME_COMPOSITION:
    case WM_IME_CHAR:
      return ImeDefWindowProc(hwnd, msg, wparam, lparam);
    case WM_MOUSEACTIVATE:
      return 1;  // MA_ACTIVATE
    case WM_NCHITTEST:
      return 1;  // HTCLIENT
    case WM_SETCURSOR: {
      // Sets the class cursor when there is one; FALSE leaves the choice to the caller.
      if (data && data->cls && data->cls->cursor) {
        SetCursor(data->cls->cursor);
        return TRUE;
      }
      return FALSE;
    }
    default:
      return 0;
  }
}

LONG_PTR WINAPI GetWindowLongPtrW(HWND hwnd, int index) {
  auto data = WindowTable::Find(hwnd);
  if (!data || data->state == WindowState::kDestroyed) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  std::lock_guard<std::recursive_mutex> lock(WindowTable::mutex());
  switch (index) {
    case GWL_WNDPROC:
      return reinterpret_cast<LONG_PTR>(data->proc);
    case GWL_HINSTANCE:
      return reinterpret_cast<LONG_PTR>(data->instance);
    case GWL_HWNDPARENT:
      // This gives the parent for a child window and the owner for a top-level window.
      return reinterpret_cast<LONG_PTR>((data->style & WS_CHILD) ? data->parent
                                                                 : data->owner_window);
    case GWL_STYLE: {
      DWORD style = data->style;
      // Styles are sign-extended through LONG, so a style with WS_POPUP set reads back negative in
      // a 64-bit LONG_PTR.
      return static_cast<LONG_PTR>(static_cast<LONG>(style));
    }
    case GWL_EXSTYLE:
      return static_cast<LONG_PTR>(static_cast<LONG>(data->ex_style));
    case GWL_USERDATA:
      return data->user_data;
    case GWL_ID:
      return data->id;
    default:
      // The named GWL_ indexes are negative, so other non-negative indexes are byte offsets into
      // the extra slots. With 8-byte slots, indexes 8 and 15 both read slot 1.
      if (index >= 0 && static_cast<size_t>(index / sizeof(LONG_PTR)) < data->extra.size())
        return data->extra[index / sizeof(LONG_PTR)];
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
  }
}

LONG_PTR WINAPI SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) {
  auto data = WindowTable::Find(hwnd);
  if (!data || data->state == WindowState::kDestroyed) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  LONG_PTR previous = 0;
  bool visibility_changed = false;
  {
    std::lock_guard<std::recursive_mutex> lock(WindowTable::mutex());
    switch (index) {
      case GWL_WNDPROC:
        previous = reinterpret_cast<LONG_PTR>(data->proc);
        data->proc = reinterpret_cast<WNDPROC>(value);
        break;
      case GWL_STYLE: {
        previous = static_cast<LONG>(data->style);
        DWORD old_style = data->style;
        data->style = static_cast<DWORD>(value);
        // Only a change in WS_VISIBLE needs the X window mapped or unmapped; setting the same
        // visibility again does nothing on X.
        visibility_changed = ((old_style ^ data->style) & WS_VISIBLE) != 0;
        break;
      }
      case GWL_EXSTYLE:
        previous = static_cast<LONG>(data->ex_style);
        data->ex_style = static_cast<DWORD>(value);
        break;
      case GWL_USERDATA:
        previous = data->user_data;
        data->user_data = value;
        break;
      case GWL_ID:
        previous = data->id;
        data->id = value;
        break;
      case GWL_HINSTANCE:
        previous = reinterpret_cast<LONG_PTR>(data->instance);
        data->instance = reinterpret_cast<HINSTANCE>(value);
        break;
      default:
        if (index >= 0 && static_cast<size_t>(index / sizeof(LONG_PTR)) < data->extra.size()) {
          previous = data->extra[index / sizeof(LONG_PTR)];
          data->extra[index / sizeof(LONG_PTR)] = value;
          break;
        }
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
  }
  // The lock is taken again because SyncXMapping reads and writes the window's fields.
  if (visibility_changed) {
    Display* d = ThreadDisplay();
    if (d) {
      std::lock_guard<std::recursive_mutex> lock(WindowTable::mutex());
      WithXErrorsTrapped(d, [&] { SyncXMapping(d, data); });
    }
  }
  return previous;
}

LONG WINAPI GetWindowLongW(HWND hwnd, int index) {
  return static_cast<LONG>(GetWindowLongPtrW(hwnd, index));
}

LONG WINAPI SetWindowLongW(HWND hwnd, int index, LONG value) {
  return static_cast<LONG>(SetWindowLongPtrW(hwnd, index, static_cast<LONG_PTR>(value)));
}

BOOL WINAPI SetPropW(HWND hwnd, LPCWSTR name, HANDLE value) {
  // Properties can be added only to live windows, but can be read and removed until the window is
  // destroyed and its props are cleared.
  auto data = WindowTable::FindLive(hwnd);
  if (!data || !name)
    return FALSE;
  std::lock_guard<std::recursive_mutex> lock(WindowTable::mutex());
  data->props[name] = value;
  return TRUE;
}

HANDLE WINAPI GetPropW(HWND hwnd, LPCWSTR name) {
  auto data = WindowTable::Find(hwnd);
  if (!data || !name)
    return nullptr;
  std::lock_guard<std::recursive_mutex> lock(WindowTable::mutex());
  auto it = data->props.find(name);
  return it == data->props.end() ? nullptr : it->second;
}

HANDLE WINAPI RemovePropW(HWND hwnd, LPCWSTR name) {
  auto data = WindowTable::Find(hwnd);
  if (!data || !name)
    return nullptr;
  std::lock_guard<std::recursive_mutex> lock(WindowTable::mutex());
  auto it = data->props.find(name);
  if (it == data->props.end())
    return nullptr;
  HANDLE value = it->second;
  data->props.erase(it);
  return value;
}

namespace {

// Walks depth-first, each child before its own children, in the order of the children list. It
// returns false as soon as proc does, which stops the whole walk.
bool EnumChildrenOf(HWND parent, WNDENUMPROC proc, LPARAM lparam) {
  std::vector<HWND> children;
  {
    std::lock_guard<std::recursive_mutex> lock(WindowTable::mutex());
    auto data = WindowTable::Find(parent);
    if (!data)
      return true;
    // The list is copied and the lock released before proc runs, and children that are no longer
    // live are skipped.
    children = data->children;
  }
  for (HWND child : children) {
    if (!WindowTable::FindLive(child))
      continue;
    if (!proc(child, lparam))
      return false;
    if (!EnumChildrenOf(child, proc, lparam))
      return false;
  }
  return true;
}

}  // namespace

BOOL WINAPI EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lparam) {
  if (!proc)
    return FALSE;
  // The result is TRUE whenever proc is given, whether or not proc stopped the walk.
  EnumChildrenOf(parent, proc, lparam);
  return TRUE;
}

HWND WINAPI GetParent(HWND hwnd) {
  auto data = WindowTable::Find(hwnd);
  if (!data) {
    // Another process's window: its X parent, unless that is the root.
    Display* d = ThreadDisplay();
    ::Window xid = XWindowOf(hwnd);
    if (!d || !xid)
      return nullptr;
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    bool ok = false;
    WithXErrorsTrapped(d, [&] { ok = XQueryTree(d, xid, &root, &parent, &children, &count); });
    if (children)
      XFree(children);
    // A parent equal to the root means a top-level window, reported as having no parent.
    if (!ok || parent == root)
      return nullptr;
    return reinterpret_cast<HWND>(static_cast<LONG_PTR>(parent));
  }
  std::lock_guard<std::recursive_mutex> lock(WindowTable::mutex());
  // With no parent, the owner is reported instead.
  return data->parent ? data->parent : data->owner_window;
}

HWND WINAPI GetAncestor(HWND hwnd, UINT flags) {
  auto data = WindowTable::Find(hwnd);
  if (!data)
    return nullptr;
  // GA_PARENT gives the recorded parent. Any other flag climbs parents while they are in this
  // process's table and returns the highest one reached.
  if (flags == GA_PARENT)
    return data->parent;
  HWND current = hwnd;
  for (;;) {
    auto d = WindowTable::Find(current);
    if (!d || !d->parent || !WindowTable::Find(d->parent))
      return current;
    current = d->parent;
  }
}

HWND WINAPI GetDesktopWindow() {
  Display* d = ThreadDisplay();
  return d ? reinterpret_cast<HWND>(static_cast<LONG_PTR>(DefaultRootWindow(d))) : nullptr;
}

// Climbs the whole parent chain, so a grandchild counts too; a window is not its own child.
BOOL WINAPI IsChild(HWND parent, HWND hwnd) {
  auto data = WindowTable::Find(hwnd);
  while (data && data->parent) {
    if (data->parent == parent)
      return TRUE;
    data = WindowTable::Find(data->parent);
  }
  return FALSE;
}

HWND WINAPI SetParent(HWND child, HWND new_parent) {
  auto data = WindowTable::FindLive(child);
  if (!data || data->message_only) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  Display* d = ThreadDisplay();
  if (!d)
    return nullptr;
  // The desktop handle means no parent, so the window goes directly under the X root.
  if (new_parent == GetDesktopWindow())
    new_parent = nullptr;
  ::Window xparent = new_parent ? XWindowOf(new_parent) : DefaultRootWindow(d);
  if (new_parent && !xparent) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  HWND previous;
  RECT r;
  {
    std::lock_guard<std::recursive_mutex> lock(WindowTable::mutex());
    previous = data->parent ? data->parent : nullptr;
    r = data->rect;
  }
  // The X window is reparented first, at its recorded position, and the table changes only if that
  // succeeds.
  bool ok = WithXErrorsTrapped(d, [&] { XReparentWindow(d, data->xid, xparent, r.left, r.top); });
  if (!ok) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  {
    std::lock_guard<std::recursive_mutex> lock(WindowTable::mutex());
    auto old_parent = WindowTable::Find(data->parent);
    if (old_parent) {
      auto& siblings = old_parent->children;
      siblings.erase(std::remove(siblings.begin(), siblings.end(), child), siblings.end());
    }
    data->parent = new_parent;
    auto parent_data = WindowTable::Find(new_parent);
    if (parent_data)
      parent_data->children.insert(parent_data->children.begin(), child);
  }
  XFlush(d);
  // Returns the previous parent, or the desktop when there was none.
  return previous ? previous : GetDesktopWindow();
}

BOOL WINAPI SetWindowPos(HWND hwnd, HWND insert_after, int x, int y, int cx, int cy, UINT flags) {
  Display* d = ThreadDisplay();
  auto data = WindowTable::FindLive(hwnd);
  if (!data) {
    // Another process's window: move it on the display only.
    ::Window xid = XWindowOf(hwnd);
    // A handle that is in the table but not live is being destroyed, and is refused.
    if (!d || !xid || WindowTable::Find(hwnd))
      return FALSE;
    return WithXErrorsTrapped(d, [&] {
             // Sizes are clamped to at least 1 because X does not accept zero.
             if (!(flags & SWP_NOMOVE) && !(flags & SWP_NOSIZE))
               XMoveResizeWindow(d, xid, x, y, std::max(cx, 1), std::max(cy, 1));
             else if (!(flags & SWP_NOMOVE))
               XMoveWindow(d, xid, x, y);
             else if (!(flags & SWP_NOSIZE))
               XResizeWindow(d, xid, std::max(cx, 1), std::max(cy, 1));
           })
               ? TRUE
               : FALSE;
  }
  bool moved = false, resized = false;
  RECT r;
  {
    std::lock_guard<std::recursive_mutex> lock(WindowTable::mutex());
    r = data->rect;
    // A move keeps the current width and height.
    if (!(flags & SWP_NOMOVE) && (x != r.left || y != r.top)) {
      r = RECT{x, y, x + Width(r), y + Height(r)};
      moved = true;
    }
    if (!(flags & SWP_NOSIZE)) {
      // Negative sizes clamp to 0, and a zero size unmaps the X window through SyncXMapping.
      cx = std::max(cx, 0);
      cy = std::max(cy, 0);
      if (cx != Width(r) || cy != Height(r)) {
        r.right = r.left + cx;
        r.bottom = r.top + cy;
        resized = true;
      }
    }
    data->rect = r;
    if (flags & SWP_SHOWWINDOW)
      data->style |= WS_VISIBLE;
    if (flags & SWP_HIDEWINDOW)
      data->style &= ~WS_VISIBLE;
    if (d && data->xid) {
      WithXErrorsTrapped(d, [&] {
        if (moved || resized)
          XMoveResizeWindow(d, data->xid, r.left, r.top, std::max(Width(r), 1),
                            std::max(Height(r), 1));
        if (!(flags & SWP_NOZORDER)) {
          // Only HWND_BOTTOM, HWND_TOP and HWND_TOPMOST change the stacking order.
          if (insert_after == HWND_BOTTOM)
            XLowerWindow(d, data->xid);
          else if (insert_after == HWND_TOP || insert_after == HWND_TOPMOST)
            XRaiseWindow(d, data->xid);
        }
        SyncXMapping(d, data);
      });
    }
  }
  // WM_MOVE and WM_SIZE are sent only when the rectangle actually changed, after the table lock is
  // released.
  if (moved)
    SendMessageW(hwnd, WM_MOVE, 0,
                 MAKELPARAM(static_cast<WORD>(r.left), static_cast<WORD>(r.top)));
  if (resized) {
    SendMessageW(hwnd, WM_SIZE, SIZE_RESTORED,
                 MAKELPARAM(static_cast<WORD>(Width(r)), static_cast<WORD>(Height(r))));
    // A CS_HREDRAW or CS_VREDRAW class gets the whole window invalidated on any size change,
    // unless SWP_NOREDRAW is given.
    if (data->cls && (data->cls->style & (CS_HREDRAW | CS_VREDRAW)) && !(flags & SWP_NOREDRAW))
      InvalidateWindow(data, nullptr, true);
  }
  return TRUE;
}

BOOL WINAPI MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
  return SetWindowPos(hwnd, nullptr, x, y, width, height,
                      SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

namespace {

struct DeferredPositions {
  struct Entry {
    HWND hwnd;
    HWND insert_after;
    int x, y, cx, cy;
    UINT flags;
  };
  std::vector<Entry> entries;
};

}  // namespace

// The HDWP is a heap-allocated DeferredPositions, deleted by EndDeferWindowPos or by a
// DeferWindowPos that fails.
HDWP WINAPI BeginDeferWindowPos(int num_windows) {
  if (num_windows < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* info = new DeferredPositions;
  // num_windows only reserves capacity; more entries can still be added.
  info->entries.reserve(num_windows);
  return info;
}

HDWP WINAPI DeferWindowPos(HDWP info, HWND hwnd, HWND insert_after, int x, int y, int cx, int cy,
                           UINT flags) {
  if (!info)
    return nullptr;
  auto* positions = static_cast<DeferredPositions*>(info);
  if (!IsWindow(hwnd)) {
    // Windows gives up the whole batch when one window is bad.
    delete positions;
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // Entries keep call order, and the same handle is returned.
  positions->entries.push_back({hwnd, insert_after, x, y, cx, cy, flags});
  return info;
}

BOOL WINAPI EndDeferWindowPos(HDWP info) {
  if (!info)
    return FALSE;
  auto* positions = static_cast<DeferredPositions*>(info);
  BOOL ok = TRUE;
  // Entries are applied in order; one failure makes the result FALSE, but the rest still run.
  for (const auto& e : positions->entries) {
    if (!SetWindowPos(e.hwnd, e.insert_after, e.x, e.y, e.cx, e.cy, e.flags))
      ok = FALSE;
  }
  delete positions;
  return ok;
}

BOOL WINAPI ShowWindow(HWND hwnd, int cmd) {
  Display* d = ThreadDisplay();
  auto data = WindowTable::FindLive(hwnd);
  if (!data) {
    ::Window xid = XWindowOf(hwnd);
    if (!d || !xid || WindowTable::Find(hwnd))
      return FALSE;
    WithXErrorsTrapped(d, [&] {
      if (cmd == SW_HIDE)
        XUnmapWindow(d, xid);
      else
        XMapWindow(d, xid);
    });
    return TRUE;
  }
  bool was_visible;
  // Every command except SW_HIDE and SW_MINIMIZE shows the window, so minimizing is treated as
  // hiding.
  bool show = cmd != SW_HIDE && cmd != SW_MINIMIZE;
  {
    std::lock_guard<std::recursive_mutex> lock(WindowTable::mutex());
    was_visible = (data->style & WS_VISIBLE) != 0;
    if (show)
      data->style |= WS_VISIBLE;
    else
      data->style &= ~WS_VISIBLE;
  }
  // WM_SHOWWINDOW is sent only when visibility actually changes.
  if (was_visible != show)
    SendMessageW(hwnd, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
  // Maximizing a top-level window sizes it to the whole default screen at 0,0.
  if (cmd == SW_SHOWMAXIMIZED && d && !(data->style & WS_CHILD)) {
    SetWindowPos(hwnd, nullptr, 0, 0, DisplayWidth(d, DefaultScreen(d)),
                 DisplayHeight(d, DefaultScreen(d)), SWP_NOZORDER);
  }
  if (d && data->xid) {
    std::lock_guard<std::recursive_mutex> lock(WindowTable::mutex());
    WithXErrorsTrapped(d, [&] { SyncXMapping(d, data); });
  }
  // Hiding the window that holds the focus, or one of its ancestors, clears the focus.
  if (!show && GetFocus() && (GetFocus() == hwnd || IsChild(hwnd, GetFocus())))
    SetFocus(nullptr);
  // Returns whether the window was visible before the call.
  return was_visible ? TRUE : FALSE;
}

BOOL WINAPI IsWindow(HWND hwnd) {
  if (!hwnd)
    return FALSE;
  // A window still in the table answers from its state, so one being destroyed still counts.
  auto data = WindowTable::Find(hwnd);
  if (data)
    return data->state != WindowState::kDestroyed ? TRUE : FALSE;
  // A message-only handle is never an X window, so a stale one is not looked up on X.
  if (IsMessageOnlyHandle(hwnd))
    return FALSE;
  Display* d = ThreadDisplay();
  ::Window xid = XWindowOf(hwnd);
  if (!d || !xid)
    return FALSE;
  XWindowAttributes attrs;
  bool exists = false;
  // A window of another process exists if X still returns attributes for it.
  WithXErrorsTrapped(d, [&] { exists = XGetWindowAttributes(d, xid, &attrs) != 0; });
  return exists ? TRUE : FALSE;
}

BOOL WINAPI IsWindowVisible(HWND hwnd) {
  std::shared_ptr<WindowData> data = WindowTable::FindLive(hwnd);
  if (!data) {
    Display* d = ThreadDisplay();
    ::Window xid = XWindowOf(hwnd);
    if (!d || !xid || WindowTable::Find(hwnd))
      return FALSE;
    XWindowAttributes attrs;
    bool ok = false;
    WithXErrorsTrapped(d, [&] { ok = XGetWindowAttributes(d, xid, &attrs) != 0; });
    return ok && attrs.map_state == IsViewable ? TRUE : FALSE;
  }
  std::lock_guard<std::recursive_mutex> lock(WindowTable::mutex());
  // A window is visible only if it and every ancestor have WS_VISIBLE, so a visible child of a
  // hidden parent is not visible.
  while (data) {
    if (!(data->style & WS_VISIBLE))
      return FALSE;
    if (!data->parent)
      return TRUE;
    auto parent = WindowTable::Find(data->parent);
    if (!parent) {
      // The parent belongs to another process: ask the display.
      Display* d = ThreadDisplay();
      ::Window xid = XWindowOf(data->parent);
      XWindowAttributes attrs;
      bool ok = false;
      WithXErrorsTrapped(d, [&] { ok = XGetWindowAttributes(d, xid, &attrs) != 0; });
      return ok && attrs.map_state == IsViewable ? TRUE : FALSE;
    }
    data = parent;
  }
  return TRUE;
}

BOOL WINAPI IsWindowEnabled(HWND hwnd) {
  auto data = WindowTable::FindLive(hwnd);
  if (!data)
    return FALSE;
  std::lock_guard<std::recursive_mutex> lock(WindowTable::mutex());
  return (data->style & WS_DISABLED) ? FALSE : TRUE;
}

BOOL WINAPI IsIconic(HWND hwnd) {
  return FALSE;
}

BOOL WINAPI IsZoomed(HWND hwnd) {
  return FALSE;
}

BOOL WINAPI EnableWindow(HWND hwnd, BOOL enable) {
  auto data = WindowTable::FindLive(hwnd);
  if (!data)
    return FALSE;
  bool was_disabled;
  {
    std::lock_guard<std::recursive_mutex> lock(WindowTable::mutex());
    was_disabled = (data->style & WS_DISABLED) != 0;
    if (enable)
      data->style &= ~WS_DISABLED;
    else
      data->style |= WS_DISABLED;
  }
  // If nothing changes, no messages are sent; the return value is always the previous disabled
  // state.
  if (was_disabled == !enable)
    return was_disabled ? TRUE : FALSE;
  // Disabling takes the focus away from the window and its descendants, and releases any mouse
  // capture it holds.
  if (!enable) {
    HWND focus = GetFocus();
    if (focus && (focus == hwnd || IsChild(hwnd, focus)))
      SetFocus(nullptr);
    if (GetCapture() == hwnd)
      ReleaseCapture();
  }
  SendMessageW(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
  return was_disabled ? TRUE : FALSE;
}

BOOL WINAPI GetClientRect(HWND hwnd, LPRECT rect) {
  if (!rect)
    return FALSE;
  auto data = WindowTable::Find(hwnd);
  if (data && data->state != WindowState::kDestroyed) {
    std::lock_guard<std::recursive_mutex> lock(WindowTable::mutex());
    *rect = RECT{0, 0, Width(data->rect), Height(data->rect)};
    return TRUE;
  }
  Display* d = ThreadDisplay();
  ::Window xid = XWindowOf(hwnd);
  // A destroyed window found in the table is refused rather than looked up on X.
  if (!d || !xid || data) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  ::Window root;
  int x, y;
  unsigned int w = 0, h = 0, border, depth;
  bool ok = false;
  WithXErrorsTrapped(d, [&] { ok = XGetGeometry(d, xid, &root, &x, &y, &w, &h, &border, &depth); });
  if (!ok) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  *rect = RECT{0, 0, static_cast<LONG>(w), static_cast<LONG>(h)};
  return TRUE;
}

namespace {

// Screen position of a window's client origin.
bool ClientOrigin(HWND hwnd, POINT* origin) {
  auto data = WindowTable::Find(hwnd);
  // Message-only windows have no X window, so their stored rectangle origin is used.
  if (data && data->message_only) {
    *origin = POINT{data->rect.left, data->rect.top};
    return true;
  }
  Display* d = ThreadDisplay();
  ::Window xid = XWindowOf(hwnd);
  if (!d || !xid)
    return false;
  int x = 0, y = 0;
  ::Window child;
  bool ok = false;
  // Translating the X window's 0,0 into root coordinates adds up every parent's offset.
  WithXErrorsTrapped(d, [&] {
    ok = XTranslateCoordinates(d, xid, DefaultRootWindow(d), 0, 0, &x, &y, &child);
  });
  if (!ok)
    return false;
  *origin = POINT{x, y};
  return true;
}

}  // namespace

BOOL WINAPI GetWindowRect(HWND hwnd, LPRECT rect) {
  RECT client;
  POINT origin;
  // Window and client rectangles differ only in origin, because there is no frame.
  if (!rect || !GetClientRect(hwnd, &client) || !ClientOrigin(hwnd, &origin))
    return FALSE;
  *rect = RECT{origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
  return TRUE;
}

BOOL WINAPI ClientToScreen(HWND hwnd, LPPOINT point) {
  POINT origin;
  if (!point || !ClientOrigin(hwnd, &origin))
    return FALSE;
  point->x += origin.x;
  point->y += origin.y;
  return TRUE;
}

BOOL WINAPI ScreenToClient(HWND hwnd, LPPOINT point) {
  POINT origin;
  if (!point || !ClientOrigin(hwnd, &origin))
    return FALSE;
  point->x -= origin.x;
  point->y -= origin.y;
  return TRUE;
}

// A null from or to stands for the screen, with origin 0,0. Mapping from a window whose client
// origin is at 100,50 to null adds 100,50 to each point.
int WINAPI MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count) {
  POINT a{0, 0}, b{0, 0};
  if (from && !ClientOrigin(from, &a))
    return 0;
  if (to && !ClientOrigin(to, &b))
    return 0;
  const int dx = a.x - b.x, dy = a.y - b.y;
  for (UINT i = 0; i < count; ++i) {
    points[i].x += dx;
    points[i].y += dy;
  }
  // dx and dy are packed as 16-bit halves of the result.
  return MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy));
}

HWND WINAPI WindowFromPoint(POINT point) {
  Display* d = ThreadDisplay();
  if (!d)
    return nullptr;
  ::Window root = DefaultRootWindow(d);
  ::Window current = root;
  int x = point.x, y = point.y;
  bool ok = WithXErrorsTrapped(d, [&] {
    // Descends from the root, at each level taking the child under the point, and ends at the
    // deepest X window there. That window may belong to another process.
    for (;;) {
      ::Window child = None;
      int cx, cy;
      if (!XTranslateCoordinates(d, root, current, point.x, point.y, &cx, &cy, &child))
        break;
      if (child == None)
        break;
      current = child;
      x = cx;
      y = cy;
    }
  });
  (void)x;
  (void)y;
  // Landing on the root itself means there is no window at the point.
  if (!ok || current == root)
    return nullptr;
  return reinterpret_cast<HWND>(static_cast<LONG_PTR>(current));
}

BOOL WINAPI SetWindowTextW(HWND hwnd, LPCWSTR text) {
  auto data = WindowTable::FindLive(hwnd);
  if (!data)
    return FALSE;
  {
    std::lock_guard<std::recursive_mutex> lock(WindowTable::mutex());
    // A null text sets an empty title.
    data->title = text ? text : L"";
  }
  Display* d = ThreadDisplay();
  if (d && data->xid)
    SetXTitle(d, data->xid, data->title);
  return TRUE;
}

int WINAPI GetWindowTextW(HWND hwnd, LPWSTR text, int max_count) {
  if (!text || max_count <= 0)
    return 0;
  std::wstring title;
  auto data = WindowTable::Find(hwnd);
  // Windows in the table use the stored title; other X windows use the title read from X.
  if (data) {
    std::lock_guard<std::recursive_mutex> lock(WindowTable::mutex());
    title = data->title;
  } else {
    Display* d = ThreadDisplay();
    ::Window xid = XWindowOf(hwnd);
    if (d && xid)
      title = ReadXTitle(d, xid);
  }
  // Copies at most max_count - 1 characters and always NUL-terminates.
  title = title.substr(0, max_count - 1);
  std::copy(title.begin(), title.end(), text);
  text[title.size()] = 0;
  return static_cast<int>(title.size());
}

int WINAPI GetWindowTextLengthW(HWND hwnd) {
  auto data = WindowTable::Find(hwnd);
  if (data) {
    std::lock_guard<std::recursive_mutex> lock(WindowTable::mutex());
    // The length comes from the stored title, which stays readable while the window is in the
    // table.
    return static_cast<int>(data->title.size());
  }
  Display* d = ThreadDisplay();
  ::Window xid = XWindowOf(hwnd);
  return d && xid ? static_cast<int>(ReadXTitle(d, xid).size()) : 0;
}

namespace {

// Reads back the class property written by CreateWindowExW, up to 1024 32-bit units. Only 8-bit
// data is accepted, and anything else gives an empty name.
std::wstring ReadXClassName(Display* d, ::Window xid) {
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  std::string value;
  WithXErrorsTrapped(d, [&] {
    if (XGetWindowProperty(d, xid, InternAtom(d, "_QUILLON_CLASS"), 0, 1024, False,
                           AnyPropertyType, &type, &format, &items, &after, &data) == Success &&
        data && format == 8)
      value.assign(reinterpret_cast<char*>(data), items);
  });
  if (data)
    XFree(data);
  return Utf8ToWide(value);
}

}  // namespace

HWND WINAPI FindWindowExW(HWND parent, HWND child_after, LPCWSTR class_name,
                          LPCWSTR window_name) {
  Display* d = ThreadDisplay();
  if (!d)
    return nullptr;
  ::Window xparent = parent ? XWindowOf(parent) : DefaultRootWindow(d);
  if (!xparent)
    return nullptr;
  ::Window root = 0, unused_parent = 0, *children = nullptr;
  unsigned int count = 0;
  bool ok = false;
  WithXErrorsTrapped(d, [&] {
    ok = XQueryTree(d, xparent, &root, &unused_parent, &children, &count);
  });
  if (!ok)
    return nullptr;
  std::vector<::Window> list(children, children + count);
  if (children)
    XFree(children);
  // XQueryTree lists bottom first; Windows searches from the top.
  std::reverse(list.begin(), list.end());
  // With child_after given, windows up to and including it are skipped; if it is never met,
  // nothing is found.
  bool past_after = child_after == nullptr;
  // An atom class name cannot be compared with the X property, so it applies no class filter.
  std::wstring wanted_class = class_name && !IS_INTRESOURCE(class_name) ? Lower(class_name) : L"";
  for (::Window w : list) {
    HWND hwnd = reinterpret_cast<HWND>(static_cast<LONG_PTR>(w));
    if (!past_after) {
      past_after = hwnd == child_after;
      continue;
    }
    // Titles must match exactly, while class names are compared without case.
    if (window_name && ReadXTitle(d, w) != window_name)
      continue;
    if (!wanted_class.empty() && Lower(ReadXClassName(d, w)) != wanted_class)
      continue;
    // With neither filter given, only windows that IsForeignLayerWindow accepts are returned.
    if (!window_name && wanted_class.empty() && !IsForeignLayerWindow(d, w))
      continue;
    return hwnd;
  }
  return nullptr;
}

HWND WINAPI FindWindowW(LPCWSTR class_name, LPCWSTR window_name) {
  return FindWindowExW(nullptr, nullptr, class_name, window_name);
}

DWORD WINAPI GetWindowThreadProcessId(HWND hwnd, LPDWORD process_id) {
  auto data = WindowTable::Find(hwnd);
  if (data) {
    // Every window in the table belongs to this process, so getpid() is reported.
    if (process_id)
      *process_id = static_cast<DWORD>(getpid());
    return data->thread_id;
  }
  Display* d = ThreadDisplay();
  ::Window xid = XWindowOf(hwnd);
  if (!d || !xid)
    return 0;
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* prop = nullptr;
  DWORD pid = 0;
  WithXErrorsTrapped(d, [&] {
    // Xlib returns format-32 property data as an array of long, whatever the size of long.
    if (XGetWindowProperty(d, xid, InternAtom(d, "_NET_WM_PID"), 0, 1, False, XA_CARDINAL, &type,
                           &format, &items, &after, &prop) == Success &&
        prop && items == 1)
      pid = static_cast<DWORD>(*reinterpret_cast<long*>(prop));
  });
  if (prop)
    XFree(prop);
  if (process_id)
    *process_id = pid;
  return pid ? 1 : 0;
}

HWND WINAPI GetWindow(HWND hwnd, UINT cmd) {
  auto data = WindowTable::Find(hwnd);
  if (!data)
    return nullptr;
  std::lock_guard<std::recursive_mutex> lock(WindowTable::mutex());
  // The first child is the newest one, since children are kept newest first.
  if (cmd == GW_CHILD)
    return data->children.empty() ? nullptr : data->children.front();
  if (cmd == GW_OWNER)
    return data->owner_window;
  // Sibling commands need a parent in this process's table, so top-level windows give null.
  auto parent = WindowTable::Find(data->parent);
  if (!parent)
    return nullptr;
  const auto& siblings = parent->children;
  auto it = std::find(siblings.begin(), siblings.end(), hwnd);
  switch (cmd) {
    case GW_HWNDFIRST:
      return siblings.front();
    case GW_HWNDLAST:
      return siblings.back();
    case GW_HWNDNEXT:
      return (it != siblings.end() && it + 1 != siblings.end()) ? *(it + 1) : nullptr;
    case GW_HWNDPREV:
      return (it != siblings.end() && it != siblings.begin()) ? *(it - 1) : nullptr;
    default:
      return nullptr;
  }
}

BOOL WINAPI BringWindowToTop(HWND hwnd) {
  // Only raises the window: SWP_NOMOVE and SWP_NOSIZE leave its position and size as they are.
  return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

HWND WINAPI SetActiveWindow(HWND hwnd) {
  return nullptr;
}

HWND WINAPI GetActiveWindow() {
  return nullptr;
}

BOOL WINAPI SetForegroundWindow(HWND hwnd) {
  return BringWindowToTop(hwnd);
}

HWND WINAPI GetForegroundWindow() {
  return nullptr;
}

// Windows here have no frame or menu bar: the client area is the window.
BOOL WINAPI AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD ex_style) {
  // The rectangle is left unchanged; the result only reports whether one was given.
  return rect ? TRUE : FALSE;
}

BOOL WINAPI AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu) {
  return AdjustWindowRectEx(rect, style, menu, 0);
}
