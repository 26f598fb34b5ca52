// The main loop when the engine runs its UI thread separately: the program's
// own Windows loop on the main thread, with a message-only window that runs
// tasks posted to the main thread.
//
// Threads: PostMainTask is safe from any thread; everything else runs on the
// thread that constructed the loop. The lock guards message_window and
// pending_tasks.
#pragma once

#include <queue>

#include "browser/main_message_loop.h"

namespace client {

class MainMessageLoopMultithreadedWin : public MainMessageLoop {
 public:
  MainMessageLoopMultithreadedWin();
  ~MainMessageLoopMultithreadedWin() override;

  int RunLoop() override;
  void QuitLoop() override;
  void PostMainTask(CefRefPtr<CefTask> task) override;
  bool OnMainThread() override;
  void SetModelessDialog(HWND hwnd) override;

 private:
  static LRESULT CALLBACK MessageWndProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  // Adds a reference for the posted message, which owns it until it has run.
  void PostTaskInternal(CefRefPtr<CefTask> task);

  DWORD main_thread_id;
  UINT task_message;
  HWND modeless_dialog;
  CRITICAL_SECTION lock;
  HWND message_window;
  std::queue<CefRefPtr<CefTask>> pending_tasks;
};

}  // namespace client
