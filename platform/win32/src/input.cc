// Focus, capture, mouse tracking, keyboard state, cursors, system metrics
// and rectangle helpers.
#include <X11/Xlib.h>
#include <X11/cursorfont.h>

#include <algorithm>
#include <cstdlib>

#include "window_core.h"
#include "x11_ime.h"
#include "x11_input_map.h"
#include "x11_internal.h"

namespace win32 {
namespace {

// Focus and capture are process-wide here: the program keeps its windows on
// one UI thread, and windows of other threads only ever hand focus along.
std::mutex& InputMutex() {
  // Allocated once and never deleted, so the mutex stays valid even if input calls run while
  // static objects are being destroyed at exit.
  static auto* m = new std::mutex;
  return *m;
}
// The window holding the keyboard focus, or null; read and written only under InputMutex, and
// moved only through ChangeFocus or cleared by ForgetWindowInputState.
HWND g_focus = nullptr;
// The window that captured the mouse, or null; guarded by InputMutex. SetCapture also grabs the X
// pointer for it, and ReleaseCapture and ForgetWindowInputState ungrab it.
HWND g_capture = nullptr;

// True when `ancestor` is a proper X ancestor of `xid` other than the root
// window (a focus on the root is no window's focus).
bool IsXAncestor(Display* d, ::Window ancestor, ::Window xid) {
  // A null xid has no ancestors, and the root is ruled out up front because the walk below stops
  // on reaching it.
  if (!xid || ancestor == DefaultRootWindow(d))
    return false;
  bool found = false;
  // XQueryTree raises an X error once a window in the chain is destroyed; trapping it turns that
  // case into a false result.
  WithXErrorsTrapped(d, [&] {
    ::Window current = xid;
    for (;;) {
      ::Window root = 0, parent = 0, *children = nullptr;
      unsigned int count = 0;
      if (!XQueryTree(d, current, &root, &parent, &children, &count))
        return;
      // XQueryTree allocates the child list, but only the parent is needed, so the list is freed
      // at once.
      if (children)
        XFree(children);
      // Reaching the top without meeting `ancestor` means it is not an ancestor. Example: with W's
      // parent P and P's parent the root, asking about P stops at the first step with true; asking
      // about an unrelated Q returns false here on the second step.
      if (!parent || parent == root)
        return;
      if (parent == ancestor) {
        found = true;
        return;
      }
      current = parent;
    }
  });
  return found;
}

// Requests X focus only for a viewable window, since X refuses focus on an unmapped one;
// RevertToParent passes X focus to the parent if the window later becomes unviewable.
void SetXFocus(HWND hwnd) {
  Display* d = ThreadDisplay();
  ::Window xid = XWindowOf(hwnd);
  if (!d || !xid)
    return;
  XWindowAttributes attrs;
  WithXErrorsTrapped(d, [&] {
    if (XGetWindowAttributes(d, xid, &attrs) && attrs.map_state == IsViewable)
      XSetInputFocus(d, xid, RevertToParent, CurrentTime);
  });
}

// The input method follows the focus: each window's input context on its
// own thread, with WM_IME_SETCONTEXT as Windows sends it.
void MoveImeFocus(HWND from, HWND to) {
  // The windows are looked up now so a window already gone is skipped, and each closure looks
  // again because it runs later on the owner thread, when the window may have been destroyed.
  auto from_data = WindowTable::FindLive(from);
  auto to_data = WindowTable::FindLive(to);
  if (from_data) {
    RunOnOwnerThread(from_data->owner, [from] {
      ImeFocusChanged(from, nullptr);
      if (WindowTable::FindLive(from))
        SendMessageW(from, WM_IME_SETCONTEXT, FALSE, static_cast<LPARAM>(0xC000000F));
    });
  }
  if (to_data) {
    RunOnOwnerThread(to_data->owner, [to] {
      // The closure may run after the focus has moved again; skipping then leaves the IME attached
      // only to the latest target, whose own ChangeFocus queues its own pair.
      if (GetFocus() != to || !WindowTable::FindLive(to))
        return;
      SendMessageW(to, WM_IME_SETCONTEXT, TRUE, static_cast<LPARAM>(0xC000000F));
      ImeFocusChanged(nullptr, to);
    });
  }
}

// Moves the focus record and sends the two focus messages, as SetFocus does.
HWND ChangeFocus(HWND hwnd, bool set_x_focus) {
  // Returns the previous focus. The record is swapped under the lock, but messages are sent after
  // releasing it, because window procedures they reach may call GetFocus or SetFocus, which take
  // the same non-recursive mutex.
  HWND previous;
  {
    std::lock_guard<std::mutex> lock(InputMutex());
    previous = g_focus;
    // Focusing the window that already has the focus sends nothing.
    if (previous == hwnd)
      return previous;
    g_focus = hwnd;
  }
  // WM_KILLFOCUS carries the new window in wParam and WM_SETFOCUS carries the old one; either side
  // may be null.
  if (previous && WindowTable::FindLive(previous))
    SendMessageW(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
  if (hwnd) {
    // False when called for an X FocusIn, where X already has the focus, so no request is sent
    // back to X.
    if (set_x_focus)
      SetXFocus(hwnd);
    if (WindowTable::FindLive(hwnd))
      SendMessageW(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
  }
  // Runs even when hwnd is null, so the old window still loses its input context.
  MoveImeFocus(previous, hwnd);
  return previous;
}

// Pairs a cursor resource id, which is also the HCURSOR value handed out, with the X cursor-font
// shape drawn for it.
struct SystemCursor {
  ULONG_PTR id;
  unsigned int x_shape;
};

// Shared by LoadCursorW and XCursorFor; an id not listed here has no cursor. Two ids map to the
// same watch shape.
constexpr SystemCursor kSystemCursors[] = {
    {32512, XC_left_ptr},  {32513, XC_xterm},          {32514, XC_watch},
    {32515, XC_crosshair}, {32516, XC_sb_up_arrow},    {32642, XC_bottom_right_corner},
    {32643, XC_bottom_left_corner}, {32644, XC_sb_h_double_arrow}, {32645, XC_sb_v_double_arrow},
    {32646, XC_fleur},     {32648, XC_X_cursor},       {32649, XC_hand2},
    {32650, XC_watch},     {32651, XC_question_arrow},
};

// Cursor handles are the small resource numbers of the system cursors, so
// they survive a 32-bit store (SetClassLongW); each X connection makes its
// own X cursor for a shape on first use.
::Cursor XCursorFor(Display* d, HCURSOR cursor) {
  static std::mutex mutex;
  // Keyed by connection as well as id because an X cursor belongs to the connection that created
  // it; entries are never removed.
  static std::map<std::pair<Display*, ULONG_PTR>, ::Cursor> cache;
  const ULONG_PTR id = reinterpret_cast<ULONG_PTR>(cursor);
  const SystemCursor* shape = nullptr;
  // The table is constant, so it is scanned before taking the lock.
  for (const auto& s : kSystemCursors) {
    if (s.id == id)
      shape = &s;
  }
  // Unknown handles, null included, give None; ApplyClassCursor then undefines the cursor and
  // SetCursor defines None, both leaving the window with its parent's cursor.
  if (!shape)
    return None;
  std::lock_guard<std::mutex> lock(mutex);
  auto key = std::make_pair(d, id);
  auto it = cache.find(key);
  if (it != cache.end())
    return it->second;
  ::Cursor c = XCreateFontCursor(d, shape->x_shape);
  cache[key] = c;
  return c;
}

// The cursor last set on this thread, returned by GetCursor.
thread_local HCURSOR t_cursor = nullptr;

}  // namespace

// Updates the thread's key-state table from an X event: bit 0x80 marks a key or button down and
// bit 0x01 a toggle on, the two bits GetKeyState reads. The generic modifiers follow X's mask on
// each event, so a release missed elsewhere is corrected by the next event.
void ApplyInputExtra(ThreadState* ts, const InputExtra& extra) {
  BYTE* ks = ts->key_state;
  auto set_down = [ks](int vk, bool down) {
    ks[vk] = static_cast<BYTE>(down ? (ks[vk] | 0x80) : (ks[vk] & ~0x80));
  };
  auto set_toggle = [ks](int vk, bool on) {
    ks[vk] = static_cast<BYTE>(on ? (ks[vk] | 0x01) : (ks[vk] & ~0x01));
  };
  const unsigned s = extra.x_state;
  set_down(VK_SHIFT, s & ShiftMask);
  set_down(VK_CONTROL, s & ControlMask);
  set_down(VK_MENU, s & Mod1Mask);
  // X's mask does not say which side is held, so the sided keys are only cleared here and set from
  // the event's own key below. Example: with Shift absent from the mask, VK_LSHIFT and VK_RSHIFT
  // both drop to up.
  if (!(s & ShiftMask)) {
    set_down(VK_LSHIFT, false);
    set_down(VK_RSHIFT, false);
  }
  if (!(s & ControlMask)) {
    set_down(VK_LCONTROL, false);
    set_down(VK_RCONTROL, false);
  }
  if (!(s & Mod1Mask)) {
    set_down(VK_LMENU, false);
    set_down(VK_RMENU, false);
  }
  set_toggle(VK_CAPITAL, s & LockMask);
  set_toggle(VK_NUMLOCK, s & Mod2Mask);
  // X buttons 1 to 3 are left, middle and right, taken from the mask like the modifiers.
  set_down(VK_LBUTTON, s & Button1Mask);
  set_down(VK_MBUTTON, s & Button2Mask);
  set_down(VK_RBUTTON, s & Button3Mask);

  // X reports the state as it was before the event, so the event's own key is applied after the
  // mask; without this a Shift press would read as up until the next event.
  if (extra.key_down || extra.key_up) {
    const bool down = extra.key_down;
    // Read before set_down so a repeated press, arriving with the key already down, does not flip
    // the toggle again. Example: Caps Lock pressed from 0x00 becomes 0x81.
    const bool was_down = (ks[extra.vk] & 0x80) != 0;
    set_down(extra.vk, down);
    if (extra.sided_vk)
      set_down(extra.sided_vk, down);
    if (down && !was_down &&
        (extra.vk == VK_CAPITAL || extra.vk == VK_NUMLOCK || extra.vk == VK_SCROLL))
      ks[extra.vk] ^= 0x01;
  }
  // Other buttons, such as the wheel, leave no key state.
  if (extra.button >= 1 && extra.button <= 3) {
    const int vk = extra.button == 1 ? VK_LBUTTON : extra.button == 2 ? VK_MBUTTON : VK_RBUTTON;
    set_down(vk, extra.button_down);
  }
}

// Walks up while the window is a child; any WS_DISABLED on the way refuses input, and the walk
// ends at the first top-level window. A parent missing from the table ends the walk with true. The
// table lock keeps the chain from changing mid-walk.
bool AcceptsInput(const std::shared_ptr<WindowData>& data) {
  std::lock_guard<std::recursive_mutex> lock(WindowTable::mutex());
  std::shared_ptr<WindowData> w = data;
  while (w) {
    if (w->style & WS_DISABLED)
      return false;
    if (!(w->style & WS_CHILD))
      break;
    w = WindowTable::Find(w->parent);
  }
  return true;
}

// X gave the input focus to one of our windows: a window manager or another
// program activated it. As Windows' activation, this never hands the focus
// to a disabled window, and it leaves the focus where it is when it already
// lies inside the activated window.
void OnXFocusIn(HWND hwnd) {
  auto data = WindowTable::FindLive(hwnd);
  if (!data || !AcceptsInput(data))
    return;
  // A FocusIn read late, after the X focus moved on, is stale.
  Display* d = ThreadDisplay();
  ::Window x_focus = 0;
  int revert = 0;
  // A failed query or an X focus on any other window drops the event.
  if (!d || !XGetInputFocus(d, &x_focus, &revert) || x_focus != data->xid)
    return;
  HWND focus;
  {
    std::lock_guard<std::mutex> lock(InputMutex());
    focus = g_focus;
  }
  // Focus already on hwnd or one of its descendants stays put. Example: activating a top-level
  // window whose edit child has the focus sends no messages.
  if (focus == hwnd || (focus && IsChild(hwnd, focus)))
    return;
  // False: X already holds the focus there, so no XSetInputFocus is issued.
  ChangeFocus(hwnd, false);
}

// Only a FocusOut on the window holding our focus needs a review; others are ignored.
void OnXFocusOut(HWND hwnd) {
  {
    std::lock_guard<std::mutex> lock(InputMutex());
    if (g_focus != hwnd)
      return;
  }
  ReviewXFocus();
}

// Decides from where the X focus is now, not from the event that led here, whether our focus
// record still stands.
void ReviewXFocus() {
  HWND focus;
  {
    std::lock_guard<std::mutex> lock(InputMutex());
    focus = g_focus;
  }
  Display* d = ThreadDisplay();
  auto data = WindowTable::FindLive(focus);
  if (!d || !data || !data->xid)
    return;
  ::Window x_focus = 0;
  int revert = 0;
  // A failed query leaves x_focus at 0, which is None, so it counts as no window.
  XGetInputFocus(d, &x_focus, &revert);
  const bool some_window = x_focus != None && x_focus != PointerRoot;
  // When the focus went to another of our windows, its FocusIn moves the
  // record.
  if (some_window && WindowTable::FindLive(reinterpret_cast<HWND>(static_cast<LONG_PTR>(x_focus))))
    return;
  // The window holding ours (the player's top-level window, in another
  // process) took the X focus: that is its activation, which leaves our
  // focus where it is; the keys X sends us from under the pointer are still
  // ours. Its FocusOut tells when the X focus leaves it.
  if (some_window && IsXAncestor(d, x_focus, data->xid)) {
    // No event on our own window marks the moment that window loses X focus, so its focus changes
    // are selected here; errors are trapped because the other process may destroy it at any time.
    WithXErrorsTrapped(d, [&] { XSelectInput(d, x_focus, FocusChangeMask); });
    return;
  }
  // The X focus left our windows: the focus is no longer ours.
  bool cleared = false;
  {
    std::lock_guard<std::mutex> lock(InputMutex());
    // The focus may have moved since the first read; it is cleared only if it is still the window
    // reviewed, so a newer SetFocus is kept.
    cleared = g_focus == focus;
  }
  if (cleared)
    ChangeFocus(nullptr, false);
}

// Returns false, leaving the key to us, when the X focus is nobody's, is the event window itself,
// is one of our windows, or is not an ancestor of the event window; otherwise returns what the
// trapped send reports.
bool SendKeyToForeignFocus(Display* d, const XKeyEvent& e) {
  ::Window x_focus = 0;
  int revert = 0;
  XGetInputFocus(d, &x_focus, &revert);
  if (x_focus == None || x_focus == PointerRoot || x_focus == e.window ||
      WindowTable::Find(reinterpret_cast<HWND>(static_cast<LONG_PTR>(x_focus))) ||
      !IsXAncestor(d, x_focus, e.window))
    return false;
  // What X would have delivered to the focus window had the window under
  // the pointer not asked for keys.
  XEvent forward{};
  forward.xkey = e;
  // Window and coordinates are rewritten into the focus window's frame, and subwindow is None
  // because the event is delivered to that window itself.
  forward.xkey.window = x_focus;
  forward.xkey.subwindow = None;
  return WithXErrorsTrapped(d, [&] {
    ::Window child;
    XTranslateCoordinates(d, e.root, x_focus, e.x_root, e.y_root, &forward.xkey.x,
                          &forward.xkey.y, &child);
    // With propagate False, the mask limits delivery to clients that selected that event type on
    // x_focus.
    XSendEvent(d, x_focus, False, e.type == KeyPress ? KeyPressMask : KeyReleaseMask, &forward);
  });
}

// Clears both records under one lock, then sends WM_KILLFOCUS with no new window and ungrabs
// outside it, so neither record can name the window afterwards.
void ForgetWindowInputState(HWND hwnd) {
  bool had_focus = false;
  bool had_capture = false;
  {
    std::lock_guard<std::mutex> lock(InputMutex());
    if (g_focus == hwnd) {
      g_focus = nullptr;
      had_focus = true;
    }
    if (g_capture == hwnd) {
      g_capture = nullptr;
      had_capture = true;
    }
  }
  if (had_focus)
    SendMessageW(hwnd, WM_KILLFOCUS, 0, 0);
  // IME state is dropped whether or not the window had the focus.
  ImeForgetWindow(hwnd);
  if (had_capture) {
    Display* d = ThreadDisplay();
    if (d) {
      // The grab belongs to the X connection, so this releases it; XFlush sends the request at
      // once.
      XUngrabPointer(d, CurrentTime);
      XFlush(d);
    }
    SendMessageW(hwnd, WM_CAPTURECHANGED, 0, 0);
  }
}

void ApplyClassCursor(const std::shared_ptr<WindowData>& data) {
  if (!data->xid || !data->cls)
    return;
  Display* d = ThreadDisplay();
  if (!d)
    return;
  HCURSOR cursor;
  {
    // Read under the table lock, as other threads may change the class.
    std::lock_guard<std::recursive_mutex> lock(WindowTable::mutex());
    cursor = data->cls->cursor;
  }
  ::Cursor c = XCursorFor(d, cursor);
  WithXErrorsTrapped(d, [&] {
    if (c)
      XDefineCursor(d, data->xid, c);
    else
      XUndefineCursor(d, data->xid);
  });
}

}  // namespace win32

using namespace win32;

// Returns the previous focus, or null on failure. Only a dead handle sets an error; a disabled
// target returns null with no error. A null hwnd clears the focus without touching the X focus.
HWND WINAPI SetFocus(HWND hwnd) {
  if (hwnd) {
    auto data = WindowTable::FindLive(hwnd);
    if (!data) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    // A disabled window, or one inside a disabled window, never takes the
    // focus; the focus stays where it is.
    if (!AcceptsInput(data))
      return nullptr;
  }
  return ChangeFocus(hwnd, true);
}

HWND WINAPI GetFocus() {
  std::lock_guard<std::mutex> lock(InputMutex());
  return g_focus;
}

// Grabs the X pointer so button and motion events keep arriving outside the window; with
// owner_events False all are reported to the grab window. The previous holder, if different and
// still alive, gets WM_CAPTURECHANGED with the new window in lParam.
HWND WINAPI SetCapture(HWND hwnd) {
  auto data = WindowTable::FindLive(hwnd);
  if (!data)
    return nullptr;
  HWND previous;
  {
    std::lock_guard<std::mutex> lock(InputMutex());
    previous = g_capture;
    g_capture = hwnd;
  }
  Display* d = ThreadDisplay();
  if (d && data->xid) {
    XGrabPointer(d, data->xid, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                 GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
    XFlush(d);
  }
  if (previous && previous != hwnd && WindowTable::FindLive(previous))
    SendMessageW(previous, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
  return previous;
}

// Always returns TRUE and ungrabs even when nothing was captured.
BOOL WINAPI ReleaseCapture() {
  HWND previous;
  {
    std::lock_guard<std::mutex> lock(InputMutex());
    previous = g_capture;
    g_capture = nullptr;
  }
  Display* d = ThreadDisplay();
  if (d) {
    XUngrabPointer(d, CurrentTime);
    XFlush(d);
  }
  if (previous && WindowTable::FindLive(previous))
    SendMessageW(previous, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

HWND WINAPI GetCapture() {
  std::lock_guard<std::mutex> lock(InputMutex());
  return g_capture;
}

// Leave tracking is stored as the leave_tracked flag on the window data, under the table lock;
// TME_QUERY returns TRUE without filling the structure.
BOOL WINAPI TrackMouseEvent(LPTRACKMOUSEEVENT event) {
  if (!event || event->cbSize != sizeof(TRACKMOUSEEVENT)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto data = WindowTable::FindLive(event->hwndTrack);
  if (!data || !data->xid) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (event->dwFlags & TME_QUERY)
    return TRUE;
  if (!(event->dwFlags & TME_LEAVE))
    return TRUE;
  // Cancelling only clears the flag; no message is sent.
  if (event->dwFlags & TME_CANCEL) {
    std::lock_guard<std::recursive_mutex> lock(WindowTable::mutex());
    data->leave_tracked = false;
    return TRUE;
  }
  // When the pointer is already outside, Windows answers at once.
  Display* d = ThreadDisplay();
  bool inside = false;
  if (d) {
    ::Window root, child;
    int rx, ry, wx, wy;
    unsigned int mask;
    WithXErrorsTrapped(d, [&] {
      // Inside means within the window's size and not over a child X window. Example: for a rect
      // 200 wide, a pointer at x = 200 is outside, since the right edge is excluded.
      if (XQueryPointer(d, data->xid, &root, &child, &rx, &ry, &wx, &wy, &mask)) {
        inside = wx >= 0 && wy >= 0 && wx < data->rect.right - data->rect.left &&
                 wy < data->rect.bottom - data->rect.top && child == None;
      }
    });
  }
  if (inside) {
    std::lock_guard<std::recursive_mutex> lock(WindowTable::mutex());
    data->leave_tracked = true;
  } else {
    // Posted, not sent, so the caller gets it later from its queue.
    PostMessageW(event->hwndTrack, WM_MOUSELEAVE, 0, 0);
  }
  return TRUE;
}

// Reads the calling thread's table kept by ApplyInputExtra: 0x80 becomes 0x8000, so a down key
// gives a negative SHORT, and 0x01 the low bit. Example: Caps Lock on and held, state 0x81,
// returns 0x8001.
SHORT WINAPI GetKeyState(int virtual_key) {
  if (virtual_key < 0 || virtual_key > 255)
    return 0;
  BYTE state = CurrentThread()->key_state[virtual_key];
  SHORT result = 0;
  if (state & 0x80)
    result = static_cast<SHORT>(0x8000);
  if (state & 0x01)
    result = static_cast<SHORT>(result | 0x0001);
  return result;
}

// Asks the X server about the keyboard now, independent of events this thread has read; only the
// down bit is reported.
SHORT WINAPI GetAsyncKeyState(int virtual_key) {
  Display* d = ThreadDisplay();
  if (!d || virtual_key < 0 || virtual_key > 255)
    return 0;
  char keys[32];
  XQueryKeymap(d, keys);
  // A virtual key may map to different keysyms as a plain or extended key; either being down
  // counts.
  for (bool extended : {false, true}) {
    unsigned long keysym = KeysymFromVirtualKey(static_cast<WORD>(virtual_key), extended);
    if (!keysym)
      continue;
    KeyCode code = XKeysymToKeycode(d, keysym);
    // XQueryKeymap gives one bit per keycode, low bit first. Example: keycode 50 is byte 6, bit 2.
    if (code && (keys[code / 8] & (1 << (code % 8))))
      return static_cast<SHORT>(0x8000);
  }
  return 0;
}

BOOL WINAPI GetCursorPos(LPPOINT point) {
  Display* d = ThreadDisplay();
  if (!d || !point)
    return FALSE;
  ::Window root, child;
  int rx = 0, ry = 0, wx, wy;
  unsigned int mask;
  // Root-window coordinates serve as screen coordinates.
  if (!XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rx, &ry, &wx, &wy, &mask))
    return FALSE;
  point->x = rx;
  point->y = ry;
  return TRUE;
}

BOOL WINAPI SetCursorPos(int x, int y) {
  Display* d = ThreadDisplay();
  if (!d)
    return FALSE;
  XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, x, y);
  XFlush(d);
  return TRUE;
}

// The resource id itself becomes the handle. Named or instance resources give null with no error
// set; ids missing from the table set ERROR_FILE_NOT_FOUND.
HCURSOR WINAPI LoadCursorW(HINSTANCE instance, LPCWSTR name) {
  if (instance || !IS_INTRESOURCE(name))
    return nullptr;  // The program has no cursor resources of its own.
  const ULONG_PTR id = reinterpret_cast<ULONG_PTR>(name);
  for (const auto& s : kSystemCursors) {
    if (s.id == id)
      return reinterpret_cast<HCURSOR>(id);
  }
  SetLastError(ERROR_FILE_NOT_FOUND);
  return nullptr;
}

HICON WINAPI LoadIconW(HINSTANCE instance, LPCWSTR name) {
  // No icon resources exist here; the system icon is a handle of its own.
  if (!instance && IS_INTRESOURCE(name) && reinterpret_cast<ULONG_PTR>(name) == 32512)
    return reinterpret_cast<HICON>(static_cast<ULONG_PTR>(32512));
  return nullptr;
}

// Applies the cursor at once to the capture window or, without capture, to the window last under
// the mouse on this thread; a null cursor defines None.
HCURSOR WINAPI SetCursor(HCURSOR cursor) {
  HCURSOR previous = t_cursor;
  t_cursor = cursor;
  ThreadState* ts = CurrentThread().get();
  HWND target = GetCapture() ? GetCapture() : ts->last_mouse_window;
  auto data = WindowTable::FindLive(target);
  Display* d = ThreadDisplay();
  if (data && data->xid && d) {
    ::Cursor c = cursor ? XCursorFor(d, cursor) : None;
    WithXErrorsTrapped(d, [&] { XDefineCursor(d, data->xid, c); });
  }
  return previous;
}

HCURSOR WINAPI GetCursor() {
  return t_cursor;
}

// Only keeps the count, shared by all threads through the atomic, and returns the new value.
// Example: from 0, a FALSE call returns -1.
int WINAPI ShowCursor(BOOL show) {
  static std::atomic<int> count{0};
  return show ? ++count : --count;
}

UINT WINAPI GetDoubleClickTime() {
  // Fixed value in milliseconds, not read from any X setting.
  return 500;
}

// Fixed pixel sizes for the listed metrics, the screen size from the default X screen, and 0 for
// anything else or without a display.
int WINAPI GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXSCREEN:
    case SM_CYSCREEN: {
      Display* d = ThreadDisplay();
      if (!d)
        return 0;
      return index == SM_CXSCREEN ? DisplayWidth(d, DefaultScreen(d))
                                  : DisplayHeight(d, DefaultScreen(d));
    }
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
    case SM_CXDRAG:
    case SM_CYDRAG:
      return 4;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
      return 17;
    case SM_CYCAPTION:
      return 23;
    case SM_CXBORDER:
    case SM_CYBORDER:
      return 1;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR:
      return 32;
    case SM_CXSMICON:
    case SM_CYSMICON:
      return 16;
    case SM_CYMENU:
      return 19;
    default:
      return 0;
  }
}

// Messages for other windows return FALSE for the caller to dispatch; messages for the dialog or
// its descendants are all handled here and return TRUE.
BOOL WINAPI IsDialogMessageW(HWND dialog, LPMSG msg) {
  if (!dialog || !msg || !msg->hwnd)
    return FALSE;
  if (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd))
    return FALSE;
  // The dialog keys: Escape cancels, Enter confirms, Tab moves the focus.
  if (msg->message == WM_KEYDOWN) {
    if (msg->wParam == VK_ESCAPE) {
      SendMessageW(dialog, 0x0111 /* WM_COMMAND */, IDCANCEL, 0);
      return TRUE;
    }
    if (msg->wParam == VK_RETURN) {
      SendMessageW(dialog, 0x0111 /* WM_COMMAND */, IDOK, 0);
      return TRUE;
    }
    if (msg->wParam == VK_TAB) {
      // Tab order is the EnumChildWindows order, nested descendants included; only visible,
      // enabled windows with WS_TABSTOP count.
      std::vector<HWND> stops;
      EnumChildWindows(
          dialog,
          [](HWND h, LPARAM lp) -> BOOL {
            if ((GetWindowLongW(h, GWL_STYLE) & WS_TABSTOP) && IsWindowVisible(h) &&
                IsWindowEnabled(h))
              reinterpret_cast<std::vector<HWND>*>(lp)->push_back(h);
            return TRUE;
          },
          reinterpret_cast<LPARAM>(&stops));
      if (!stops.empty()) {
        auto it = std::find(stops.begin(), stops.end(), GetFocus());
        const bool back = GetKeyState(VK_SHIFT) < 0;
        HWND next;
        // Focus outside the stops starts at the first, or the last with Shift, and movement wraps.
        // Example: stops A, B, C with focus on C: Tab goes to A, Shift+Tab to B.
        if (it == stops.end())
          next = back ? stops.back() : stops.front();
        else if (back)
          next = it == stops.begin() ? stops.back() : *(it - 1);
        else
          next = (it + 1) == stops.end() ? stops.front() : *(it + 1);
        SetFocus(next);
      }
      // Tab is consumed even when there are no stops.
      return TRUE;
    }
  }
  // Every other message is translated and dispatched here, so the caller must not dispatch it
  // again after TRUE.
  TranslateMessage(msg);
  DispatchMessageW(msg);
  return TRUE;
}

BOOL WINAPI IsRectEmpty(const RECT* rect) {
  // A null pointer counts as empty, as does zero or negative width or height: 10,10,10,20 is
  // empty.
  return !rect || rect->right <= rect->left || rect->bottom <= rect->top;
}

BOOL WINAPI SetRect(LPRECT rect, int left, int top, int right, int bottom) {
  if (!rect)
    return FALSE;
  *rect = RECT{left, top, right, bottom};
  return TRUE;
}

BOOL WINAPI SetRectEmpty(LPRECT rect) {
  return SetRect(rect, 0, 0, 0, 0);
}

BOOL WINAPI PtInRect(const RECT* rect, POINT point) {
  // Left and top edges are inside, right and bottom outside: for 0,0,10,10 the point (10,5) is
  // out.
  return rect && point.x >= rect->left && point.x < rect->right && point.y >= rect->top &&
         point.y < rect->bottom;
}

BOOL WINAPI OffsetRect(LPRECT rect, int dx, int dy) {
  if (!rect)
    return FALSE;
  rect->left += dx;
  rect->right += dx;
  rect->top += dy;
  rect->bottom += dy;
  return TRUE;
}

// Each side moves by dx or dy, so the width grows by 2*dx; negative values shrink. Example:
// 0,0,10,10 with dx 2, dy 1 becomes -2,-1,12,11.
BOOL WINAPI InflateRect(LPRECT rect, int dx, int dy) {
  if (!rect)
    return FALSE;
  rect->left -= dx;
  rect->right += dx;
  rect->top -= dy;
  rect->bottom += dy;
  return TRUE;
}

BOOL WINAPI IntersectRect(LPRECT dst, const RECT* a, const RECT* b) {
  if (!dst || !a || !b)
    return FALSE;
  RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
         std::min(a->bottom, b->bottom)};
  // Example: 0,0,10,10 and 5,5,20,20 give 5,5,10,10, while 0,0,5,5 and 5,0,10,5 only touch and
  // give a zeroed dst with FALSE.
  if (IsRectEmpty(&r)) {
    *dst = RECT{};
    return FALSE;
  }
  *dst = r;
  return TRUE;
}

BOOL WINAPI UnionRect(LPRECT dst, const RECT* a, const RECT* b) {
  if (!dst || !a || !b)
    return FALSE;
  // Empty inputs are skipped rather than stretching the result: 0,0,0,0 with 5,5,10,10 gives
  // 5,5,10,10.
  if (IsRectEmpty(a)) {
    *dst = IsRectEmpty(b) ? RECT{} : *b;
  } else if (IsRectEmpty(b)) {
    *dst = *a;
  } else {
    *dst = RECT{std::min(a->left, b->left), std::min(a->top, b->top),
                std::max(a->right, b->right), std::max(a->bottom, b->bottom)};
  }
  return !IsRectEmpty(dst);
}

BOOL WINAPI EqualRect(const RECT* a, const RECT* b) {
  // A null on either side compares unequal, even when both are null.
  return a && b && a->left == b->left && a->top == b->top && a->right == b->right &&
         a->bottom == b->bottom;
}

BOOL WINAPI CopyRect(LPRECT dst, const RECT* src) {
  if (!dst || !src)
    return FALSE;
  *dst = *src;
  return TRUE;
}
