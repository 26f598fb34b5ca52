// CefMenuModelDelegate: what a menu model tells its owner. Implemented by the
// program; called on the UI thread.

#ifndef QUILLON_CEF_INCLUDE_CEF_MENU_MODEL_DELEGATE_H_
#define QUILLON_CEF_INCLUDE_CEF_MENU_MODEL_DELEGATE_H_

#include "cef_base.h"
#include "internal/cef_browser_types.h"
#include "internal/cef_types_wrappers.h"

class CefMenuModel;

class CefMenuModelDelegate : public virtual CefBaseRefCounted {
 public:
  // The item |command_id| of |menu_model| was chosen.
  virtual void ExecuteCommand(CefRefPtr<CefMenuModel> menu_model,
                              int command_id,
                              cef_event_flags_t event_flags) = 0;
  // The pointer moved outside the menu while it is shown.
  virtual void MouseOutsideMenu(CefRefPtr<CefMenuModel> menu_model,
                                const CefPoint& screen_point) {}
  // A submenu opening or closing that the menu could not handle itself
  // (keyboard navigation off the ends of a menu bar).
  virtual void UnhandledOpenSubmenu(CefRefPtr<CefMenuModel> menu_model,
                                    bool is_rtl) {}
  virtual void UnhandledCloseSubmenu(CefRefPtr<CefMenuModel> menu_model,
                                     bool is_rtl) {}
  virtual void MenuWillShow(CefRefPtr<CefMenuModel> menu_model) {}
  virtual void MenuClosed(CefRefPtr<CefMenuModel> menu_model) {}
  // May change |label| before it is shown; true when it did.
  virtual bool FormatLabel(CefRefPtr<CefMenuModel> menu_model,
                           CefString& label) {
    return false;
  }
};

#endif  // QUILLON_CEF_INCLUDE_CEF_MENU_MODEL_DELEGATE_H_
