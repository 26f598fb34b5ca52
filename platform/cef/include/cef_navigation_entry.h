// CefNavigationEntry: one entry of a browser's session history, as handed to
// a CefNavigationEntryVisitor (cef_browser.h) or returned by
// GetVisibleNavigationEntry. A snapshot: it does not change afterwards. UI
// thread. The engine makes entries with cef_internal::CreateNavigationEntry
// (engine/navigation_entry_impl.h).

#ifndef QUILLON_CEF_INCLUDE_CEF_NAVIGATION_ENTRY_H_
#define QUILLON_CEF_INCLUDE_CEF_NAVIGATION_ENTRY_H_

#include "cef_base.h"
#include "cef_ssl_status.h"
#include "cef_time.h"
#include "internal/cef_types_net.h"

class CefNavigationEntry : public virtual CefBaseRefCounted {
 public:
  typedef cef_transition_type_t TransitionType;

  // False for an entry that describes nothing (a default one).
  virtual bool IsValid() = 0;
  // The URL shown for the entry (may differ from GetURL, e.g. view-source:).
  virtual CefString GetURL() = 0;
  virtual CefString GetDisplayURL() = 0;
  // The URL first asked for, before any redirect.
  virtual CefString GetOriginalURL() = 0;
  virtual CefString GetTitle() = 0;
  // How the user reached the entry.
  virtual TransitionType GetTransitionType() = 0;
  virtual bool HasPostData() = 0;
  // When the load finished; zero while it has not.
  virtual CefTime GetCompletionTime() = 0;
  // HTTP status of the last load of the entry; 0 when not an HTTP load.
  virtual int GetHttpStatusCode() = 0;
  // The connection's security state; null when unknown.
  virtual CefRefPtr<CefSSLStatus> GetSSLStatus() = 0;
};

#endif  // QUILLON_CEF_INCLUDE_CEF_NAVIGATION_ENTRY_H_
