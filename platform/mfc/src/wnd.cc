// CWnd: window objects, the handle map and the framework window procedure.

#include <memory>
#include <mutex>
#include <unordered_map>

#include "afxwin.h"

// Reaches the protected parts of CWnd for the window procedure.
struct AfxWindowAccess {
  // Calls through the virtual, so AfxWndProc reaches the object's most derived WindowProc.
  static LRESULT WindowProc(CWnd* wnd,
                            UINT message,
                            WPARAM wparam,
                            LPARAM lparam) {
    return wnd->WindowProc(message, wparam, lparam);
  }
  static void PostNcDestroy(CWnd* wnd) { wnd->PostNcDestroy(); }
  static WNDPROC& SuperProc(CWnd* wnd) { return wnd->super_proc_; }
};

namespace {

// The process's handle-to-object map. Windows of every thread are in it, so
// it is guarded; the objects themselves are only used on their window's
// thread.
struct PermanentMap {
  std::mutex mutex;
  std::unordered_map<HWND, CWnd*> windows;
};

PermanentMap& Permanent() {
  // Allocated once and never deleted, so the map stays usable while static objects, windows among
  // them, are destroyed.
  static PermanentMap* map = new PermanentMap;
  return *map;
}

struct ThreadState {
  // The object whose CreateEx runs on this thread and has not yet been
  // attached to its window.
  CWnd* creating = nullptr;
  // The message this thread's framework window procedure is handling, for
  // CWnd::Default.
  MSG current{};
  // Wrappers for windows without an object, kept until the thread ends.
  std::unordered_map<HWND, std::unique_ptr<CWnd>> temporaries;
};

ThreadState& State() {
  // Because this is thread_local, each thread has its own creation slot, current message and
  // temporary wrappers.
  thread_local ThreadState state;
  return state;
}

// What happens after WM_NCDESTROY: the object lets go of the window, the
// application loop ends if this was its main window, and the object gets
// its last call (where it may delete itself).
void FinishNcDestroy(CWnd* wnd, HWND hwnd) {
  // Does nothing if the handler already detached the object or the handle now maps to a different
  // one.
  if (CWnd::FromHandlePermanent(hwnd) != wnd)
    return;
  wnd->Detach();
  CWinApp* app = AfxGetApp();
  if (app && app->m_pMainWnd == wnd &&
      app->m_nThreadID == ::GetCurrentThreadId()) {
    app->m_pMainWnd = nullptr;
    ::PostQuitMessage(0);
  }
  // Called last, and nothing touches wnd afterwards, because PostNcDestroy may delete the object.
  AfxWindowAccess::PostNcDestroy(wnd);
}

}  // namespace

LRESULT CALLBACK AfxWndProc(HWND hwnd,
                            UINT message,
                            WPARAM wparam,
                            LPARAM lparam) {
  ThreadState& state = State();
  CWnd* wnd = CWnd::FromHandlePermanent(hwnd);
  // Only an unmapped handle takes the pending object, and the slot is then cleared, so a later
  // unknown window on this thread falls through to DefWindowProcW.
  if (!wnd && state.creating) {
    // The first message of a window that CreateEx is making on this thread.
    wnd = state.creating;
    state.creating = nullptr;
    wnd->Attach(hwnd);
  }
  if (!wnd)
    return ::DefWindowProcW(hwnd, message, wparam, lparam);

  // The current message is saved and restored around the call because handlers may send messages
  // that re-enter here; once a nested call returns, Default must again see the outer message.
  const MSG saved = state.current;
  state.current = MSG{};
  state.current.hwnd = hwnd;
  state.current.message = message;
  state.current.wParam = wparam;
  state.current.lParam = lparam;
  LRESULT result = AfxWindowAccess::WindowProc(wnd, message, wparam, lparam);
  // This runs after the object's own WM_NCDESTROY handling, while the object is still attached.
  if (message == WM_NCDESTROY)
    FinishNcDestroy(wnd, hwnd);
  state.current = saved;
  return result;
}

bool CCmdTarget::DispatchToMessageMap(UINT message,
                                      WPARAM wparam,
                                      LPARAM lparam,
                                      LRESULT* result) {
  // Maps are searched from the object's own map through its base_map chain, and each list ends at
  // an entry with no handler; the first match wins, so a derived entry hides a base one for the
  // same message.
  for (const AfxMessageMap* map = GetMessageMap(); map;
       map = map->base_map ? map->base_map() : nullptr) {
    for (const AfxMessageMapEntry* entry = map->entries; entry->handler;
         ++entry) {
      // A registered message is compared through its pointer, read at dispatch time; while its
      // value is still 0 it matches nothing, so message 0 cannot reach that handler.
      bool match = entry->registered_message
                       ? (*entry->registered_message != 0 &&
                          *entry->registered_message == message)
                       : entry->message == message;
      if (match) {
        *result = entry->handler(this, wparam, lparam);
        return true;
      }
    }
  }
  // A false result makes WindowProc fall back to DefWindowProc.
  return false;
}

const AfxMessageMap* CCmdTarget::GetThisMessageMap() {
  // The root map has only the terminating entry and no base, which ends every chain.
  static const AfxMessageMapEntry kEntries[] = {{0, nullptr, nullptr}};
  static const AfxMessageMap kMap = {nullptr, kEntries};
  return &kMap;
}

const AfxMessageMap* CCmdTarget::GetMessageMap() const {
  return GetThisMessageMap();
}

CWnd::CWnd() : m_hWnd(nullptr) {}

CWnd::~CWnd() {
  // Only the object the map holds for its handle destroys the window; temporary wrappers from
  // FromHandle are never mapped, so deleting them leaves the window alone.
  if (m_hWnd && FromHandlePermanent(m_hWnd) == this) {
    // WM_NCDESTROY detaches the object; it reaches CWnd's own handlers
    // only, the derived parts being gone already.
    if (::IsWindow(m_hWnd))
      ::DestroyWindow(m_hWnd);
    // If WM_NCDESTROY did not detach the object, for instance because the window was already gone,
    // the mapping is removed here so no pointer to a destroyed object stays in the map.
    if (m_hWnd)
      Detach();
  }
}

CWnd* CWnd::FromHandle(HWND hwnd) {
  if (!hwnd)
    return nullptr;
  if (CWnd* wnd = FromHandlePermanent(hwnd))
    return wnd;
  // Temporaries belong to the calling thread and live until it ends, so the returned pointer stays
  // valid that long, and repeated calls for one handle return the same wrapper.
  auto& temporaries = State().temporaries;
  auto it = temporaries.find(hwnd);
  if (it != temporaries.end())
    return it->second.get();
  // Never in the permanent map, so its destructor leaves the window alone.
  std::unique_ptr<CWnd> wrapper(new CWnd);
  wrapper->m_hWnd = hwnd;
  CWnd* result = wrapper.get();
  temporaries.emplace(hwnd, std::move(wrapper));
  return result;
}

CWnd* CWnd::FromHandlePermanent(HWND hwnd) {
  if (!hwnd)
    return nullptr;
  PermanentMap& map = Permanent();
  std::lock_guard<std::mutex> lock(map.mutex);
  auto it = map.windows.find(hwnd);
  return it == map.windows.end() ? nullptr : it->second;
}

BOOL CWnd::Attach(HWND hwnd) {
  if (!hwnd || m_hWnd)
    return FALSE;
  PermanentMap& map = Permanent();
  {
    std::lock_guard<std::mutex> lock(map.mutex);
    // A handle already mapped to another object is refused, and m_hWnd stays null.
    if (!map.windows.emplace(hwnd, this).second)
      return FALSE;
  }
  m_hWnd = hwnd;
  return TRUE;
}

HWND CWnd::Detach() {
  HWND hwnd = m_hWnd;
  if (!hwnd)
    return nullptr;
  {
    PermanentMap& map = Permanent();
    std::lock_guard<std::mutex> lock(map.mutex);
    auto it = map.windows.find(hwnd);
    // Erases only its own mapping and leaves alone one that another object holds.
    if (it != map.windows.end() && it->second == this)
      map.windows.erase(it);
  }
  if (super_proc_) {
    // Give a window of another class its own procedure back.
    if (::IsWindow(hwnd) && ::GetWindowLongPtrW(hwnd, GWLP_WNDPROC) ==
                                reinterpret_cast<LONG_PTR>(&AfxWndProc)) {
      ::SetWindowLongPtrW(hwnd, GWLP_WNDPROC,
                          reinterpret_cast<LONG_PTR>(super_proc_));
    }
    super_proc_ = nullptr;
  }
  m_hWnd = nullptr;
  return hwnd;
}

BOOL CWnd::CreateEx(DWORD ex_style,
                    LPCTSTR class_name,
                    LPCTSTR window_name,
                    DWORD style,
                    int x,
                    int y,
                    int width,
                    int height,
                    HWND parent,
                    HMENU menu,
                    LPVOID param) {
  if (m_hWnd || !class_name)
    return FALSE;
  ThreadState& state = State();
  // The previous slot value is restored after creation, so a CreateEx nested inside a handler,
  // such as a child made in OnCreate, leaves the outer object's state intact.
  CWnd* const outer = state.creating;
  state.creating = this;
  HWND hwnd =
      ::CreateWindowExW(ex_style, class_name, window_name, style, x, y, width,
                        height, parent, menu, AfxGetInstanceHandle(), param);
  state.creating = outer;
  if (!hwnd) {
    // A window that failed after WM_NCCREATE is normally detached by its
    // WM_NCDESTROY already; make sure no handle of a dead window stays.
    if (m_hWnd)
      Detach();
    return FALSE;
  }
  if (m_hWnd != hwnd) {
    // The class's procedure is not the framework's, so no message reached
    // this object during creation: subclass the window now.
    if (!Attach(hwnd))
      return FALSE;
    LONG_PTR proc = ::GetWindowLongPtrW(hwnd, GWLP_WNDPROC);
    // super_proc_ keeps the class's own procedure, which DefWindowProc then calls instead of
    // DefWindowProcW.
    if (proc != reinterpret_cast<LONG_PTR>(&AfxWndProc)) {
      super_proc_ = reinterpret_cast<WNDPROC>(proc);
      ::SetWindowLongPtrW(hwnd, GWLP_WNDPROC,
                          reinterpret_cast<LONG_PTR>(&AfxWndProc));
    }
  }
  return TRUE;
}

BOOL CWnd::CreateEx(DWORD ex_style,
                    LPCTSTR class_name,
                    LPCTSTR window_name,
                    DWORD style,
                    const RECT& rect,
                    CWnd* parent,
                    UINT id,
                    LPVOID param) {
  // A rect of left 10, top 20, right 110 and bottom 70 gives x 10, y 20, width 100 and height 50;
  // the id travels in the menu argument, which is where child windows take it.
  return CreateEx(ex_style, class_name, window_name, style, rect.left, rect.top,
                  rect.right - rect.left, rect.bottom - rect.top,
                  parent ? parent->m_hWnd : nullptr,
                  reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), param);
}

BOOL CWnd::Create(LPCTSTR class_name,
                  LPCTSTR window_name,
                  DWORD style,
                  const RECT& rect,
                  CWnd* parent,
                  UINT id) {
  // WS_CHILD is always added, so the window needs a parent.
  return CreateEx(0, class_name, window_name, style | WS_CHILD, rect, parent,
                  id, nullptr);
}

BOOL CWnd::DestroyWindow() {
  if (!m_hWnd)
    return FALSE;
  return ::DestroyWindow(m_hWnd);
}

UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapse_ms, TIMERPROC proc) {
  return ::SetTimer(m_hWnd, id, elapse_ms, proc);
}

BOOL CWnd::KillTimer(UINT_PTR id) {
  return ::KillTimer(m_hWnd, id);
}

CWnd* CWnd::SetParent(CWnd* new_parent) {
  return FromHandle(
      ::SetParent(m_hWnd, new_parent ? new_parent->m_hWnd : nullptr));
}

CWnd* CWnd::GetParent() const {
  return FromHandle(::GetParent(m_hWnd));
}

void CWnd::MoveWindow(int x, int y, int width, int height, BOOL repaint) {
  ::MoveWindow(m_hWnd, x, y, width, height, repaint);
}

void CWnd::MoveWindow(LPCRECT rect, BOOL repaint) {
  MoveWindow(rect->left, rect->top, rect->right - rect->left,
             rect->bottom - rect->top, repaint);
}

BOOL CWnd::ShowWindow(int cmd) {
  return ::ShowWindow(m_hWnd, cmd);
}

BOOL CWnd::IsWindowVisible() const {
  return ::IsWindowVisible(m_hWnd);
}

void CWnd::GetClientRect(LPRECT rect) const {
  ::GetClientRect(m_hWnd, rect);
}

void CWnd::GetWindowRect(LPRECT rect) const {
  ::GetWindowRect(m_hWnd, rect);
}

void CWnd::SetWindowText(LPCTSTR text) {
  ::SetWindowTextW(m_hWnd, text);
}

int CWnd::GetWindowText(LPTSTR buffer, int max_count) const {
  return ::GetWindowTextW(m_hWnd, buffer, max_count);
}

void CWnd::GetWindowText(CString& text) const {
  int length = ::GetWindowTextLengthW(m_hWnd);
  if (length <= 0) {
    text.Empty();
    return;
  }
  // GetBuffer sizes the text to length and std::basic_string keeps a NUL after it, so length + 1
  // units fit; ReleaseBuffer then trims to the count actually copied, in case the text shrank in
  // the meantime.
  int copied = ::GetWindowTextW(m_hWnd, text.GetBuffer(length), length + 1);
  text.ReleaseBuffer(copied < 0 ? 0 : copied);
}

int CWnd::GetWindowTextLength() const {
  return ::GetWindowTextLengthW(m_hWnd);
}

CWnd* CWnd::SetFocus() {
  return FromHandle(::SetFocus(m_hWnd));
}

BOOL CWnd::PostMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  return ::PostMessageW(m_hWnd, message, wparam, lparam);
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  return ::SendMessageW(m_hWnd, message, wparam, lparam);
}

BOOL CWnd::IsWindowEnabled() const {
  return ::IsWindowEnabled(m_hWnd);
}

BOOL CWnd::EnableWindow(BOOL enable) {
  return ::EnableWindow(m_hWnd, enable);
}

void CWnd::Invalidate(BOOL erase) {
  ::InvalidateRect(m_hWnd, nullptr, erase);
}

void CWnd::UpdateWindow() {
  ::UpdateWindow(m_hWnd);
}

BOOL CWnd::PreTranslateMessage(MSG* msg) {
  return FALSE;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  LRESULT result = 0;
  // Unhandled messages go to DefWindowProc, which chains to the subclassed procedure when there is
  // one.
  if (!OnWndMsg(message, wparam, lparam, &result))
    result = DefWindowProc(message, wparam, lparam);
  return result;
}

BOOL CWnd::OnWndMsg(UINT message,
                    WPARAM wparam,
                    LPARAM lparam,
                    LRESULT* result) {
  return DispatchToMessageMap(message, wparam, lparam, result) ? TRUE : FALSE;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  if (super_proc_)
    return ::CallWindowProcW(super_proc_, m_hWnd, message, wparam, lparam);
  return ::DefWindowProcW(m_hWnd, message, wparam, lparam);
}

LRESULT CWnd::Default() {
  // Replays the message that AfxWndProc is handling on this thread; outside any handler, current
  // is an empty MSG, so message 0 with zero parameters is passed on.
  const MSG& current = State().current;
  return DefWindowProc(current.message, current.wParam, current.lParam);
}

// Overriding this lets an object free itself; FinishNcDestroy calls it after the object has been
// detached.
void CWnd::PostNcDestroy() {}

// These default handlers pass the current message on through Default and convert its result where
// the handler returns one.
BOOL CWnd::OnCopyData(CWnd* sender, COPYDATASTRUCT* data) {
  return static_cast<BOOL>(Default());
}

void CWnd::OnTimer(UINT_PTR id) {
  Default();
}

void CWnd::OnClose() {
  Default();
}

void CWnd::OnDestroy() {
  Default();
}

int CWnd::OnCreate(LPCREATESTRUCT create_struct) {
  return static_cast<int>(Default());
}

void CWnd::OnSize(UINT type, int cx, int cy) {
  Default();
}

void CWnd::OnPaint() {
  Default();
}

void CWnd::OnKeyDown(UINT key, UINT repeat_count, UINT flags) {
  Default();
}

void CWnd::OnSetFocus(CWnd* old_focus) {
  Default();
}

void CWnd::OnKillFocus(CWnd* new_focus) {
  Default();
}
