// CefPrintHandler: printing of a browser on platforms where the engine has
// no printing of its own. UI thread.

#ifndef QUILLON_CEF_INCLUDE_CEF_PRINT_HANDLER_H_
#define QUILLON_CEF_INCLUDE_CEF_PRINT_HANDLER_H_

#include "cef_base.h"
#include "cef_browser.h"

class CefPrintHandler : public virtual CefBaseRefCounted {
 public:
  // A print job of |browser| starts.
  virtual void OnPrintStart(CefRefPtr<CefBrowser> browser) {}
  // The print job is cancelled or done; drop its state.
  virtual void OnPrintReset() {}
  // The paper size in device units for |device_units_per_inch|.
  virtual CefSize GetPdfPaperSize(int device_units_per_inch) {
    return CefSize();
  }
};

#endif  // QUILLON_CEF_INCLUDE_CEF_PRINT_HANDLER_H_
