// Per-thread message queues: posted and sent messages, timers, WM_PAINT,
// WM_QUIT, X input turned into window messages, and messages that cross to
// another process over X.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <langinfo.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cross_process_payload.h"
#include "debug_output.h"
#include "win32/text.h"
#include "window_core.h"
#include "x11_ime.h"
#include "x11_input_map.h"
#include "x11_internal.h"

namespace win32 {

// The clock is steady, so timer due times and send deadlines do not jump when the wall clock is
// changed. Only differences between values mean anything, and message times are these values cut
// to 32 bits.
uint64_t NowMs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

namespace {

// Allocated with new and never deleted, so the mutex is still usable when EndThread runs for a
// thread that ends while static objects are being destroyed.
std::mutex& ThreadsMutex() {
  static std::mutex* m = new std::mutex;
  return *m;
}

// Holds weak_ptrs so the registry never keeps a ThreadState alive. ThreadById locks one and gets
// null once every owner has let go.
std::unordered_map<DWORD, std::weak_ptr<ThreadState>>& Threads() {
  static auto* threads = new std::unordered_map<DWORD, std::weak_ptr<ThreadState>>;
  return *threads;
}

// The calling thread's state. A plain pointer, so that it stays usable while
// static objects are destroyed at process exit; threads other than the main
// one release it through the key's destructor when they end.
thread_local std::shared_ptr<ThreadState>* t_state = nullptr;
// The key's destructor, EndThread, receives the heap holder that CurrentThread stored for this
// thread when that thread ends.
pthread_key_t g_thread_key;

void EndThread(void* ptr);

// call_once makes sure only one key is created when several threads make their first CurrentThread
// call at once.
void CreateThreadKeyOnce() {
  static std::once_flag once;
  std::call_once(once, [] { pthread_key_create(&g_thread_key, EndThread); });
}

// A thread is ending: its windows go, as on Windows, senders waiting on it
// get 0, and its X connection closes.
void EndThread(void* ptr) {
  // Copies the shared_ptr out of the holder, so the state stays alive through this function even
  // after the holder is deleted at its end.
  auto* holder = static_cast<std::shared_ptr<ThreadState>*>(ptr);
  std::shared_ptr<ThreadState> ts = *holder;
  // Only windows whose parent is missing or owned by another thread are passed to
  // DestroyWindowInternal, which makes them the roots of this thread's window trees.
  for (const auto& data : WindowTable::All()) {
    if (data->thread_id == ts->thread_id && data->state != WindowState::kDestroyed) {
      HWND parent = data->parent;
      auto parent_data = WindowTable::Find(parent);
      if (!parent_data || parent_data->thread_id != ts->thread_id)
        DestroyWindowInternal(data->hwnd, false);
    }
  }
  std::deque<std::shared_ptr<SentMessage>> pending;
  {
    // alive goes false in the same critical section that empties the sent queue. SendToOtherThread
    // and RunOnOwnerThread test alive under this mutex before they push, so nothing can be queued
    // after the swap and then left unanswered.
    std::lock_guard<std::mutex> lock(ts->mutex);
    ts->alive = false;
    pending.swap(ts->sent);
  }
  // Each waiting sender is marked done with a result of 0 and woken, so its WaitForReply returns
  // true at once, without waiting for its timeout.
  for (auto& sm : pending) {
    sm->result = 0;
    sm->done = true;
    if (sm->sender)
      sm->sender->Wake();
  }
  {
    // After this, ThreadById no longer finds the thread, and PostThreadMessageW to its id fails
    // with ERROR_INVALID_PARAMETER.
    std::lock_guard<std::mutex> lock(ThreadsMutex());
    Threads().erase(ts->thread_id);
  }
  if (ts->display) {
    XCloseDisplay(ts->display);
    ts->display = nullptr;
  }
  // Clears this thread's own reference. The ThreadState itself is destroyed only when the last
  // other holder, such as a window's owner pointer or a sender, lets go.
  t_state = nullptr;
  delete holder;
}

// A filter of -1 takes only thread messages (null hwnd), a null filter takes every window, and any
// other value takes only that exact window. A range of 0 to 0 takes every message number.
bool MessageMatches(const MSG& m, HWND filter, UINT min, UINT max) {
  if (filter == reinterpret_cast<HWND>(-1)) {
    if (m.hwnd)
      return false;
  } else if (filter && m.hwnd != filter) {
    return false;
  }
  if (min == 0 && max == 0)
    return true;
  return m.message >= min && m.message <= max;
}

bool RangeMatches(UINT message, UINT min, UINT max) {
  return (min == 0 && max == 0) || (message >= min && message <= max);
}

// The position is packed as two signed 16-bit halves, x low and y high: x = -5, y = 10 gives
// 0x000AFFFB. lPrivate, when nonzero, is the serial PostInput gave the message's InputExtra.
void RememberRetrieved(ThreadState* ts, const MSG& m) {
  ts->message_time = static_cast<LONG>(m.time);
  ts->message_pos = MAKELONG(static_cast<SHORT>(m.pt.x), static_cast<SHORT>(m.pt.y));
  if (m.lPrivate) {
    InputExtra extra;
    bool found = false;
    {
      // The retrieved entry stays for TranslateMessage. For example, retrieving serial 100 erases
      // every entry whose serial is below 36.
      std::lock_guard<std::mutex> lock(ts->mutex);
      auto it = ts->input_extra.find(m.lPrivate);
      if (it != ts->input_extra.end()) {
        extra = it->second;
        found = true;
      }
      // Characters stay for TranslateMessage; older entries are dropped.
      while (!ts->input_extra.empty() && ts->input_extra.begin()->first + 64 < m.lPrivate)
        ts->input_extra.erase(ts->input_extra.begin());
    }
    // Runs after the mutex is released, using the copy taken under it.
    if (found)
      ApplyInputExtra(ts, extra);
  }
}

// The earliest timer due time of the thread, or 0 when it has none.
uint64_t NextTimerDue(ThreadState* ts) {
  // Using 0 for "none" works because every due time is set to NowMs() plus a period of at least 10
  // ms.
  std::lock_guard<std::mutex> lock(ts->mutex);
  uint64_t next = 0;
  for (const Timer& t : ts->timers) {
    if (next == 0 || t.due < next)
      next = t.due;
  }
  return next;
}

// Takes one message for the filter, in Windows' order: sent messages run
// first, then posted and input messages, WM_QUIT, WM_PAINT, WM_TIMER.
bool TakeMessage(ThreadState* ts, MSG* out, HWND filter, UINT min, UINT max, bool remove) {
  // Draining X can queue tasks, such as incoming cross-process sends, focus changes and WM_SIZE.
  // The second pass runs them before any posted message is returned.
  ProcessSentMessages(ts);
  DrainXEvents(ts);
  ProcessSentMessages(ts);

  {
    std::unique_lock<std::mutex> lock(ts->mutex);
    // Takes the first matching message in FIFO order; messages the filter skips keep their place
    // in the queue.
    for (auto it = ts->posted.begin(); it != ts->posted.end(); ++it) {
      if (!MessageMatches(*it, filter, min, max))
        continue;
      *out = *it;
      if (remove)
        ts->posted.erase(it);
      // RememberRetrieved locks ts->mutex itself, and std::mutex is not recursive, so it has to be
      // called after this unlock.
      lock.unlock();
      RememberRetrieved(ts, *out);
      return true;
    }
    // WM_QUIT comes only once no posted message matches. A filter of -2 never receives it, and a
    // peek without remove leaves the flag set.
    if (ts->quit && RangeMatches(WM_QUIT, min, max) && filter != reinterpret_cast<HWND>(-2)) {
      MSG m{};
      m.message = WM_QUIT;
      m.wParam = static_cast<WPARAM>(ts->quit_code);
      m.time = static_cast<DWORD>(NowMs());
      if (remove)
        ts->quit = false;
      *out = m;
      return true;
    }
  }

  // WM_PAINT is made from needs_paint flags and never queued, so remove has no effect on it. The
  // same message comes back until BeginPaint or ValidateRect clears the flag.
  if (RangeMatches(WM_PAINT, min, max)) {
    std::lock_guard<std::recursive_mutex> lock(WindowTable::mutex());
    for (const auto& data : WindowTable::All()) {
      if (data->thread_id != ts->thread_id || !data->needs_paint ||
          data->state != WindowState::kAlive)
        continue;
      if (filter && filter != data->hwnd)
        continue;
      MSG m{};
      m.hwnd = data->hwnd;
      m.message = WM_PAINT;
      m.time = static_cast<DWORD>(NowMs());
      *out = m;
      ts->message_time = static_cast<LONG>(m.time);
      return true;
    }
  }

  // Picks the earliest due timer that has expired. With remove, the next due time is counted from
  // now, not from the old due time. A 100 ms timer due at 1000 and taken at 1250 is next due at
  // 1350, so it fires once and does not catch up.
  if (RangeMatches(WM_TIMER, min, max)) {
    std::lock_guard<std::mutex> lock(ts->mutex);
    const uint64_t now = NowMs();
    Timer* best = nullptr;
    for (Timer& t : ts->timers) {
      if (t.due > now)
        continue;
      if (filter && filter != t.hwnd)
        continue;
      if (!best || t.due < best->due)
        best = &t;
    }
    if (best) {
      MSG m{};
      m.hwnd = best->hwnd;
      m.message = WM_TIMER;
      m.wParam = best->id;
      // The TIMERPROC travels in lParam, and DispatchMessageW calls it when it is not null.
      m.lParam = reinterpret_cast<LPARAM>(best->proc);
      m.time = static_cast<DWORD>(now);
      if (remove)
        best->due = now + best->period;
      *out = m;
      ts->message_time = static_cast<LONG>(m.time);
      return true;
    }
  }
  return false;
}

// Sleeps until the thread has something to do: a wake-up, an X event, or
// the next timer (or `timeout_ms`, when not negative).
void WaitForWork(ThreadState* ts, int timeout_ms) {
  // XFlush sends pending requests before sleeping. Events Xlib has already read into its own queue
  // do not make the socket readable, so the function returns at once when there are any.
  Display* d = ts->display;
  if (d) {
    XFlush(d);
    if (XEventsQueued(d, QueuedAlready) > 0)
      return;
  }
  int timeout = timeout_ms;
  uint64_t due = NextTimerDue(ts);
  if (due) {
    uint64_t now = NowMs();
    // Clamped to 2^30 ms so the value fits in an int; an overdue timer gives a wait of 0.
    int until = due <= now ? 0 : static_cast<int>(std::min<uint64_t>(due - now, 1 << 30));
    // The shorter of the caller's timeout and the next timer wins, and -1 means no limit: a
    // timeout of -1 with a timer due in 250 ms polls for 250 ms.
    if (timeout < 0 || until < timeout)
      timeout = until;
  }
  pollfd fds[2];
  int n = 0;
  fds[n++] = {ts->wake_fd, POLLIN, 0};
  if (d)
    fds[n++] = {ConnectionNumber(d), POLLIN, 0};
  // The poll result does not matter, because every caller goes back and looks at its queues again.
  poll(fds, n, timeout);
  uint64_t value;
  // The eventfd is non-blocking, so one read resets its counter and the next read fails with
  // EAGAIN, ending the loop. Wake calls after this point make it readable again.
  while (read(ts->wake_fd, &value, sizeof(value)) > 0) {
  }
}

// The message is pushed under the lock, and the wake comes after the lock is released.
void PostToThread(ThreadState* ts, const MSG& m) {
  {
    std::lock_guard<std::mutex> lock(ts->mutex);
    ts->posted.push_back(m);
  }
  ts->Wake();
}

// Posts an input message made from an X event to the queue of `target` (the
// thread of the window it is for, which may not be the thread that read the
// event), with its state for GetKeyState and TranslateMessage.
void PostInput(ThreadState* target, HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam,
               Time time, int root_x, int root_y, InputExtra extra) {
  MSG m{};
  m.hwnd = hwnd;
  m.message = message;
  m.wParam = wparam;
  m.lParam = lparam;
  m.time = static_cast<DWORD>(time);
  m.pt.x = root_x;
  m.pt.y = root_y;
  {
    std::lock_guard<std::mutex> lock(target->mutex);
    // Gives each input message a per-thread serial in lPrivate that links it to its InputExtra.
    // Serial 0 is skipped on wrap, because an lPrivate of 0 means "no extra" to RememberRetrieved
    // and TranslateMessage.
    m.lPrivate = target->next_input_extra++;
    if (target->next_input_extra == 0)
      target->next_input_extra = 1;
    target->input_extra[m.lPrivate] = std::move(extra);
    // The replaced move's InputExtra entry is not erased here; it stays in the map until
    // RememberRetrieved prunes old serials.
    if (message == WM_MOUSEMOVE && !target->posted.empty() &&
        target->posted.back().message == WM_MOUSEMOVE && target->posted.back().hwnd == hwnd) {
      // Windows keeps only the latest of a run of moves.
      target->posted.back() = m;
    } else {
      target->posted.push_back(m);
    }
  }
  // No wake is needed when the reader is the calling thread, because it is awake and will look at
  // its queue next.
  if (target->thread_id != GetCurrentThreadId())
    target->Wake();
}

// Wheel buttons only count on press, and their lParam holds screen coordinates; other buttons
// carry client coordinates. The extra for a wheel step has button set to 0.
void HandleButton(ThreadState* ts, const std::shared_ptr<WindowData>& data, const XButtonEvent& e,
                  bool press) {
  InputExtra extra;
  extra.x_state = e.state;
  extra.button = e.button;
  extra.button_down = press;
  WheelStep step;
  if (WheelStepFromButton(e.button, &step)) {
    if (!press)
      return;
    WORD keys = MouseKeyStateFromXState(e.state);
    UINT message = step.horizontal ? WM_MOUSEHWHEEL : WM_MOUSEWHEEL;
    extra.button = 0;
    PostInput(ts, data->hwnd, message,
              MAKEWPARAM(keys, static_cast<WORD>(static_cast<SHORT>(step.delta))),
              MAKELPARAM(static_cast<WORD>(e.x_root), static_cast<WORD>(e.y_root)), e.time,
              e.x_root, e.y_root, extra);
    return;
  }
  // A ButtonMessage of 0 is a button with no Windows message, and the event is dropped.
  UINT message = ButtonMessage(e.button, press);
  if (!message)
    return;
  // For CS_DBLCLKS classes only. A press becomes a double click when it is on the same window and
  // button, within the double-click time, and within half the double-click rectangle of the first
  // press. With SM_CXDOUBLECLK at 4, presses at x = 10 and 12 qualify but 10 and 13 do not.
  // Resetting last_click_window makes a third press start a new pair.
  if (press && data->cls && (data->cls->style & CS_DBLCLKS)) {
    const int half_w = GetSystemMetrics(SM_CXDOUBLECLK) / 2;
    const int half_h = GetSystemMetrics(SM_CYDOUBLECLK) / 2;
    if (ts->last_click_window == data->hwnd && ts->last_click_button == e.button &&
        e.time - ts->last_click_time <= GetDoubleClickTime() &&
        std::abs(e.x - ts->last_click_x) <= half_w && std::abs(e.y - ts->last_click_y) <= half_h) {
      message += 2;  // WM_xBUTTONDOWN + 2 is WM_xBUTTONDBLCLK.
      ts->last_click_window = nullptr;
    } else {
      ts->last_click_window = data->hwnd;
      ts->last_click_button = e.button;
      ts->last_click_time = e.time;
      ts->last_click_x = e.x;
      ts->last_click_y = e.y;
    }
  }
  // X reports the button and modifier state as it was before this event, so the button and its
  // direction are passed along for the key state to take this event into account.
  WORD keys = AdjustKeyStateForButton(MouseKeyStateFromXState(e.state), e.button, press);
  PostInput(ts, data->hwnd, message, keys,
            MAKELPARAM(static_cast<WORD>(e.x), static_cast<WORD>(e.y)), e.time, e.x_root,
            e.y_root, extra);
}

// Keys go to the window that has the focus, as on Windows, whatever window X
// sent them to: X sends a key to the window under the pointer when that lies
// inside the X focus window, which is not where the focus is here when the
// page under the pointer is disabled and its parent has the focus. Without a
// focus window of ours, the key belongs to X's focus window.
std::shared_ptr<WindowData> KeyTarget(ThreadState* ts,
                                      const std::shared_ptr<WindowData>& event_window,
                                      const XKeyEvent& e) {
  // When SendKeyToForeignFocus takes the key, target stays null and nothing is posted here.
  HWND focus = GetFocus();
  std::shared_ptr<WindowData> target;
  if (focus)
    target = WindowTable::FindLive(focus);
  else if (!SendKeyToForeignFocus(ts->display, e))
    target = event_window;
  // The key is also dropped when the target window is gone, its owner thread has ended, or the
  // window does not accept input.
  if (!target || !target->owner || !target->owner->alive || !AcceptsInput(target))
    return nullptr;
  return target;
}

// The text of a key without an input context: what libX11 makes of it in
// the process's character set (UTF-8 once the input method set it up,
// Latin-1 in the C locale), or the Unicode keysyms.
std::u16string PlainKeyText(XKeyEvent* e) {
  char buffer[32];
  KeySym produced = NoSymbol;
  // The compose status is null, so no compose state is kept between calls. The process's codeset
  // is checked at each call, so it follows whatever locale the input method set up.
  int n = XLookupString(e, buffer, sizeof(buffer), &produced, nullptr);
  std::u16string chars;
  if (n > 0 && strcmp(nl_langinfo(CODESET), "UTF-8") == 0) {
    chars = Utf8ToUtf16(std::string(buffer, static_cast<size_t>(n)));
  } else if (n > 0) {
    for (int i = 0; i < n; ++i)
      chars.push_back(static_cast<unsigned char>(buffer[i]));
  } else if ((produced & 0xFF000000) == 0x01000000) {
    std::wstring w(1, static_cast<wchar_t>(produced & 0x00FFFFFF));
    chars = WideToUtf16(w);
  }
  return chars;
}

void HandleKey(ThreadState* ts, const std::shared_ptr<WindowData>& event_window, XEvent* ev,
               bool press) {
  XKeyEvent* e = &ev->xkey;
  std::shared_ptr<WindowData> data = KeyTarget(ts, event_window, *e);
  if (!data)
    return;
  // The keysym at index 0 is the unshifted one, corrected for NumLock (Mod2) and Shift on the
  // keypad. Its virtual key decides every later step.
  KeySym keysym = KeypadKeysymForNumLock(XLookupKeysym(e, 0), (e->state & Mod2Mask) != 0,
                                         (e->state & ShiftMask) != 0);
  VirtualKey vk = VirtualKeyFromKeysym(keysym);
  // was_down is read before physical_down is updated below, so it gives lParam's previous-state
  // bit: it is set on auto-repeat presses.
  const bool was_down = vk.vk ? ts->physical_down[vk.vk] : false;
  const bool control_down = (e->state & ControlMask) != 0;
  const bool alt_down =
      (e->state & Mod1Mask) != 0 || (press && vk.vk == VK_MENU) || (!press && vk.vk == VK_MENU);
  const LPARAM lparam = KeyMessageLParam(ScanCodeFromVirtualKey(vk.vk), vk.extended,
                                         alt_down && !control_down, was_down, !press);

  // The focused window's input method sees the key first; a press it takes
  // reaches the window as VK_PROCESSKEY once it is known to be used.
  FilteredKey processed;
  processed.message = WM_KEYDOWN;
  processed.wparam = VK_PROCESSKEY;
  processed.lparam = lparam;
  std::u16string chars;
  // ImeProcessKey may put the composed text in chars. When it filters the key or commits text,
  // nothing more is posted from here.
  const ImeKey ime = ImeProcessKey(data, ev, processed, &chars);
  if (ime == ImeKey::kFiltered || ime == ImeKey::kCommitted)
    return;
  InputExtra extra;
  extra.x_state = e->state;
  extra.sided_vk = SidedVirtualKeyFromKeysym(keysym);
  // Characters go only with presses: the input method's when it took part, otherwise
  // XLookupString's.
  if (press)
    extra.chars = ime == ImeKey::kNone ? PlainKeyText(e) : chars;
  if (vk.vk == 0) {
    // A key Windows has no code for still types its characters.
    if (extra.chars.empty())
      return;
    vk.vk = VK_PACKET;
  }
  extra.vk = vk.vk;
  extra.key_down = press;
  extra.key_up = !press;
  // Recorded under the final virtual key, so a key without a code is tracked as VK_PACKET.
  ts->physical_down[vk.vk] = press;
  UINT message = KeyMessage(vk.vk, !press, (e->state & Mod1Mask) != 0 || (press && vk.vk == VK_MENU),
                            control_down);
  // Posted to the focus window's owner thread, which may not be the thread that read the event.
  PostInput(data->owner.get(), data->hwnd, message, vk.vk, lparam, e->time, e->x_root, e->y_root,
            extra);
}

// The most bytes one ChangeProperty request may carry on this server: a
// payload larger than that is stored in pieces.
size_t PropertyPieceBytes(Display* d) {
  // Request sizes are counted in 4-byte units. Without big requests the limit is 65535 units, or
  // 262140 bytes, which gives pieces of 258044 bytes.
  long units = XExtendedMaxRequestSize(d);
  if (units <= 0)
    units = XMaxRequestSize(d);
  const size_t bytes = static_cast<size_t>(units) * 4;
  // The request's own header (with the big-request length) comes first.
  return bytes > 8192 ? bytes - 4096 : 4096;
}

// Stores `bytes` as an 8-bit property, in as many requests as it takes;
// false when the server refused any of them (out of memory, window gone).
bool WritePropertyInPieces(Display* d,
                           ::Window window,
                           Atom property,
                           Atom type,
                           const std::string& bytes) {
  // The first piece replaces the property and the rest append to it. The do-while means an empty
  // payload still replaces the property with a zero-length value.
  const size_t piece = PropertyPieceBytes(d);
  return WithXErrorsTrapped(d, [&] {
    size_t offset = 0;
    int mode = PropModeReplace;
    do {
      const size_t n = std::min(piece, bytes.size() - offset);
      XChangeProperty(
          d, window, property, type, 8, mode,
          reinterpret_cast<const unsigned char*>(bytes.data() + offset),
          static_cast<int>(n));
      mode = PropModeAppend;
      offset += n;
    } while (offset < bytes.size());
  });
}

// Reads an 8-bit property whatever its size, a few megabytes a round trip.
bool ReadPropertyInPieces(Display* d,
                          ::Window window,
                          Atom property,
                          std::string* out) {
  // Offsets and lengths are in 4-byte units, so each call asks for 4 MiB: a 10 MiB property takes
  // three reads of 4, 4 and 2 MiB. Nothing is deleted while reading.
  out->clear();
  const long piece_units = 1 << 20;
  for (long offset = 0;; offset += piece_units) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    bool ok = false;
    WithXErrorsTrapped(d, [&] {
      ok = XGetWindowProperty(d, window, property, offset, piece_units, False,
                              AnyPropertyType, &type, &format, &items, &after,
                              &data) == Success;
    });
    // A missing property (type None) or one not in 8-bit format counts as a failure, and out keeps
    // whatever pieces were appended before it.
    const bool usable = ok && type != None && format == 8;
    if (usable && data)
      out->append(reinterpret_cast<char*>(data), items);
    if (data)
      XFree(data);
    if (!usable)
      return false;
    if (after == 0)
      return true;
    // A property that changes while it is read is not a payload.
    if (items != static_cast<unsigned long>(piece_units) * 4 ||
        offset > (1L << 30))
      return false;
  }
}

// Copies the text another process answered to a WM_GETTEXT into the
// sender's buffer of `capacity` characters, cut and terminated as
// GetWindowTextW does; the number of characters copied.
LRESULT TakeTextAnswer(Display* d,
                       ::Window window,
                       Atom property,
                       uint32_t serial,
                       WPARAM capacity,
                       LPWSTR buffer) {
  // With no buffer or no room, nothing is read from the property.
  if (!buffer || capacity == 0)
    return 0;
  std::string bytes;
  uint32_t answered_serial = 0;
  std::wstring text;
  // A failed read, a bad encoding or an answer to another serial all end up as an empty string, so
  // the sender gets "" and a result of 0.
  if (!ReadPropertyInPieces(d, window, property, &bytes) ||
      !DecodeTextAnswer(bytes.data(), bytes.size(), &answered_serial, &text) ||
      answered_serial != serial)
    text.clear();
  // Cuts at capacity - 1 to leave room for the NUL: capacity 5 and "hello world" give "hell" and a
  // result of 4.
  const size_t n = std::min<size_t>(text.size(), capacity - 1);
  std::copy(text.begin(), text.begin() + n, buffer);
  buffer[n] = 0;
  return static_cast<LRESULT>(n);
}

// A debug line of the layer's cross-process messages.
void CrossProcessLine(const char* format,
                      UINT message,
                      ::Window window,
                      const char* why) {
  // snprintf cuts longer lines at 255 characters, which keeps a long reason from overrunning the
  // stack buffer.
  char line[256];
  snprintf(line, sizeof(line), format, message,
           static_cast<unsigned long>(window), why);
  WriteDebugOutput(line);
}

// Each format takes the message, then the X window, then the reason, in the order CrossProcessLine
// passes them.
constexpr char kRefusedLine[] =
    "x11: refused message 0x%04X from another process to window 0x%lx: %s\n";
constexpr char kNotSentLine[] =
    "x11: message 0x%04X not sent to window 0x%lx of another process: %s\n";
constexpr char kNotPostedLine[] =
    "x11: message 0x%04X not posted to window 0x%lx of another process: %s\n";

// Runs an incoming cross-process SendMessageW: reads the request the sender
// left on its reply window, calls the window procedure with data of this
// process only, and answers. The sender may be any X client: nothing it
// wrote is trusted, and no parameter that would point into its memory
// reaches a window procedure.
void HandleXSend(ThreadState* ts, HWND hwnd, const XClientMessageEvent& e) {
  // The five longs follow the layout SendMessageToOtherProcess writes: message, reply window,
  // serial, request property, answer property.
  Display* d = ts->display;
  const UINT message = static_cast<UINT>(e.data.l[0]);
  const ::Window reply_window = static_cast<::Window>(e.data.l[1]);
  const uint32_t serial = static_cast<uint32_t>(e.data.l[2]);
  const Atom property = static_cast<Atom>(e.data.l[3]);
  const Atom answer_property = static_cast<Atom>(e.data.l[4]);

  std::string payload;
  CrossProcessRequest request;
  // The request must also name the same message as the event, or it counts as unreadable.
  const bool well_formed =
      ReadPropertyInPieces(d, reply_window, property, &payload) &&
      DecodeRequest(payload.data(), payload.size(), &request) &&
      request.message == message;
  // The raw payload can be large, so it is freed before any window procedure runs.
  payload.clear();
  payload.shrink_to_fit();

  LRESULT result = 0;
  bool refused = false;
  // When the window is missing, destroyed or another thread's, nothing runs and the reply carries
  // 0 and not refused; the sender still gets a reply and does not wait out its timeout.
  auto data = WindowTable::Find(hwnd);
  if (data && data->state != WindowState::kDestroyed &&
      data->thread_id == ts->thread_id) {
    const CrossProcessKind kind =
        CrossProcessKindOf(message, static_cast<WPARAM>(request.wparam),
                           static_cast<LPARAM>(request.lparam));
    const WPARAM wparam = static_cast<WPARAM>(request.wparam);
    // Counted so InSendMessage reports TRUE inside the window procedure.
    ++ts->in_send_message;
    if (!well_formed) {
      refused = true;
      CrossProcessLine(kRefusedLine, message, e.window,
                       "its request cannot be read");
    } else if (kind == CrossProcessKind::kPointers) {
      refused = true;
      CrossProcessLine(kRefusedLine, message, e.window,
                       "its parameters are pointers of that process");
    } else if (kind == CrossProcessKind::kCopyData) {
      // lpData points into request.data, which lives until this function returns, so the pointer
      // is valid for the whole call. cbData is capped at 32 bits.
      COPYDATASTRUCT cds{};
      cds.dwData = static_cast<ULONG_PTR>(request.copy_data_code);
      cds.cbData = static_cast<DWORD>(
          std::min<size_t>(request.data.size(), 0xFFFFFFFFu));
      cds.lpData = cds.cbData ? &request.data[0] : nullptr;
      result = CallWindowDirect(data, message, wparam,
                                reinterpret_cast<LPARAM>(&cds));
    } else if (kind == CrossProcessKind::kTextIn) {
      const std::wstring text = DecodeText(request.data);
      result = CallWindowDirect(
          data, message, wparam,
          request.lparam ? reinterpret_cast<LPARAM>(text.c_str()) : 0);
    } else if (kind == CrossProcessKind::kTextOut) {
      // Our own buffer, as large as the sender's (within reason); one more
      // character always stays NUL.
      const size_t capacity =
          std::min<uint64_t>(request.wparam, kMaxTextOutChars);
      std::vector<wchar_t> buffer(capacity + 1, 0);
      result = CallWindowDirect(data, message, static_cast<WPARAM>(capacity),
                                reinterpret_cast<LPARAM>(buffer.data()));
      // The answer is written to the sender's reply window before the reply event is sent, so it
      // is in place when the sender reads it.
      if (answer_property) {
        const std::wstring text(buffer.data());
        WritePropertyInPieces(d, reply_window, answer_property,
                              InternAtom(d, "_QUILLON_PAYLOAD"),
                              EncodeTextAnswer(serial, text));
      }
    } else {
      result = CallWindowDirect(data, message, wparam,
                                static_cast<LPARAM>(request.lparam));
    }
    --ts->in_send_message;
  }

  // A reply is sent on every path. The result is split into two 32-bit halves, because format-32
  // data carries 32 bits per item on the wire.
  XEvent reply{};
  reply.xclient.type = ClientMessage;
  reply.xclient.window = reply_window;
  reply.xclient.message_type = InternAtom(d, "_QUILLON_REPLY");
  reply.xclient.format = 32;
  reply.xclient.data.l[0] = serial;
  reply.xclient.data.l[1] = static_cast<long>(static_cast<uint64_t>(result) & 0xFFFFFFFFu);
  reply.xclient.data.l[2] = static_cast<long>(static_cast<uint64_t>(result) >> 32);
  reply.xclient.data.l[3] = refused ? 1 : 0;
  WithXErrorsTrapped(d, [&] { XSendEvent(d, reply_window, False, NoEventMask, &reply); });
}

// Runs later on this thread, from ProcessSentMessages, instead of inside DrainXEvents. No sender
// is set, so no one is woken, and the caller is this thread, which is already awake.
void QueueTask(ThreadState* ts, std::function<void()> fn) {
  auto sm = std::make_shared<SentMessage>();
  sm->task = std::move(fn);
  std::lock_guard<std::mutex> lock(ts->mutex);
  ts->sent.push_back(sm);
}

void HandleXEvent(ThreadState* ts, XEvent* ev) {
  Display* d = ts->display;
  if (ev->type == ClientMessage) {
    const XClientMessageEvent& e = ev->xclient;
    // Window handles here are X window ids cast to HWND.
    HWND hwnd = reinterpret_cast<HWND>(static_cast<LONG_PTR>(e.window));
    if (e.message_type == InternAtom(d, "_QUILLON_REPLY")) {
      // An unknown serial, such as a reply that arrives after its sender timed out and erased it,
      // is ignored.
      auto it = ts->x_sends.find(static_cast<uint32_t>(e.data.l[0]));
      if (it != ts->x_sends.end()) {
        uint64_t lo = static_cast<uint32_t>(e.data.l[1]);
        uint64_t hi = static_cast<uint32_t>(e.data.l[2]);
        it->second->result = static_cast<LRESULT>(lo | (hi << 32));
        it->second->refused = e.data.l[3] != 0;
        it->second->done = true;
      }
      return;
    }
    if (e.message_type == InternAtom(d, "_QUILLON_SEND")) {
      XClientMessageEvent copy = e;
      QueueTask(ts, [ts, hwnd, copy] { HandleXSend(ts, hwnd, copy); });
      return;
    }
    // Each parameter is rebuilt from two 32-bit halves: l[1] = 0x89ABCDEF with l[2] = 0x1 gives
    // 0x189ABCDEF.
    if (e.message_type == InternAtom(d, "_QUILLON_POST")) {
      if (!WindowTable::FindLive(hwnd))
        return;
      MSG m{};
      m.hwnd = hwnd;
      m.message = static_cast<UINT>(e.data.l[0]);
      m.wParam = static_cast<WPARAM>(static_cast<uint32_t>(e.data.l[1]) |
                                     (static_cast<uint64_t>(static_cast<uint32_t>(e.data.l[2])) << 32));
      m.lParam = static_cast<LPARAM>(static_cast<uint32_t>(e.data.l[3]) |
                                     (static_cast<uint64_t>(static_cast<uint32_t>(e.data.l[4])) << 32));
      if (!CanPostToOtherProcess(m.message, m.wParam, m.lParam)) {
        // Its parameters would point into the poster's memory.
        CrossProcessLine(kRefusedLine, m.message, e.window,
                         "a posted message cannot carry its data");
        return;
      }
      m.time = static_cast<DWORD>(NowMs());
      std::lock_guard<std::mutex> lock(ts->mutex);
      ts->posted.push_back(m);
      return;
    }
    // The window manager's close request reaches the window as a posted WM_CLOSE.
    if (e.message_type == InternAtom(d, "WM_PROTOCOLS") &&
        static_cast<Atom>(e.data.l[0]) == InternAtom(d, "WM_DELETE_WINDOW")) {
      if (!WindowTable::FindLive(hwnd))
        return;
      MSG m{};
      m.hwnd = hwnd;
      m.message = WM_CLOSE;
      m.time = static_cast<DWORD>(NowMs());
      std::lock_guard<std::mutex> lock(ts->mutex);
      ts->posted.push_back(m);
    }
    return;
  }

  HWND hwnd = reinterpret_cast<HWND>(static_cast<LONG_PTR>(ev->xany.window));
  auto data = WindowTable::Find(hwnd);
  // There is no table entry for another program's window, so this test comes before the lookup
  // below.
  if (!data && ev->type == FocusOut) {
    // Another program's window that holds our focused window lost the X
    // focus (we listen to it while it has the focus).
    QueueTask(ts, [] { ReviewXFocus(); });
    return;
  }
  // Events for windows that are unknown, message-only or another thread's are dropped.
  if (!data || data->message_only || data->thread_id != ts->thread_id)
    return;

  switch (ev->type) {
    case Expose: {
      if (data->state != WindowState::kAlive)
        return;
      RECT r{ev->xexpose.x, ev->xexpose.y, ev->xexpose.x + ev->xexpose.width,
             ev->xexpose.y + ev->xexpose.height};
      InvalidateWindow(data, &r, true);
      return;
    }
    // Only the window's own destruction counts, not the destruction of other windows reported to
    // it. The destruction sequence runs later as a queued task.
    case DestroyNotify: {
      if (ev->xdestroywindow.window != data->xid)
        return;
      if (data->state == WindowState::kCreating || data->state == WindowState::kAlive) {
        // The X window went with its X parent (another process's window):
        // run the Windows destruction sequence for what is left here.
        QueueTask(ts, [hwnd] { DestroyWindowInternal(hwnd, true); });
      }
      return;
    }
    // Only the size is taken from X. For example, a table size of 100x50 with an X size of 120x50
    // updates right and sends WM_SIZE with 120 and 50, while a table size of 0x50 with an X size
    // of 1x1 changes nothing.
    case ConfigureNotify: {
      const XConfigureEvent& e = ev->xconfigure;
      if (e.window != data->xid)
        return;
      bool resized = false;
      int width = 0, height = 0;
      {
        std::lock_guard<std::recursive_mutex> lock(WindowTable::mutex());
        width = data->rect.right - data->rect.left;
        height = data->rect.bottom - data->rect.top;
        // Our own size changes are already in the table; an X size of 1x1
        // stands for an empty window, which X cannot have.
        bool empty_stand_in = (width == 0 || height == 0) && e.width == 1 && e.height == 1;
        if (!empty_stand_in && (e.width != width || e.height != height)) {
          data->rect.right = data->rect.left + e.width;
          data->rect.bottom = data->rect.top + e.height;
          width = e.width;
          height = e.height;
          resized = true;
        }
      }
      if (resized) {
        QueueTask(ts, [hwnd, width, height] {
          SendMessageW(hwnd, WM_SIZE, SIZE_RESTORED,
                       MAKELPARAM(static_cast<WORD>(width), static_cast<WORD>(height)));
        });
      }
      return;
    }
    case FocusIn:
    case FocusOut: {
      const XFocusChangeEvent& e = ev->xfocus;
      // Only normal and grabbed focus changes count, with ancestor, inferior or nonlinear detail;
      // pointer and virtual crossings are ignored.
      if (e.mode != NotifyNormal && e.mode != NotifyWhileGrabbed)
        return;
      if (e.detail != NotifyAncestor && e.detail != NotifyInferior && e.detail != NotifyNonlinear)
        return;
      if (ev->type == FocusIn)
        QueueTask(ts, [hwnd] { OnXFocusIn(hwnd); });
      else
        QueueTask(ts, [hwnd] { OnXFocusOut(hwnd); });
      return;
    }
    default:
      break;
  }

  // Input below this point is used only for live windows.
  if (data->state != WindowState::kAlive)
    return;
  switch (ev->type) {
    case ButtonPress:
    case ButtonRelease:
      // The window is recorded as under the mouse even when it does not accept input.
      ts->last_mouse_window = hwnd;
      if (AcceptsInput(data))
        HandleButton(ts, data, ev->xbutton, ev->type == ButtonPress);
      return;
    case MotionNotify: {
      ts->last_mouse_window = hwnd;
      if (!AcceptsInput(data))
        return;
      const XMotionEvent& e = ev->xmotion;
      InputExtra extra;
      extra.x_state = e.state;
      PostInput(ts, hwnd, WM_MOUSEMOVE, MouseKeyStateFromXState(e.state),
                MAKELPARAM(static_cast<WORD>(e.x), static_cast<WORD>(e.y)), e.time, e.x_root,
                e.y_root, extra);
      return;
    }
    case EnterNotify:
      ts->last_mouse_window = hwnd;
      return;
    case LeaveNotify: {
      const XCrossingEvent& e = ev->xcrossing;
      // Crossings caused by grabs are ignored. leave_tracked is cleared as the message is queued,
      // so each tracking request yields at most one WM_MOUSELEAVE.
      if (e.mode != NotifyNormal)
        return;
      bool tracked = false;
      {
        std::lock_guard<std::recursive_mutex> lock(WindowTable::mutex());
        tracked = data->leave_tracked;
        data->leave_tracked = false;
      }
      if (tracked) {
        InputExtra extra;
        extra.x_state = e.state;
        PostInput(ts, hwnd, WM_MOUSELEAVE, 0, 0, e.time, e.x_root, e.y_root, extra);
      }
      return;
    }
    case KeyPress:
    case KeyRelease:
      HandleKey(ts, data, ev, ev->type == KeyPress);
      return;
    default:
      return;
  }
}

// Waits for a sent message to be answered while serving the messages sent
// to this thread, so that two threads (or processes) that send to each
// other do not deadlock. `still_there` is asked every 100 ms.
bool WaitForReply(ThreadState* ts, SentMessage* sm, UINT timeout_ms,
                  const std::function<bool()>& still_there) {
  // A timeout of 0 means no deadline. done is checked after every step that may have run handlers,
  // so a reply is noticed as soon as it arrives.
  const uint64_t deadline = timeout_ms ? NowMs() + timeout_ms : 0;
  uint64_t next_check = NowMs() + 100;
  for (;;) {
    if (sm->done)
      return true;
    ProcessSentMessages(ts);
    DrainXEvents(ts);
    if (sm->done)
      return true;
    ProcessSentMessages(ts);
    if (sm->done)
      return true;
    const uint64_t now = NowMs();
    if (deadline && now >= deadline)
      return false;
    if (now >= next_check) {
      if (!still_there())
        return false;
      next_check = now + 100;
    }
    Display* d = ts->display;
    if (d) {
      XFlush(d);
      if (XEventsQueued(d, QueuedAlready) > 0)
        continue;
    }
    pollfd fds[2];
    int n = 0;
    fds[n++] = {ts->wake_fd, POLLIN, 0};
    if (d)
      fds[n++] = {ConnectionNumber(d), POLLIN, 0};
    // Sleeps until the next liveness check or the deadline, whichever comes first: with a deadline
    // 30 ms away and a check 80 ms away it sleeps 30 ms.
    int wait = static_cast<int>(next_check > now ? next_check - now : 0);
    if (deadline && deadline - now < static_cast<uint64_t>(wait))
      wait = static_cast<int>(deadline - now);
    poll(fds, n, wait);
    uint64_t value;
    while (read(ts->wake_fd, &value, sizeof(value)) > 0) {
    }
  }
}

LRESULT SendToOtherThread(ThreadState* self, const std::shared_ptr<WindowData>& data, UINT msg,
                          WPARAM wparam, LPARAM lparam, UINT timeout_ms, bool* ok) {
  // The shared_ptr keeps the target's state alive while this thread waits, even if that thread
  // ends meanwhile.
  std::shared_ptr<ThreadState> target = data->owner;
  auto sm = std::make_shared<SentMessage>();
  sm->hwnd = data->hwnd;
  sm->message = msg;
  sm->wparam = wparam;
  sm->lparam = lparam;
  // Storing the sender lets the target wake this thread when it marks the message done.
  sm->sender = self->shared_from_this();
  {
    std::lock_guard<std::mutex> lock(target->mutex);
    // Tested under the target's mutex, the same one EndThread holds while clearing alive and
    // taking the queue, so the message is either refused here or answered by EndThread.
    if (!target->alive) {
      *ok = false;
      return 0;
    }
    target->sent.push_back(sm);
  }
  target->Wake();
  *ok = WaitForReply(self, sm.get(), timeout_ms, [&] { return target->alive.load(); });
  return *ok ? sm->result : 0;
}

// The window is created once per thread. It is a 1x1 input-only window off screen that holds
// request and answer properties and receives replies. XFlush makes sure it exists on the server
// before its id is sent to another process.
void EnsureIpcWindow(ThreadState* ts) {
  if (ts->ipc_window)
    return;
  Display* d = ts->display;
  XSetWindowAttributes attrs{};
  ts->ipc_window = XCreateWindow(d, DefaultRootWindow(d), -10, -10, 1, 1, 0, 0, InputOnly,
                                 CopyFromParent, 0, &attrs);
  XFlush(d);
}

}  // namespace

ThreadState::ThreadState() {
  thread_id = GetCurrentThreadId();
  // Non-blocking, so the drain loops end when the counter is empty; close-on-exec, so child
  // processes do not inherit it.
  wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

ThreadState::~ThreadState() {
  // wake_fd is -1 when eventfd failed.
  if (wake_fd >= 0)
    close(wake_fd);
}

// Adds 1 to the eventfd counter, which makes wake_fd readable for any poll in WaitForWork or
// WaitForReply; the write's result is discarded.
void ThreadState::Wake() {
  uint64_t one = 1;
  ssize_t ignored = write(wake_fd, &one, sizeof(one));
  (void)ignored;
}

// The first call on a thread creates its state, registers the holder with the key so EndThread
// runs when the thread ends, and adds the thread to the registry.
std::shared_ptr<ThreadState> CurrentThread() {
  if (t_state)
    return *t_state;
  CreateThreadKeyOnce();
  auto* holder = new std::shared_ptr<ThreadState>(std::make_shared<ThreadState>());
  t_state = holder;
  pthread_setspecific(g_thread_key, holder);
  std::lock_guard<std::mutex> lock(ThreadsMutex());
  Threads()[(*holder)->thread_id] = *holder;
  return *holder;
}

// Gives null for an unknown id or for a thread whose state no longer exists.
std::shared_ptr<ThreadState> ThreadById(DWORD thread_id) {
  std::lock_guard<std::mutex> lock(ThreadsMutex());
  auto it = Threads().find(thread_id);
  return it == Threads().end() ? nullptr : it->second.lock();
}

void DrainXEvents(ThreadState* ts) {
  Display* d = ts->display;
  if (!d)
    return;
  // XPending flushes and reads from the socket, so the loop takes every event available now and
  // not only the ones already queued.
  while (XPending(d) > 0) {
    XEvent ev;
    XNextEvent(d, &ev);
    // Keys go through the input context of the window with the focus (in
    // HandleKey); everything else the input method asks for is its own.
    if (ev.type != KeyPress && ev.type != KeyRelease && ImeFilterEvent(&ev))
      continue;
    HandleXEvent(ts, &ev);
  }
}

// Takes one entry at a time and runs it with the lock released, so a handler may send or queue
// more to this thread. Entries added that way are run in this same call.
void ProcessSentMessages(ThreadState* ts) {
  for (;;) {
    std::shared_ptr<SentMessage> sm;
    {
      std::lock_guard<std::mutex> lock(ts->mutex);
      if (ts->sent.empty())
        return;
      sm = ts->sent.front();
      ts->sent.pop_front();
    }
    if (sm->task) {
      sm->task();
    } else {
      // A message for a missing or destroyed window is still marked done, with its result left at
      // 0.
      auto data = WindowTable::Find(sm->hwnd);
      if (data && data->state != WindowState::kDestroyed) {
        ++ts->in_send_message;
        sm->result = CallWindowDirect(data, sm->message, sm->wparam, sm->lparam);
        --ts->in_send_message;
      }
    }
    // done is set only after result is stored, so a sender that sees done reads the final result.
    sm->done = true;
    if (sm->sender)
      sm->sender->Wake();
  }
}

// On the owner's own thread the function runs at once. Otherwise it is queued without waiting for
// it, and dropped when the owner is null or has ended.
void RunOnOwnerThread(const std::shared_ptr<ThreadState>& owner, std::function<void()> fn) {
  if (!owner)
    return;
  if (owner->thread_id == GetCurrentThreadId()) {
    fn();
    return;
  }
  auto sm = std::make_shared<SentMessage>();
  sm->task = std::move(fn);
  {
    std::lock_guard<std::mutex> lock(owner->mutex);
    if (!owner->alive)
      return;
    owner->sent.push_back(sm);
  }
  owner->Wake();
}

LRESULT CallWindowDirect(const std::shared_ptr<WindowData>& data, UINT msg, WPARAM wparam,
                         LPARAM lparam) {
  // The procedure is read under the table lock and called after the lock is released. A window
  // without a procedure gets DefWindowProcW.
  WNDPROC proc;
  {
    std::lock_guard<std::recursive_mutex> lock(WindowTable::mutex());
    proc = data->proc;
  }
  if (!proc)
    return DefWindowProcW(data->hwnd, msg, wparam, lparam);
  return proc(data->hwnd, msg, wparam, lparam);
}

bool SendMessageToOtherProcess(ThreadState* ts,
                               HWND hwnd,
                               UINT msg,
                               WPARAM wparam,
                               LPARAM lparam,
                               UINT timeout_ms,
                               LRESULT* result,
                               DWORD* error) {
  *result = 0;
  *error = ERROR_INVALID_WINDOW_HANDLE;
  // Only X windows of another process that uses this layer are handled; anything else fails with
  // the default ERROR_INVALID_WINDOW_HANDLE.
  Display* d = ThreadDisplay();
  ::Window xid = XWindowOf(hwnd);
  if (!d || !xid || !IsForeignLayerWindow(d, xid))
    return false;

  CrossProcessRequest request;
  request.message = msg;
  request.wparam = wparam;
  const CrossProcessKind kind = CrossProcessKindOf(msg, wparam, lparam);
  // How each kind crosses: values go as they are, WM_COPYDATA sends its code and bytes, text-in
  // sends the text plus a flag for a null lParam, and text-out sends only wParam, the sender's
  // capacity.
  switch (kind) {
    case CrossProcessKind::kPointers:
      CrossProcessLine(kNotSentLine, msg, xid, "its parameters are pointers");
      *error = ERROR_INVALID_PARAMETER;
      return false;
    case CrossProcessKind::kValues:
      request.lparam = static_cast<uint64_t>(lparam);
      break;
    case CrossProcessKind::kCopyData:
      if (lparam) {
        const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
        request.copy_data_code = cds->dwData;
        if (cds->lpData && cds->cbData)
          request.data.assign(static_cast<const char*>(cds->lpData),
                              cds->cbData);
      }
      break;
    case CrossProcessKind::kTextIn:
      request.lparam = lparam ? 1 : 0;
      request.data = EncodeText(reinterpret_cast<LPCWSTR>(lparam));
      break;
    case CrossProcessKind::kTextOut:
      break;
  }
  EnsureIpcWindow(ts);

  // Each nesting depth has its own property names. When a send made while waiting on another send
  // leaves this thread, it uses "_QUILLON_SEND_1" while the outer one keeps "_QUILLON_SEND_0";
  // clean_up gives the depth back.
  const int slot = ts->x_send_depth++;
  const std::string slot_name = std::to_string(slot);
  Atom property = InternAtom(d, ("_QUILLON_SEND_" + slot_name).c_str());
  Atom answer_property =
      kind == CrossProcessKind::kTextOut
          ? InternAtom(d, ("_QUILLON_ANSWER_" + slot_name).c_str())
          : None;
  auto clean_up = [&] {
    XDeleteProperty(d, ts->ipc_window, property);
    if (answer_property)
      XDeleteProperty(d, ts->ipc_window, answer_property);
    XFlush(d);
    --ts->x_send_depth;
  };
  // The encoded payload can be large, so request.data and the payload are freed once written.
  std::string payload = EncodeRequest(request);
  request.data.clear();
  request.data.shrink_to_fit();
  if (!WritePropertyInPieces(d, ts->ipc_window, property,
                             InternAtom(d, "_QUILLON_PAYLOAD"), payload)) {
    char why[96];
    snprintf(why, sizeof(why), "the X server did not take its %zu bytes",
             payload.size());
    CrossProcessLine(kNotSentLine, msg, xid, why);
    clean_up();
    *error = ERROR_NOT_ENOUGH_MEMORY;
    return false;
  }
  payload.clear();
  payload.shrink_to_fit();

  // The serial is registered before the event goes out, so a quick reply finds its entry in
  // x_sends.
  const uint32_t serial = ts->next_x_serial++;
  auto sm = std::make_shared<SentMessage>();
  ts->x_sends[serial] = sm;

  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = xid;
  ev.xclient.message_type = InternAtom(d, "_QUILLON_SEND");
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = msg;
  ev.xclient.data.l[1] = static_cast<long>(ts->ipc_window);
  ev.xclient.data.l[2] = serial;
  ev.xclient.data.l[3] = static_cast<long>(property);
  ev.xclient.data.l[4] = static_cast<long>(answer_property);
  const uint64_t start = NowMs();
  bool ok = WithXErrorsTrapped(
      d, [&] { XSendEvent(d, xid, False, NoEventMask, &ev); });
  if (ok) {
    // The other process is checked for by asking for its window's attributes, with X errors
    // trapped so a vanished window reads as gone.
    ok = WaitForReply(ts, sm.get(), timeout_ms, [&] {
      XWindowAttributes attrs;
      bool exists = false;
      WithXErrorsTrapped(d, [&] { exists = XGetWindowAttributes(d, xid, &attrs) != 0; });
      return exists;
    });
    // ERROR_TIMEOUT is set only when the full timeout has passed; a vanished window keeps
    // ERROR_INVALID_WINDOW_HANDLE.
    if (!ok && timeout_ms && NowMs() - start >= timeout_ms)
      *error = ERROR_TIMEOUT;
  }
  // Erased before the result is used, so a reply arriving later is ignored.
  ts->x_sends.erase(serial);
  if (ok && sm->refused) {
    ok = false;
    *error = ERROR_ACCESS_DENIED;
  }
  if (ok) {
    *result = sm->result;
    // For text-out, the caller's result is the number of characters copied into its buffer, not
    // the remote procedure's return value.
    if (kind == CrossProcessKind::kTextOut)
      *result = TakeTextAnswer(d, ts->ipc_window, answer_property, serial,
                               wparam, reinterpret_cast<LPWSTR>(lparam));
  }
  // Runs on every path after the properties were named, so none of them is left on the IPC window.
  clean_up();
  return ok;
}

// TRUE means the event reached the server without an X error; the other process's acceptance is
// not reported back.
bool PostMessageToOtherProcess(HWND hwnd,
                               UINT msg,
                               WPARAM wparam,
                               LPARAM lparam,
                               DWORD* error) {
  *error = ERROR_INVALID_WINDOW_HANDLE;
  Display* d = ThreadDisplay();
  ::Window xid = XWindowOf(hwnd);
  if (!d || !xid || !IsForeignLayerWindow(d, xid))
    return false;
  if (!CanPostToOtherProcess(msg, wparam, lparam)) {
    // As on Windows: data behind a pointer only crosses with a send.
    CrossProcessLine(kNotPostedLine, msg, xid,
                     "a posted message cannot carry its data");
    *error = ERROR_MESSAGE_SYNC_ONLY;
    return false;
  }
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = xid;
  ev.xclient.message_type = InternAtom(d, "_QUILLON_POST");
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = msg;
  ev.xclient.data.l[1] = static_cast<long>(static_cast<uint64_t>(wparam) & 0xFFFFFFFFu);
  ev.xclient.data.l[2] = static_cast<long>(static_cast<uint64_t>(wparam) >> 32);
  ev.xclient.data.l[3] = static_cast<long>(static_cast<uint64_t>(lparam) & 0xFFFFFFFFu);
  ev.xclient.data.l[4] = static_cast<long>(static_cast<uint64_t>(lparam) >> 32);
  return WithXErrorsTrapped(d, [&] { XSendEvent(d, xid, False, NoEventMask, &ev); });
}

// A null rect means the whole client area. A new rect is joined to the pending box as a bounding
// box: {0,0,10,10} plus {5,5,20,20} gives {0,0,20,20}. The erase request stays set until
// BeginPaint or ValidateRect clears it.
void InvalidateWindow(const std::shared_ptr<WindowData>& data, const RECT* rect, bool erase) {
  std::shared_ptr<ThreadState> owner;
  {
    std::lock_guard<std::recursive_mutex> lock(WindowTable::mutex());
    RECT client{0, 0, data->rect.right - data->rect.left, data->rect.bottom - data->rect.top};
    RECT r = rect ? *rect : client;
    if (data->needs_paint) {
      UnionRect(&data->update, &data->update, &r);
    } else {
      data->update = r;
    }
    data->needs_paint = true;
    data->needs_erase = data->needs_erase || erase;
    owner = data->owner;
  }
  // The owner is woken so a thread sleeping in GetMessageW looks again and finds the WM_PAINT.
  if (owner)
    owner->Wake();
}

}  // namespace win32

using namespace win32;

BOOL WINAPI GetMessageW(LPMSG msg, HWND hwnd, UINT filter_min, UINT filter_max) {
  // Returns -1 without a MSG to fill, and FALSE only for WM_QUIT.
  if (!msg)
    return -1;
  ThreadState* ts = CurrentThread().get();
  ThreadDisplay();
  for (;;) {
    if (TakeMessage(ts, msg, hwnd, filter_min, filter_max, true))
      return msg->message == WM_QUIT ? FALSE : TRUE;
    // Waits with no limit; a pending timer still bounds the sleep through NextTimerDue.
    WaitForWork(ts, -1);
  }
}

// Never waits. Only the PM_REMOVE bit of remove is looked at.
BOOL WINAPI PeekMessageW(LPMSG msg, HWND hwnd, UINT filter_min, UINT filter_max, UINT remove) {
  if (!msg)
    return FALSE;
  ThreadState* ts = CurrentThread().get();
  return TakeMessage(ts, msg, hwnd, filter_min, filter_max, (remove & PM_REMOVE) != 0) ? TRUE
                                                                                        : FALSE;
}

BOOL WINAPI WaitMessage() {
  ThreadState* ts = CurrentThread().get();
  ProcessSentMessages(ts);
  DrainXEvents(ts);
  {
    std::lock_guard<std::mutex> lock(ts->mutex);
    // Returns at once when a posted message or WM_QUIT is pending; otherwise it sleeps once, until
    // a wake, an X event or the next timer.
    if (!ts->posted.empty() || ts->quit)
      return TRUE;
  }
  WaitForWork(ts, -1);
  return TRUE;
}

// wait_all and wake_mask are not looked at. After the wait it reports WAIT_OBJECT_0 only for
// posted, quit or sent work.
DWORD WINAPI MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all,
                                       DWORD timeout_ms, DWORD wake_mask) {
  // Only the message-queue form (no handles) is needed by the program.
  if (count != 0)
    return WAIT_FAILED;
  ThreadState* ts = CurrentThread().get();
  ProcessSentMessages(ts);
  DrainXEvents(ts);
  {
    std::lock_guard<std::mutex> lock(ts->mutex);
    if (!ts->posted.empty() || ts->quit)
      return WAIT_OBJECT_0;
  }
  WaitForWork(ts, timeout_ms == INFINITE ? -1 : static_cast<int>(timeout_ms));
  DrainXEvents(ts);
  std::lock_guard<std::mutex> lock(ts->mutex);
  return (!ts->posted.empty() || ts->quit || !ts->sent.empty()) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

BOOL WINAPI TranslateMessage(const MSG* msg) {
  // Only key-down messages with an input serial are translated; WM_CHAR or WM_SYSCHAR follows the
  // key message's kind.
  if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN) || !msg->lPrivate)
    return FALSE;
  ThreadState* ts = CurrentThread().get();
  const UINT char_message = msg->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR;
  std::lock_guard<std::mutex> lock(ts->mutex);
  auto it = ts->input_extra.find(msg->lPrivate);
  if (it == ts->input_extra.end() || it->second.chars.empty())
    return FALSE;
  const std::u16string& chars = it->second.chars;
  // Pushing the characters in reverse to the front puts them ahead of everything else in their
  // typed order: "ab" pushes b, then a, so a comes out next, then b. The InputExtra entry is left
  // in place.
  for (auto c = chars.rbegin(); c != chars.rend(); ++c) {
    MSG m = *msg;
    m.message = char_message;
    m.wParam = *c;
    m.lPrivate = 0;
    ts->posted.push_front(m);
  }
  return TRUE;
}

LRESULT WINAPI DispatchMessageW(const MSG* msg) {
  if (!msg)
    return 0;
  // A timer with a TIMERPROC calls that procedure, with GetTickCount as the time, and skips the
  // window procedure.
  if (msg->message == WM_TIMER && msg->lParam) {
    auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
    proc(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
    return 0;
  }
  if (!msg->hwnd)
    return 0;
  // Only windows of the calling thread are dispatched to; anything else returns 0.
  auto data = WindowTable::Find(msg->hwnd);
  if (!data || data->state == WindowState::kDestroyed ||
      data->thread_id != GetCurrentThreadId())
    return 0;
  return CallWindowDirect(data, msg->message, msg->wParam, msg->lParam);
}

// A null hwnd becomes a thread message. A live window of this process is posted to its owner's
// queue. A known window that is not live, or a message-only handle, fails. Anything else is tried
// as another process's window.
BOOL WINAPI PostMessageW(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (!hwnd)
    return PostThreadMessageW(GetCurrentThreadId(), msg, wparam, lparam);
  auto data = WindowTable::FindLive(hwnd);
  if (data) {
    MSG m{};
    m.hwnd = hwnd;
    m.message = msg;
    m.wParam = wparam;
    m.lParam = lparam;
    m.time = static_cast<DWORD>(NowMs());
    PostToThread(data->owner.get(), m);
    return TRUE;
  }
  if (WindowTable::Find(hwnd) || IsMessageOnlyHandle(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  DWORD error = 0;
  if (PostMessageToOtherProcess(hwnd, msg, wparam, lparam, &error))
    return TRUE;
  SetLastError(error);
  return FALSE;
}

// For the calling thread, its state is created if needed; another thread must be registered and
// still alive.
BOOL WINAPI PostThreadMessageW(DWORD thread_id, UINT msg, WPARAM wparam, LPARAM lparam) {
  std::shared_ptr<ThreadState> ts = thread_id == GetCurrentThreadId() ? CurrentThread()
                                                                     : ThreadById(thread_id);
  if (!ts || !ts->alive) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  MSG m{};
  m.message = msg;
  m.wParam = wparam;
  m.lParam = lparam;
  m.time = static_cast<DWORD>(NowMs());
  PostToThread(ts.get(), m);
  return TRUE;
}

// flags are not looked at. A window of the calling thread is called directly with no timeout,
// another thread's goes through SendToOtherThread, and an X window of another process goes through
// SendMessageToOtherProcess with its own error code.
LRESULT WINAPI SendMessageTimeoutW(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT flags,
                                   UINT timeout_ms, PDWORD_PTR result) {
  ThreadState* ts = CurrentThread().get();
  LRESULT value = 0;
  bool ok = false;
  auto data = WindowTable::Find(hwnd);
  if (data) {
    if (data->state == WindowState::kDestroyed) {
      ok = false;
    } else if (data->thread_id == ts->thread_id) {
      value = CallWindowDirect(data, msg, wparam, lparam);
      ok = true;
    } else {
      value = SendToOtherThread(ts, data, msg, wparam, lparam, timeout_ms, &ok);
    }
  } else if (!IsMessageOnlyHandle(hwnd) && XWindowOf(hwnd)) {
    DWORD error = 0;
    ok = SendMessageToOtherProcess(ts, hwnd, msg, wparam, lparam, timeout_ms,
                                   &value, &error);
    if (result)
      *result = static_cast<DWORD_PTR>(value);
    if (!ok)
      SetLastError(error);
    return ok ? TRUE : FALSE;
  }
  if (result)
    *result = static_cast<DWORD_PTR>(value);
  // Any failure on these paths reports ERROR_TIMEOUT when a timeout was given, and
  // ERROR_INVALID_WINDOW_HANDLE otherwise.
  if (!ok)
    SetLastError(timeout_ms ? ERROR_TIMEOUT : ERROR_INVALID_WINDOW_HANDLE);
  return ok ? TRUE : FALSE;
}

LRESULT WINAPI SendMessageW(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  DWORD_PTR result = 0;
  // A timeout of 0 means no deadline; a failed send returns 0.
  SendMessageTimeoutW(hwnd, msg, wparam, lparam, SMTO_NORMAL, 0, &result);
  return static_cast<LRESULT>(result);
}

// The count is raised only while a sent message or an incoming cross-process send is being
// handled; a direct call on the window's own thread does not raise it.
BOOL WINAPI InSendMessage() {
  return CurrentThread()->in_send_message > 0 ? TRUE : FALSE;
}

// Only a flag is set, not a queued message, so a later call overwrites the code. There is no wake,
// since the caller is the thread that will read the flag.
void WINAPI PostQuitMessage(int exit_code) {
  ThreadState* ts = CurrentThread().get();
  std::lock_guard<std::mutex> lock(ts->mutex);
  ts->quit = true;
  ts->quit_code = exit_code;
}

UINT WINAPI RegisterWindowMessageW(LPCWSTR name) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The X server's atom table gives every process of the display the same
  // number for the same name.
  static std::mutex mutex;
  // The cache is per process and keyed by the exact name, so lookups are case-sensitive.
  static std::map<std::wstring, UINT> cache;
  std::lock_guard<std::mutex> lock(mutex);
  auto it = cache.find(name);
  if (it != cache.end())
    return it->second;
  UINT id = 0;
  Display* d = ThreadDisplay();
  if (d) {
    std::string atom_name = "_QUILLON_WM_" + WideToUtf8(name);
    Atom atom = XInternAtom(d, atom_name.c_str(), False);
    // Ids fall in 0xC000 to 0xFFFF: an atom of 300 gives 0xC12C.
    id = 0xC000 + static_cast<UINT>(atom % 0x4000);
  } else {
    // Without a display, ids are at least consistent within the process.
    id = 0xC000 + static_cast<UINT>(cache.size());
  }
  cache[name] = id;
  return id;
}

// Set by RememberRetrieved and by WM_PAINT and WM_TIMER retrieval; GetMessagePos changes only for
// queued messages.
LONG WINAPI GetMessageTime() {
  return CurrentThread()->message_time;
}

DWORD WINAPI GetMessagePos() {
  return CurrentThread()->message_pos;
}

// A window timer needs a live window of the calling thread, and the same window and id replace the
// existing timer, restarting its period. Thread timers get generated ids, skipping 0 on wrap, so
// SetTimer(nullptr, 0, ...) always makes a new timer. A window timer with id 0 returns 1.
UINT_PTR WINAPI SetTimer(HWND hwnd, UINT_PTR id, UINT elapse_ms, TIMERPROC proc) {
  std::shared_ptr<ThreadState> owner;
  if (hwnd) {
    auto data = WindowTable::FindLive(hwnd);
    if (!data || data->thread_id != GetCurrentThreadId()) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    owner = data->owner;
  } else {
    owner = CurrentThread();
  }
  // Windows raises periods below 10 ms to 10 ms.
  const UINT period = std::max<UINT>(elapse_ms, 10);
  UINT_PTR result = id;
  {
    std::lock_guard<std::mutex> lock(owner->mutex);
    Timer* existing = nullptr;
    for (Timer& t : owner->timers) {
      if (t.hwnd == hwnd && t.id == id && (hwnd || id != 0)) {
        existing = &t;
        break;
      }
    }
    if (!hwnd && !existing) {
      result = owner->next_thread_timer_id++;
      if (result == 0)
        result = owner->next_thread_timer_id++;
    }
    Timer timer;
    timer.hwnd = hwnd;
    timer.id = hwnd ? id : (existing ? id : result);
    timer.period = period;
    timer.proc = proc;
    timer.due = NowMs() + period;
    if (existing)
      *existing = timer;
    else
      owner->timers.push_back(timer);
  }
  // Woken so a sleeping owner recomputes its poll timeout from the new due time.
  owner->Wake();
  if (hwnd && result == 0)
    result = 1;
  return result;
}

BOOL WINAPI KillTimer(HWND hwnd, UINT_PTR id) {
  std::shared_ptr<ThreadState> owner;
  if (hwnd) {
    // Find and not FindLive, so a destroyed window's timers can still be removed. Only the first
    // match is erased.
    auto data = WindowTable::Find(hwnd);
    if (!data) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    owner = data->owner;
  } else {
    owner = CurrentThread();
  }
  std::lock_guard<std::mutex> lock(owner->mutex);
  for (auto it = owner->timers.begin(); it != owner->timers.end(); ++it) {
    if (it->hwnd == hwnd && it->id == id) {
      owner->timers.erase(it);
      return TRUE;
    }
  }
  return FALSE;
}

// Takes the pending box and clears it, or uses the whole client area when nothing was pending.
// WM_ERASEBKGND is sent only when an erase was asked for, and fErase is TRUE when the window
// procedure returned 0.
HDC WINAPI BeginPaint(HWND hwnd, LPPAINTSTRUCT paint) {
  auto data = WindowTable::FindLive(hwnd);
  if (!data || !paint)
    return nullptr;
  bool erase = false;
  RECT update{};
  {
    std::lock_guard<std::recursive_mutex> lock(WindowTable::mutex());
    erase = data->needs_erase;
    update = data->needs_paint ? data->update
                               : RECT{0, 0, data->rect.right - data->rect.left,
                                      data->rect.bottom - data->rect.top};
    data->needs_paint = false;
    data->needs_erase = false;
    data->update = RECT{};
  }
  memset(paint, 0, sizeof(*paint));
  HDC hdc = GetDC(hwnd);
  paint->hdc = hdc;
  paint->rcPaint = update;
  paint->fErase = FALSE;
  if (erase)
    paint->fErase = SendMessageW(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(hdc), 0) ? FALSE
                                                                                        : TRUE;
  return hdc;
}

// Only the DC is released; the paint flags were already cleared by BeginPaint.
BOOL WINAPI EndPaint(HWND hwnd, const PAINTSTRUCT* paint) {
  if (!paint)
    return FALSE;
  if (paint->hdc)
    ReleaseDC(hwnd, paint->hdc);
  return TRUE;
}

BOOL WINAPI InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
  auto data = WindowTable::FindLive(hwnd);
  if (!data)
    return FALSE;
  InvalidateWindow(data, rect, erase != FALSE);
  return TRUE;
}

// With a pending box of {0,0,100,100}, validating {0,0,50,100} leaves it pending and unchanged,
// while {-10,-10,200,200} clears it.
BOOL WINAPI ValidateRect(HWND hwnd, const RECT* rect) {
  auto data = WindowTable::FindLive(hwnd);
  if (!data)
    return FALSE;
  std::lock_guard<std::recursive_mutex> lock(WindowTable::mutex());
  // Validating part of the update area keeps the rest pending only when it
  // does not cover the whole pending box.
  if (!rect) {
    data->needs_paint = false;
    data->needs_erase = false;
    data->update = RECT{};
  } else {
    RECT inter;
    if (IntersectRect(&inter, &data->update, rect) && EqualRect(&inter, &data->update)) {
      data->needs_paint = false;
      data->needs_erase = false;
      data->update = RECT{};
    }
  }
  return TRUE;
}

// Sends WM_PAINT straight to the window procedure, skipping the queue, only when a paint is
// pending; the flag is cleared by the procedure's BeginPaint, not here.
BOOL WINAPI UpdateWindow(HWND hwnd) {
  auto data = WindowTable::FindLive(hwnd);
  if (!data)
    return FALSE;
  bool pending;
  {
    std::lock_guard<std::recursive_mutex> lock(WindowTable::mutex());
    pending = data->needs_paint;
  }
  if (pending)
    SendMessageW(hwnd, WM_PAINT, 0, 0);
  return TRUE;
}
