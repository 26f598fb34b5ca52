// Making CefNavigationEntry snapshots (the browser core, from its history).

#ifndef QUILLON_CEF_ENGINE_NAVIGATION_ENTRY_IMPL_H_
#define QUILLON_CEF_ENGINE_NAVIGATION_ENTRY_IMPL_H_

#include "cef_navigation_entry.h"

namespace cef_internal {

struct NavigationEntryValues {
  CefString url;
  CefString display_url;
  CefString original_url;
  CefString title;
  cef_transition_type_t transition_type = TT_EXPLICIT;
  bool has_post_data = false;
  CefTime completion_time;
  int http_status_code = 0;
};

// An entry holding |values|; IsValid() is true when |values.url| is not
// empty. |ssl_status| may be null.
CefRefPtr<CefNavigationEntry> CreateNavigationEntry(
    const NavigationEntryValues& values,
    CefRefPtr<CefSSLStatus> ssl_status);

}  // namespace cef_internal

#endif  // QUILLON_CEF_ENGINE_NAVIGATION_ENTRY_IMPL_H_
