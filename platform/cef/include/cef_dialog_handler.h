// CefDialogHandler: file dialogs asked for by a page. UI thread.

#ifndef QUILLON_CEF_INCLUDE_CEF_DIALOG_HANDLER_H_
#define QUILLON_CEF_INCLUDE_CEF_DIALOG_HANDLER_H_

#include <vector>

#include "cef_base.h"
#include "cef_browser.h"

class CefFileDialogCallback : public virtual CefBaseRefCounted {
 public:
  virtual void Continue(int selected_accept_filter,
                        const std::vector<CefString>& file_paths) = 0;
  virtual void Cancel() = 0;
};

class CefDialogHandler : public virtual CefBaseRefCounted {
 public:
  typedef cef_file_dialog_mode_t FileDialogMode;

  // Return true to run the dialog yourself and answer through |callback|;
  // false for the engine's own dialog.
  virtual bool OnFileDialog(CefRefPtr<CefBrowser> browser,
                            FileDialogMode mode,
                            const CefString& title,
                            const CefString& default_file_path,
                            const std::vector<CefString>& accept_filters,
                            int selected_accept_filter,
                            CefRefPtr<CefFileDialogCallback> callback) {
    return false;
  }
};

#endif  // QUILLON_CEF_INCLUDE_CEF_DIALOG_HANDLER_H_
