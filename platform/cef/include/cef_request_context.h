// Request contexts: the storage (cache, cookies, preferences) and the scheme
// handler factories that a group of browsers share.
//
// The global context exists from CefInitialize on. CreateContext makes an
// independent context (its own storage; in memory when cache_path is empty);
// CreateContextShared makes a context that shares the storage of another one
// but has its own handler. Any thread unless a method says otherwise.

#ifndef QUILLON_CEF_INCLUDE_CEF_REQUEST_CONTEXT_H_
#define QUILLON_CEF_INCLUDE_CEF_REQUEST_CONTEXT_H_

#include <vector>

#include "cef_base.h"
#include "cef_callback.h"
#include "cef_request_context_handler.h"
#include "cef_scheme.h"
#include "cef_values.h"

// Settings of a new request context. Default construction gives an in-memory
// context with default behaviour.
class CefRequestContextSettings {
 public:
  CefRequestContextSettings() = default;

  // Folder for the cache and other persistent data; empty keeps everything
  // in memory.
  CefString cache_path;
  // Keep session cookies (those without an expiry) across restarts; needs a
  // cache_path.
  int persist_session_cookies = 0;
  // Keep preferences in a file under cache_path.
  int persist_user_preferences = 0;
  // Accept invalid certificates without asking (testing only).
  int ignore_certificate_errors = 0;
  // Comma-separated language list for Accept-Language; empty inherits the
  // global one.
  CefString accept_language_list;
};

class CefRequestContext : public virtual CefBaseRefCounted {
 public:
  // The context of browsers created without one.
  static CefRefPtr<CefRequestContext> GetGlobalContext();
  // A new context with storage of its own. |handler| may be null.
  static CefRefPtr<CefRequestContext> CreateContext(
      const CefRequestContextSettings& settings,
      CefRefPtr<CefRequestContextHandler> handler);
  // A new context sharing the storage of |other| (the global context when
  // |other| is null), with a handler of its own. |handler| may be null.
  static CefRefPtr<CefRequestContext> CreateContext(
      CefRefPtr<CefRequestContext> other,
      CefRefPtr<CefRequestContextHandler> handler) {
    return CreateContextShared(other, handler);
  }
  // The same as CreateContext with another context.
  static CefRefPtr<CefRequestContext> CreateContextShared(
      CefRefPtr<CefRequestContext> other,
      CefRefPtr<CefRequestContextHandler> handler);

  // True when |other| is this very context (or both are the global one).
  virtual bool IsSame(CefRefPtr<CefRequestContext> other) = 0;
  // True when |other| uses the same storage.
  virtual bool IsSharingWith(CefRefPtr<CefRequestContext> other) = 0;
  virtual bool IsGlobal() = 0;
  virtual CefRefPtr<CefRequestContextHandler> GetHandler() = 0;
  // Empty for an in-memory context.
  virtual CefString GetCachePath() = 0;

  // The cookie manager of this context's storage; |callback|, when given, is
  // told on the IO thread once the manager is ready.
  virtual CefRefPtr<CefCookieManager> GetDefaultCookieManager(
      CefRefPtr<CefCompletionCallback> callback) = 0;

  // Same as CefRegisterSchemeHandlerFactory, for this context's storage.
  virtual bool RegisterSchemeHandlerFactory(
      const CefString& scheme_name,
      const CefString& domain_name,
      CefRefPtr<CefSchemeHandlerFactory> factory) = 0;
  virtual bool ClearSchemeHandlerFactories() = 0;

  // Preferences are named by dotted paths ("intl.accept_languages"). Any
  // thread (the values sit behind a lock); contexts sharing storage share
  // them.
  virtual bool HasPreference(const CefString& name) = 0;
  // A copy of the value, or null when there is no such preference.
  virtual CefRefPtr<CefValue> GetPreference(const CefString& name) = 0;
  // Every preference as a tree of dictionaries (a copy); with
  // |include_defaults| false only those that were set.
  virtual CefRefPtr<CefDictionaryValue> GetAllPreferences(
      bool include_defaults) = 0;
  virtual bool CanSetPreference(const CefString& name) = 0;
  // Sets |name| to |value| (null restores the default). False with |error|
  // set when the name is unknown or the type differs from the default's.
  virtual bool SetPreference(const CefString& name,
                             CefRefPtr<CefValue> value,
                             CefString& error) = 0;

  // Forgets certificate errors the user accepted; |callback| runs on the UI
  // thread when done.
  virtual void ClearCertificateExceptions(
      CefRefPtr<CefCompletionCallback> callback) = 0;
  // Closes idle connections; |callback| runs on the UI thread when done.
  virtual void CloseAllConnections(
      CefRefPtr<CefCompletionCallback> callback) = 0;
};

#endif  // QUILLON_CEF_INCLUDE_CEF_REQUEST_CONTEXT_H_
