// Private to the platform layer: the window table, per-thread message queues
// and the pieces of the window core shared by its source files.
//
// Threads: every window belongs to the thread that created it and receives
// its messages on that thread. The window table is guarded by one process
// lock (WindowTable::mutex()); window procedures are never called with it
// held. Each thread's queue has its own lock and an eventfd that wakes the
// thread's GetMessageW.
#pragma once

#include <X11/Xlib.h>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "windows.h"

namespace win32 {

struct ThreadState;

struct ClassData {
  std::wstring name;
  UINT style = 0;
  WNDPROC proc = nullptr;
  HINSTANCE instance = nullptr;
  HICON icon = nullptr;
  HICON icon_small = nullptr;
  HCURSOR cursor = nullptr;
  HBRUSH background = nullptr;
  int class_extra = 0;
  int window_extra = 0;
};

enum class WindowState { kCreating, kAlive, kDestroying, kDestroyed };

struct WindowData {
  HWND hwnd = nullptr;
  ::Window xid = 0;  // 0 for message-only windows.
  bool message_only = false;
  std::shared_ptr<ThreadState> owner;
  DWORD thread_id = 0;
  std::shared_ptr<ClassData> cls;
  WNDPROC proc = nullptr;
  LONG_PTR user_data = 0;
  LONG_PTR id = 0;
  HINSTANCE instance = nullptr;
  DWORD style = 0;
  DWORD ex_style = 0;
  // Parent for child windows (may be another process's X window), owner for
  // owned top-level windows; null for the desktop.
  HWND parent = nullptr;
  HWND owner_window = nullptr;
  std::vector<HWND> children;  // This process's children, top of z-order first.
  RECT rect{};                 // Relative to the parent's client area.
  std::wstring title;
  std::map<std::wstring, HANDLE> props;
  std::vector<LONG_PTR> extra;
  WindowState state = WindowState::kCreating;
  bool x_mapped = false;       // The X window is mapped (visible with a non-empty size).
  bool destroyed_by_x = false; // X destroyed it (its X parent went away).
  bool leave_tracked = false;
  // Painting.
  bool needs_paint = false;
  bool needs_erase = false;
  RECT update{};
};

// The process's windows. All members are guarded by mutex().
class WindowTable {
 public:
  static std::recursive_mutex& mutex();
  static std::shared_ptr<WindowData> Find(HWND hwnd);
  // Only windows in the kCreating or kAlive state.
  static std::shared_ptr<WindowData> FindLive(HWND hwnd);
  static void Add(const std::shared_ptr<WindowData>& data);
  static void Remove(HWND hwnd);
  static std::vector<std::shared_ptr<WindowData>> All();
  static HWND NewMessageOnlyHandle();
};

// A message sent to a window of another thread (or process), or a piece of
// work that must run on the window's thread in the sent-message slot.
struct SentMessage {
  HWND hwnd = nullptr;
  UINT message = 0;
  WPARAM wparam = 0;
  LPARAM lparam = 0;
  std::function<void()> task;  // Runs instead of a window procedure when set.
  std::atomic<bool> done{false};
  LRESULT result = 0;
  // Another process answered that it refused the message.
  bool refused = false;
  std::shared_ptr<ThreadState> sender;  // Null when nobody waits.
};

struct Timer {
  HWND hwnd = nullptr;
  UINT_PTR id = 0;
  UINT period = 0;
  TIMERPROC proc = nullptr;
  uint64_t due = 0;  // Milliseconds on the GetTickCount64 clock.
};

// Extra data carried with an input message and applied when it is retrieved
// (the key state) or translated (the characters of a key).
struct InputExtra {
  unsigned int x_state = 0;
  WORD vk = 0;
  WORD sided_vk = 0;
  bool key_down = false;
  bool key_up = false;
  unsigned int button = 0;
  bool button_down = false;
  std::u16string chars;
};

struct ThreadState : std::enable_shared_from_this<ThreadState> {
  ThreadState();
  ~ThreadState();

  void Wake();

  DWORD thread_id = 0;
  int wake_fd = -1;
  std::atomic<bool> alive{true};

  // Guarded by mutex.
  std::mutex mutex;
  std::deque<MSG> posted;
  std::deque<std::shared_ptr<SentMessage>> sent;
  std::vector<Timer> timers;
  bool quit = false;
  int quit_code = 0;
  UINT_PTR next_thread_timer_id = 1;
  // Input messages carry their extra by MSG::lPrivate. Guarded by mutex
  // because a key read on one thread's connection may be posted to the
  // focused window of another thread.
  std::map<DWORD, InputExtra> input_extra;
  DWORD next_input_extra = 1;

  // Owner thread only.
  Display* display = nullptr;
  ::Window ipc_window = 0;
  std::map<uint32_t, std::shared_ptr<SentMessage>> x_sends;  // By serial.
  uint32_t next_x_serial = 1;
  int x_send_depth = 0;
  int in_send_message = 0;
  LONG message_time = 0;
  DWORD message_pos = 0;
  BYTE key_state[256] = {};     // As of the last message retrieved (GetKeyState).
  bool physical_down[256] = {}; // As of the last X key event read (repeat detection).
  HWND last_mouse_window = nullptr;
  // Double clicks, for classes with CS_DBLCLKS.
  HWND last_click_window = nullptr;
  unsigned int last_click_button = 0;
  Time last_click_time = 0;
  int last_click_x = 0;
  int last_click_y = 0;
};

// The calling thread's state, created on first use.
std::shared_ptr<ThreadState> CurrentThread();
// Another thread's state by id; null when that thread has none.
std::shared_ptr<ThreadState> ThreadById(DWORD thread_id);

// Calls the window procedure of a window of this thread.
LRESULT CallWindowDirect(const std::shared_ptr<WindowData>& data, UINT msg, WPARAM wparam,
                         LPARAM lparam);
// Runs the Windows destruction sequence for a window of this thread.
// `by_x` means X already destroyed the X window.
bool DestroyWindowInternal(HWND hwnd, bool by_x);
// Processes the X events waiting on the calling thread's connection.
void DrainXEvents(ThreadState* ts);
// Runs the sent messages waiting for the calling thread.
void ProcessSentMessages(ThreadState* ts);
// Queues `fn` to run on the thread of `owner` in the sent-message slot
// (directly when that is the calling thread).
void RunOnOwnerThread(const std::shared_ptr<ThreadState>& owner, std::function<void()> fn);
// Input-state bookkeeping in input.cc.
void ApplyInputExtra(ThreadState* ts, const InputExtra& extra);
void OnXFocusIn(HWND hwnd);
void OnXFocusOut(HWND hwnd);
// Drops the focus record when X's focus is no longer on one of our windows
// nor on a window of another program that holds the focused one. Run on the
// focused window's thread.
void ReviewXFocus();
// While no window of ours has the focus, a key X sent to one of our windows
// only because the pointer lies inside another program's X focus window
// belongs to that window: sends it on there. False when it is not such a key.
// Run on the thread that read the event, with that thread's display.
bool SendKeyToForeignFocus(Display* display, const XKeyEvent& event);
// False when the window or an ancestor up to its top-level window is
// disabled: such a window gets no input and cannot take the focus.
bool AcceptsInput(const std::shared_ptr<WindowData>& data);
void ForgetWindowInputState(HWND hwnd);
void ApplyClassCursor(const std::shared_ptr<WindowData>& data);
// X atoms of the layer's own protocol, interned on the calling thread's display.
Atom InternAtom(Display* display, const char* name);
// Sets the window's X name (title) properties.
void SetXTitle(Display* display, ::Window xid, const std::wstring& title);
std::wstring ReadXTitle(Display* display, ::Window xid);
// True when `hwnd` is a window of another process that runs this layer.
bool IsForeignLayerWindow(Display* display, ::Window xid);
// Sends to a window of another process that runs this layer: false, with
// the reason in `error` (a Windows error code), when the message was not
// delivered and answered within `timeout_ms` (0: no limit).
bool SendMessageToOtherProcess(ThreadState* ts,
                               HWND hwnd,
                               UINT msg,
                               WPARAM wparam,
                               LPARAM lparam,
                               UINT timeout_ms,
                               LRESULT* result,
                               DWORD* error);
bool PostMessageToOtherProcess(HWND hwnd,
                               UINT msg,
                               WPARAM wparam,
                               LPARAM lparam,
                               DWORD* error);
void InvalidateWindow(const std::shared_ptr<WindowData>& data, const RECT* rect, bool erase);
uint64_t NowMs();

constexpr LONG_PTR kMessageOnlyBase = 0x40000000;

}  // namespace win32
