// The host command window: the player finds it by its title and drives it
// with WM_COPYDATA commands (create, refresh, change URL, destroy). Each
// command only records its data and arms a one-shot 10 ms timer; the work
// runs from the timer, after the player's SendMessage has returned.
//
// Threads: everything runs on the main thread (the window's own).
#pragma once

#include <afxwin.h>

#include <memory>

#include "app/command_record.h"
#include "browser/browser_window.h"
#include "cef_request_context.h"

namespace client {

// Command codes (COPYDATASTRUCT::dwData) and the timers they arm.
enum CommandCode : ULONG_PTR {
  CMD_CREATE = 0,
  CMD_REFRESH = 1,
  CMD_CHANGEURL = 2,
  CMD_DESTROY = 3,
};

enum CommandTimer : UINT_PTR {
  TIMER_CREATE = 100,
  TIMER_REFRESH = 101,
  TIMER_CHANGEURL = 102,
  TIMER_DESTROY = 103,
  TIMER_SCROLL = 104,
};

class LyrCefWnd : public CWnd, public BrowserWindow::Delegate {
 public:
  LyrCefWnd();
  ~LyrCefWnd() override;

  // Registers the class and creates the window titled
  // "Vistrel Player I - Quillon_<identifier>"; false on failure (with a
  // debug line).
  bool CreateCommandWindow(const CString& identifier);

  // Detaches and hides the window and asks the browser to close; false when
  // there is no browser window, it is closing, or it has no browser yet.
  bool HideAndClose();

  // BrowserWindow::Delegate methods.
  void BrowserCreated(CefRefPtr<CefBrowser> browser) override;
  void BrowserWindowGone() override;
  void AddressChanged(const std::string& url) override;
  void TitleChanged(const std::string& title) override;
  void FullscreenChanged(bool fullscreen) override;
  void LoadingStateChanged(bool is_loading, bool can_go_back, bool can_go_forward) override;
  void DraggableRegionsChanged(const std::vector<CefDraggableRegion>& regions) override;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override;

  afx_msg BOOL OnCopyData(CWnd* pWnd, COPYDATASTRUCT* pCopyDataStruct);
  afx_msg void OnTimer(UINT_PTR nIDEvent);
  afx_msg void OnClose();
  afx_msg void OnDestroy();
  DECLARE_MESSAGE_MAP()

 private:
  void CreateBrowserStep();
  void ReloadStep(bool change);
  // The destroy command's step: closes the browser, or, when there is none
  // to close (none made, or not yet there), destroys the window at once, so
  // that a destroy always ends the process.
  void DestroyStep();

  CommandRecord record;
  std::unique_ptr<BrowserWindow> browser_window;
  CefRefPtr<CefRequestContext> request_context;
  DWORD scroll_window_start;
  HWND player_window;
};

}  // namespace client
