// The cookie storage behind CefCookieManager.
//
// CookieStore is the seam to the back end: the in-memory store below serves
// the engine on its own, and a back end that keeps cookies elsewhere (the
// browser's own cookie jar) supplies its own store. Every call is made on the
// IO thread; a store answers through |done|, on the IO thread, possibly after
// returning.

#ifndef QUILLON_CEF_ENGINE_COOKIE_STORE_H_
#define QUILLON_CEF_ENGINE_COOKIE_STORE_H_

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cef_cookie.h"

namespace cef_internal {

// The parts of a URL that cookie rules look at.
struct CookieUrl {
  std::string scheme;   // lower case
  std::string host;     // lower case, no port, no brackets
  std::string path;     // starts with '/'
  bool secure = false;  // https or wss
};

// False for text that is not an absolute URL with a host.
bool ParseCookieUrl(const std::string& url, CookieUrl* out);

// RFC 6265 matching rules, exposed for the back end and tests.
bool CookieDomainMatches(const CefCookie& cookie, const std::string& host);
bool CookiePathMatches(const std::string& cookie_path,
                       const std::string& request_path);
// The folder of a URL path, the default path of a cookie.
std::string DefaultCookiePath(const std::string& url_path);

class CookieStore {
 public:
  virtual ~CookieStore() = default;

  // Every cookie (|url| null) or those a request to |url| would send.
  virtual void GetCookies(const CookieUrl* url,
                          bool include_http_only,
                          std::function<void(std::vector<CefCookie>)> done) = 0;
  // |cookie| as set by a response of |url|; the store applies the domain and
  // path rules. An already expired cookie deletes its namesake.
  virtual void SetCookie(const CookieUrl& url,
                         const CefCookie& cookie,
                         std::function<void(bool)> done) = 0;
  // Deletes the cookie of exactly this name, domain and path.
  virtual void DeleteCookie(const CefCookie& cookie,
                            std::function<void(bool)> done) = 0;
  // See CefCookieManager::DeleteCookies.
  virtual void DeleteCookies(const CookieUrl* url,
                             const std::string& name,
                             std::function<void(int)> done) = 0;
  virtual void Flush(std::function<void()> done) = 0;
};

// Cookies in memory, optionally backed by a file in |folder| ("" for none):
// loaded at construction, written by Flush.
class MemoryCookieStore : public CookieStore {
 public:
  MemoryCookieStore(const std::string& folder, bool persist_session_cookies);
  ~MemoryCookieStore() override;

  void GetCookies(const CookieUrl* url,
                  bool include_http_only,
                  std::function<void(std::vector<CefCookie>)> done) override;
  void SetCookie(const CookieUrl& url,
                 const CefCookie& cookie,
                 std::function<void(bool)> done) override;
  void DeleteCookie(const CefCookie& cookie,
                    std::function<void(bool)> done) override;
  void DeleteCookies(const CookieUrl* url,
                     const std::string& name,
                     std::function<void(int)> done) override;
  void Flush(std::function<void()> done) override;

  // The file the cookies are kept in ("" when memory only).
  const std::string& file_path() const { return file_path_; }

 private:
  void DropExpired();
  bool Load();
  bool Save();

  std::string file_path_;
  bool persist_session_cookies_;
  std::vector<CefCookie> cookies_;
};

// The store of the global cookie manager (URL requests that may use cookies
// read and write it). Any thread; calls on it go to the IO thread.
std::shared_ptr<CookieStore> GetGlobalCookieStore();

// Gives the global cookie manager a different store (a back end calls this
// once at start-up, before cookies are used).
void SetGlobalCookieStore(std::shared_ptr<CookieStore> store);

}  // namespace cef_internal

#endif  // QUILLON_CEF_ENGINE_COOKIE_STORE_H_
