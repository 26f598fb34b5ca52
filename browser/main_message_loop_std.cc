/*
 * Hands each operation to the engine. RunLoop blocks in CefRunMessageLoop until QuitLoop calls
 * CefQuitMessageLoop, and tasks and thread checks use the engine's UI thread.
 */
#include "browser/main_message_loop_std.h"

#include "cef_app.h"

namespace client {

MainMessageLoopStd::MainMessageLoopStd() {}

int MainMessageLoopStd::RunLoop() {
  CefRunMessageLoop();
  return 0;
}

void MainMessageLoopStd::QuitLoop() {
  CefQuitMessageLoop();
}

void MainMessageLoopStd::PostMainTask(CefRefPtr<CefTask> task) {
  CefPostTask(TID_UI, task);
}

bool MainMessageLoopStd::OnMainThread() {
  return CefCurrentlyOn(TID_UI);
}

void MainMessageLoopStd::SetModelessDialog(HWND hwnd) {
  // The engine's loop routes dialog messages itself.
}

}  // namespace client
