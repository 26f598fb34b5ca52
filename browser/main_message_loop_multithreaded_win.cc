/*
 * Runs the program's own Windows loop on the constructing thread and delivers main-thread tasks as
 * a registered message to a message-only window that exists only inside RunLoop. Tasks posted
 * while there is no window wait in pending_tasks. RunLoop flushes the early ones in order, and the
 * destructor releases the late ones unexecuted. Each posted message holds one task reference until
 * the window procedure runs the task and releases it.
 */
#include "browser/main_message_loop_multithreaded_win.h"

#include "base/cef_logging.h"
#include "shared/window_user_data.h"

namespace client {
namespace {
const wchar_t kWndClass[] = L"Client_MessageWindow";
// The message id comes from this name, so it does not collide with other messages.
const wchar_t kTaskMessageName[] = L"Client_CustomTask";
}  // namespace

// The constructing thread's id is recorded, so OnMainThread is true only there.
MainMessageLoopMultithreadedWin::MainMessageLoopMultithreadedWin()
    : main_thread_id(GetCurrentThreadId()),
      task_message(RegisterWindowMessageW(kTaskMessageName)),
      modeless_dialog(nullptr),
      message_window(nullptr) {
  InitializeCriticalSection(&lock);
}

MainMessageLoopMultithreadedWin::~MainMessageLoopMultithreadedWin() {
  // Tasks still queued are released unexecuted.
  while (!pending_tasks.empty())
    pending_tasks.pop();
  DeleteCriticalSection(&lock);
}

int MainMessageLoopMultithreadedWin::RunLoop() {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  // The lock is held from window creation through the flush. A PostMainTask from another thread
  // therefore either queues before the flush or posts after it, and the order is kept.
  EnterCriticalSection(&lock);
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = MessageWndProc;
  wc.hInstance = instance;
  wc.lpszClassName = kWndClass;
  RegisterClassExW(&wc);
  message_window = CreateWindowW(kWndClass, 0, 0, 0, 0, 0, 0, HWND_MESSAGE, 0, instance, 0);
  HWND message_hwnd_ = message_window;
  CHECK(message_hwnd_);
  SetUserDataPtr(message_window, this);
  // Tasks posted before the window existed go out now, oldest first.
  while (!pending_tasks.empty()) {
    PostTaskInternal(pending_tasks.front());
    pending_tasks.pop();
  }
  LeaveCriticalSection(&lock);

  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0)) {
    // Messages that IsDialogMessageW handles for the modeless dialog are not dispatched again.
    if (modeless_dialog && IsDialogMessageW(modeless_dialog, &msg))
      continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }

  // Clearing message_window under the lock makes later PostMainTask calls queue instead of posting
  // to a destroyed window.
  EnterCriticalSection(&lock);
  DestroyWindow(message_window);
  message_window = nullptr;
  LeaveCriticalSection(&lock);
  // The wParam of WM_QUIT is the code passed to PostQuitMessage, which is 0 here.
  return static_cast<int>(msg.wParam);
}

void MainMessageLoopMultithreadedWin::QuitLoop() {
  // The quit always happens on the main thread, whichever thread asked.
  PostClosure([] { PostQuitMessage(0); });
}

void MainMessageLoopMultithreadedWin::PostMainTask(CefRefPtr<CefTask> task) {
  EnterCriticalSection(&lock);
  if (message_window)
    PostTaskInternal(task);
  else
    pending_tasks.push(task);
  LeaveCriticalSection(&lock);
}

bool MainMessageLoopMultithreadedWin::OnMainThread() {
  return GetCurrentThreadId() == main_thread_id;
}

void MainMessageLoopMultithreadedWin::SetModelessDialog(HWND hwnd) {
  modeless_dialog = hwnd;
}

void MainMessageLoopMultithreadedWin::PostTaskInternal(CefRefPtr<CefTask> task) {
  // The message carries only a raw pointer, and this extra reference keeps the task alive after
  // the caller's CefRefPtr goes away.
  task->AddRef();
  PostMessageW(message_window, task_message, reinterpret_cast<WPARAM>(task.get()), 0);
}

LRESULT CALLBACK MainMessageLoopMultithreadedWin::MessageWndProc(HWND hwnd, UINT message,
                                                                 WPARAM wparam, LPARAM lparam) {
  auto* self = GetUserDataPtr<MainMessageLoopMultithreadedWin*>(hwnd);
  // self is null before SetUserDataPtr and after WM_DESTROY.
  if (self && message == self->task_message) {
    // Execute the task and release the reference its message held.
    auto* task = reinterpret_cast<CefTask*>(wparam);
    task->Execute();
    task->Release();
  } else if (message == WM_DESTROY) {
    SetUserDataPtr(hwnd, nullptr);
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace client
