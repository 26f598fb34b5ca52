/*
 * Holds one navigation as a ref-counted, read-only snapshot, built by CreateNavigationEntry from a
 * copied values struct and an SSL status. Each getter returns a stored field. The display and
 * original URLs fall back to the main URL when they are empty.
 */
#include "navigation_entry_impl.h"

#include "cef_ssl_status.h"

namespace cef_internal {

namespace {

class NavigationEntryImpl : public CefNavigationEntry {
 public:
  NavigationEntryImpl(const NavigationEntryValues& values,
                      CefRefPtr<CefSSLStatus> ssl_status)
      : values_(values), ssl_status_(ssl_status) {}

  // An entry counts as valid only when it has a URL. The other fields are not checked.
  bool IsValid() override { return !values_.url.empty(); }
  CefString GetURL() override { return values_.url; }
  CefString GetDisplayURL() override {
    return values_.display_url.empty() ? values_.url : values_.display_url;
  }
  CefString GetOriginalURL() override {
    return values_.original_url.empty() ? values_.url : values_.original_url;
  }
  CefString GetTitle() override { return values_.title; }
  TransitionType GetTransitionType() override {
    return values_.transition_type;
  }
  bool HasPostData() override { return values_.has_post_data; }
  CefTime GetCompletionTime() override { return values_.completion_time; }
  int GetHttpStatusCode() override { return values_.http_status_code; }
  // Returns the status passed at creation, which may be null if the creator passed none.
  CefRefPtr<CefSSLStatus> GetSSLStatus() override { return ssl_status_; }

 private:
  const NavigationEntryValues values_;
  CefRefPtr<CefSSLStatus> ssl_status_;

  IMPLEMENT_REFCOUNTING(NavigationEntryImpl);
};

}  // namespace

CefRefPtr<CefNavigationEntry> CreateNavigationEntry(
    const NavigationEntryValues& values,
    CefRefPtr<CefSSLStatus> ssl_status) {
  return new NavigationEntryImpl(values, ssl_status);
}

}  // namespace cef_internal
