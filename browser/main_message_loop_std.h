// The default main loop: the engine runs the loop itself.
#pragma once

#include "browser/main_message_loop.h"

namespace client {

class MainMessageLoopStd : public MainMessageLoop {
 public:
  MainMessageLoopStd();

  int RunLoop() override;
  void QuitLoop() override;
  void PostMainTask(CefRefPtr<CefTask> task) override;
  bool OnMainThread() override;
  void SetModelessDialog(HWND hwnd) override;
};

}  // namespace client
