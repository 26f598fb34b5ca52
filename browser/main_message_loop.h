// The browser process's main message loop, as the rest of the program sees it.
// One instance per process, reached through MainMessageLoop::Instance.
#pragma once

#include <functional>

#include "cef_task.h"
#include "windows.h"

namespace client {

class MainMessageLoop {
 public:
  // The single instance, or null when none exists.
  static MainMessageLoop* Instance();

  // Runs until QuitLoop; returns an exit code.
  virtual int RunLoop() = 0;
  // Makes RunLoop return.
  virtual void QuitLoop() = 0;
  // Executes `task` on the main thread. Any thread.
  virtual void PostMainTask(CefRefPtr<CefTask> task) = 0;
  // True on the main thread.
  virtual bool OnMainThread() = 0;
  // The dialog whose keyboard messages the loop routes through
  // IsDialogMessageW; null for none.
  virtual void SetModelessDialog(HWND hwnd) = 0;
  virtual ~MainMessageLoop();

  // Wraps `closure` as an engine task and posts it with PostMainTask.
  void PostClosure(std::function<void()> closure);

 protected:
  MainMessageLoop();
};

}  // namespace client
