// The application object of every process started from the executable. All
// of the program's work happens inside InitInstance: start-up, the browser
// process's main loop and the tear-down, in a fixed order.
#pragma once

#include <afxwin.h>

#include <memory>

#include "app/lyr_cef_wnd.h"
#include "browser/main_message_loop.h"
#include "cef_app.h"

#define IDP_OLE_INIT_FAILED 100

namespace client {

class CLyrQuillonApp : public CWinApp {
 public:
  CLyrQuillonApp();
  ~CLyrQuillonApp() override;

  BOOL InitInstance() override;
  int ExitInstance() override;

  DECLARE_MESSAGE_MAP()

 private:
  CefRefPtr<CefApp> app;
  std::unique_ptr<LyrCefWnd> command_window;
  std::unique_ptr<MainMessageLoop> message_loop;
};

}  // namespace client
