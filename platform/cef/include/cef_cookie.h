// Cookies: CefCookie, CefCookieManager and its callbacks.
//
// A manager holds the cookies of one request context. Its operations run on
// the IO thread: they may be called on any thread once the engine runs, and
// their visitors and callbacks are called on the IO thread. Calls made while
// the engine's IO thread is not running return false and do nothing.

#ifndef QUILLON_CEF_INCLUDE_CEF_COOKIE_H_
#define QUILLON_CEF_INCLUDE_CEF_COOKIE_H_

#include <vector>

#include "cef_base.h"
#include "cef_callback.h"
#include "cef_time.h"

class CefCookie {
 public:
  CefString name;
  CefString value;
  // A domain cookie has a domain starting with '.', and is sent to that
  // domain and its sub-domains; a host cookie has the bare host name.
  CefString domain;
  CefString path;
  // Sent over secure (https) connections only.
  int secure = 0;
  // Not visible to page script.
  int httponly = 0;
  // Set by the manager.
  CefTime creation;
  CefTime last_access;
  // A session cookie (has_expires 0) lives until the process ends.
  int has_expires = 0;
  CefTime expires;
};

class CefCookieVisitor : public virtual CefBaseRefCounted {
 public:
  // Called once per cookie; |count| is its 0-based index among |total|. Set
  // |deleteCookie| to delete it. Return false to stop visiting. Not called at
  // all when there are no cookies.
  virtual bool Visit(const CefCookie& cookie,
                     int count,
                     int total,
                     bool& deleteCookie) = 0;
};

class CefSetCookieCallback : public virtual CefBaseRefCounted {
 public:
  virtual void OnComplete(bool success) = 0;
};

class CefDeleteCookiesCallback : public virtual CefBaseRefCounted {
 public:
  virtual void OnComplete(int num_deleted) = 0;
};

class CefCookieManager : public virtual CefBaseRefCounted {
 public:
  // The manager of the global request context. |callback|, when given, is
  // told on the IO thread once the manager can be used.
  static CefRefPtr<CefCookieManager> GetGlobalManager(
      CefRefPtr<CefCompletionCallback> callback);

  // A new manager. With a non-empty |path| its persistent cookies (and its
  // session cookies too when |persist_session_cookies|) are kept in a file in
  // that folder (created when missing), read now and written by FlushStore.
  static CefRefPtr<CefCookieManager> CreateManager(
      const CefString& path,
      bool persist_session_cookies,
      CefRefPtr<CefCompletionCallback> callback);

  // Schemes whose URLs may have cookies, besides "http", "https", "ws" and
  // "wss", which always may. Replaces the previous list.
  virtual void SetSupportedSchemes(
      const std::vector<CefString>& schemes,
      CefRefPtr<CefCompletionCallback> callback) = 0;

  // Every cookie, ordered by domain, then longer paths first, then creation.
  virtual bool VisitAllCookies(CefRefPtr<CefCookieVisitor> visitor) = 0;

  // The cookies a request to |url| would send (domain, path, secure and
  // expiry rules), longer paths first, then by creation; http-only ones only
  // with |includeHttpOnly|.
  virtual bool VisitUrlCookies(const CefString& url,
                               bool includeHttpOnly,
                               CefRefPtr<CefCookieVisitor> visitor) = 0;

  // Sets |cookie| as if |url| had answered with it. An empty domain makes a
  // host cookie of |url|'s host; a given domain must be |url|'s host or one
  // of its parents. An empty path means the folder of |url|'s path. The
  // cookie replaces one of the same name, domain and path. Returns false at
  // once for a URL that is not valid or of an unsupported scheme; otherwise
  // |callback| gets the outcome.
  virtual bool SetCookie(const CefString& url,
                         const CefCookie& cookie,
                         CefRefPtr<CefSetCookieCallback> callback) = 0;

  // Empty |url| and |cookie_name|: deletes every cookie. |url| alone: the
  // host cookies of its host, whatever their path. Both: the cookies named
  // |cookie_name| that a request to |url| would send. Returns false at once
  // for a URL that is not valid.
  virtual bool DeleteCookies(const CefString& url,
                             const CefString& cookie_name,
                             CefRefPtr<CefDeleteCookiesCallback> callback) = 0;

  // Moves the manager's storage to the folder |path| (empty: memory only),
  // loading what the new place holds.
  virtual bool SetStoragePath(const CefString& path,
                              bool persist_session_cookies,
                              CefRefPtr<CefCompletionCallback> callback) = 0;

  // Writes the cookies to storage now.
  virtual bool FlushStore(CefRefPtr<CefCompletionCallback> callback) = 0;
};

#endif  // QUILLON_CEF_INCLUDE_CEF_COOKIE_H_
