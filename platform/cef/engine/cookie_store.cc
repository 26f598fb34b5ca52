/*
 * An in-memory cookie jar that can be backed by a JSON file in a folder. Callers turn a URL into
 * scheme, lowercased host, path and a secure flag with ParseCookieUrl, and the store matches that
 * against its cookies with the domain and path rules below. SetCookie normalizes domain and path,
 * then replaces any cookie with the same name, domain and path. Every store method reports through
 * its callback, called before it returns. Expired cookies are dropped lazily on reads, loads and
 * saves; the file is read once in the constructor and written only by Flush.
 */
#include "cookie_store.h"

#include <errno.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "base/cef_logging.h"

namespace cef_internal {

namespace {

// Byte-wise ASCII lowercasing; the unsigned char cast keeps bytes above 127 from reaching tolower
// as negative values.
std::string Lower(std::string text) {
  for (char& c : text)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool IsIpAddress(const std::string& host) {
  if (host.find(':') != std::string::npos)
    return true;  // IPv6
  return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c)) || c == '.';
  });
}

double Seconds(const CefTime& time) {
  return time.GetDoubleT();
}

// Session cookies (no has_expires) never expire here; an expiry equal to now already counts as
// expired.
bool IsExpired(const CefCookie& cookie, double now) {
  return cookie.has_expires && Seconds(cookie.expires) <= now;
}

double NowSeconds() {
  return CefTimeNow().GetDoubleT();
}

bool SameKey(const CefCookie& a, const CefCookie& b) {
  return a.name == b.name && a.domain == b.domain && a.path == b.path;
}

// Longer paths first, then older cookies first (RFC 6265 5.4).
bool SendOrder(const CefCookie& a, const CefCookie& b) {
  if (a.path.length() != b.path.length())
    return a.path.length() > b.path.length();
  return Seconds(a.creation) < Seconds(b.creation);
}

// Times are stored as double seconds, the form FromJson reads back.
nlohmann::json ToJson(const CefCookie& cookie) {
  return nlohmann::json{{"name", cookie.name.ToString()},
                        {"value", cookie.value.ToString()},
                        {"domain", cookie.domain.ToString()},
                        {"path", cookie.path.ToString()},
                        {"secure", cookie.secure != 0},
                        {"httponly", cookie.httponly != 0},
                        {"creation", Seconds(cookie.creation)},
                        {"last_access", Seconds(cookie.last_access)},
                        {"has_expires", cookie.has_expires != 0},
                        {"expires", Seconds(cookie.expires)}};
}

// Name, value, domain and path must be strings or the item is rejected. Missing or non-boolean
// flags become 0, and missing times leave the field as it was.
bool FromJson(const nlohmann::json& item, CefCookie* cookie) {
  if (!item.is_object())
    return false;
  auto text = [&item](const char* key, CefString* out) {
    auto it = item.find(key);
    if (it == item.end() || !it->is_string())
      return false;
    *out = it->get<std::string>();
    return true;
  };
  auto flag = [&item](const char* key) {
    auto it = item.find(key);
    return it != item.end() && it->is_boolean() && it->get<bool>() ? 1 : 0;
  };
  auto time = [&item](const char* key, CefTime* out) {
    auto it = item.find(key);
    if (it != item.end() && it->is_number())
      out->SetDoubleT(it->get<double>());
  };
  if (!text("name", &cookie->name) || !text("value", &cookie->value) ||
      !text("domain", &cookie->domain) || !text("path", &cookie->path)) {
    return false;
  }
  cookie->secure = flag("secure");
  cookie->httponly = flag("httponly");
  cookie->has_expires = flag("has_expires");
  time("creation", &cookie->creation);
  time("last_access", &cookie->last_access);
  time("expires", &cookie->expires);
  return true;
}

}  // namespace

bool ParseCookieUrl(const std::string& url, CookieUrl* out) {
  size_t colon = url.find(':');
  if (colon == std::string::npos || colon == 0)
    return false;
  std::string scheme = Lower(url.substr(0, colon));
  if (!std::isalpha(static_cast<unsigned char>(scheme[0])))
    return false;
  for (char c : scheme) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' &&
        c != '.')
      return false;
  }
  // Only URLs with an authority are accepted, so "mailto:x" fails here.
  if (url.compare(colon + 1, 2, "//") != 0)
    return false;
  size_t authority_start = colon + 3;
  size_t authority_end = url.find_first_of("/?#", authority_start);
  if (authority_end == std::string::npos)
    authority_end = url.size();
  std::string authority =
      url.substr(authority_start, authority_end - authority_start);
  // Userinfo is cut at the last '@', so only the host part remains.
  size_t at = authority.rfind('@');
  if (at != std::string::npos)
    authority = authority.substr(at + 1);
  std::string host;
  // A bracketed IPv6 host loses its brackets, so "[::1]:80" gives "::1", which IsIpAddress then
  // recognizes by its colon.
  if (!authority.empty() && authority[0] == '[') {
    size_t close = authority.find(']');
    if (close == std::string::npos)
      return false;
    host = authority.substr(1, close - 1);
  } else {
    host = authority.substr(0, authority.find(':'));
  }
  if (host.empty())
    return false;
  std::string path;
  if (authority_end < url.size() && url[authority_end] == '/') {
    size_t path_end = url.find_first_of("?#", authority_end);
    path = url.substr(authority_end, path_end == std::string::npos
                                         ? std::string::npos
                                         : path_end - authority_end);
  }
  if (path.empty())
    path = "/";
  out->scheme = scheme;
  out->host = Lower(host);
  out->path = path;
  out->secure = scheme == "https" || scheme == "wss";
  return true;
}

// |host| must already be lowercase, as ParseCookieUrl leaves it. ".example.test" matches
// "example.test" and "a.example.test"; because the compared suffix includes the dot, it does not
// match "badexample.test". IP hosts match only exactly.
bool CookieDomainMatches(const CefCookie& cookie, const std::string& host) {
  std::string domain = Lower(cookie.domain.ToString());
  if (domain.empty())
    return false;
  if (domain[0] != '.')
    return domain == host;  // host cookie
  std::string bare = domain.substr(1);
  if (host == bare)
    return true;
  return host.size() > domain.size() &&
         host.compare(host.size() - domain.size(), domain.size(), domain) ==
             0 &&
         !IsIpAddress(host);
}

// "/a" matches "/a/b" because the next request character is '/', but not "/ab"; "/a/" matches
// "/a/b" through its trailing slash.
bool CookiePathMatches(const std::string& cookie_path,
                       const std::string& request_path) {
  if (cookie_path == request_path)
    return true;
  if (request_path.compare(0, cookie_path.size(), cookie_path) != 0)
    return false;
  return (!cookie_path.empty() && cookie_path.back() == '/') ||
         request_path[cookie_path.size()] == '/';
}

// "/a/b/c" gives "/a/b", "/a" gives "/", and a path without a leading '/' gives "/".
std::string DefaultCookiePath(const std::string& url_path) {
  if (url_path.empty() || url_path[0] != '/')
    return "/";
  size_t last = url_path.rfind('/');
  if (last == 0)
    return "/";
  return url_path.substr(0, last);
}

// Creates the folder one component at a time with mode 0700, for example "/x" and then "/x/y". The
// search starts at index 1 so a leading '/' is not a component. After a failed mkdir the file path
// is still set and Load still runs.
MemoryCookieStore::MemoryCookieStore(const std::string& folder,
                                     bool persist_session_cookies)
    : persist_session_cookies_(persist_session_cookies) {
  if (!folder.empty()) {
    // Creates the missing parents too.
    for (size_t slash = folder.find('/', 1);;
         slash = folder.find('/', slash + 1)) {
      std::string part = folder.substr(0, slash);
      if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
        PLOG(ERROR) << "cookies: cannot create " << part;
        break;
      }
      // The pass with npos has just created the full folder.
      if (slash == std::string::npos)
        break;
    }
    file_path_ = folder + "/Cookies.json";
    Load();
  }
}

MemoryCookieStore::~MemoryCookieStore() = default;

void MemoryCookieStore::DropExpired() {
  double now = NowSeconds();
  cookies_.erase(std::remove_if(cookies_.begin(), cookies_.end(),
                                [now](const CefCookie& cookie) {
                                  return IsExpired(cookie, now);
                                }),
                 cookies_.end());
}

// A null |url| returns every cookie, secure and httponly ones included, sorted by domain.
// Otherwise only cookies matching the URL's domain, path and security are returned. Their stored
// last_access is updated, since the loop runs by reference before copying.
void MemoryCookieStore::GetCookies(
    const CookieUrl* url,
    bool include_http_only,
    std::function<void(std::vector<CefCookie>)> done) {
  DropExpired();
  std::vector<CefCookie> result;
  CefTime now = CefTimeNow();
  for (CefCookie& cookie : cookies_) {
    if (url) {
      if (!CookieDomainMatches(cookie, url->host) ||
          !CookiePathMatches(cookie.path.ToString(), url->path) ||
          (cookie.secure && !url->secure) ||
          (cookie.httponly && !include_http_only)) {
        continue;
      }
      cookie.last_access = now;
    }
    result.push_back(cookie);
  }
  if (url) {
    std::stable_sort(result.begin(), result.end(), SendOrder);
  } else {
    // The leading dot is ignored when sorting, so ".example.test" groups with "example.test", and
    // SendOrder breaks ties.
    std::stable_sort(
        result.begin(), result.end(),
        [](const CefCookie& a, const CefCookie& b) {
          std::string da = a.domain.ToString();
          std::string db = b.domain.ToString();
          // ".example.test" sorts with "example.test".
          std::string ka = da.empty() || da[0] != '.' ? da : da.substr(1);
          std::string kb = db.empty() || db[0] != '.' ? db : db.substr(1);
          if (ka != kb)
            return ka < kb;
          return SendOrder(a, b);
        });
  }
  done(std::move(result));
}

// Rejects names containing ; = CR or LF and values containing ; CR or LF. An empty domain makes a
// host cookie with no dot. Otherwise the dot-stripped domain must equal the host or be a
// dot-separated suffix of a non-IP host and itself contain a dot. For host "a.example.test",
// "Example.Test" is stored as ".example.test", while "test" is refused.
void MemoryCookieStore::SetCookie(const CookieUrl& url,
                                  const CefCookie& cookie,
                                  std::function<void(bool)> done) {
  CefCookie stored = cookie;
  std::string name = cookie.name.ToString();
  if (name.find_first_of(";=\r\n") != std::string::npos ||
      cookie.value.ToString().find_first_of(";\r\n") != std::string::npos) {
    done(false);
    return;
  }
  std::string domain = Lower(cookie.domain.ToString());
  if (domain.empty()) {
    stored.domain = url.host;
  } else {
    if (domain[0] == '.')
      domain = domain.substr(1);
    // The size check keeps the start offset host.size() - domain.size() - 1 from underflowing.
    bool matches = domain == url.host ||
                   (!IsIpAddress(url.host) && url.host.size() > domain.size() &&
                    url.host.compare(url.host.size() - domain.size() - 1,
                                     domain.size() + 1, "." + domain) == 0 &&
                    domain.find('.') != std::string::npos);
    if (!matches) {
      done(false);
      return;
    }
    stored.domain = IsIpAddress(domain) ? domain : "." + domain;
  }
  std::string path = cookie.path.ToString();
  stored.path =
      path.empty() || path[0] != '/' ? DefaultCookiePath(url.path) : path;
  CefTime now = CefTimeNow();
  // Creation is reset even when a cookie is overwritten, so the replacement sorts as the newest.
  stored.creation = now;
  stored.last_access = now;
  for (auto it = cookies_.begin(); it != cookies_.end(); ++it) {
    if (SameKey(*it, stored)) {
      cookies_.erase(it);
      break;
    }
  }
  // An already expired cookie acts as a deletion: the old one is gone, nothing is added, and the
  // callback still gets true.
  if (!IsExpired(stored, now.GetDoubleT()))
    cookies_.push_back(stored);
  done(true);
}

// Removes the first cookie with an exact name, domain and path; domain spelling must match, dot
// included.
void MemoryCookieStore::DeleteCookie(const CefCookie& cookie,
                                     std::function<void(bool)> done) {
  for (auto it = cookies_.begin(); it != cookies_.end(); ++it) {
    if (SameKey(*it, cookie)) {
      cookies_.erase(it);
      done(true);
      return;
    }
  }
  done(false);
}

// A null |url| removes everything. An empty |name| removes only cookies whose domain equals the
// host exactly, so dot-domain cookies stay. The callback gets the number removed.
void MemoryCookieStore::DeleteCookies(const CookieUrl* url,
                                      const std::string& name,
                                      std::function<void(int)> done) {
  size_t before = cookies_.size();
  cookies_.erase(
      std::remove_if(cookies_.begin(), cookies_.end(),
                     [url, &name](const CefCookie& cookie) {
                       if (!url)
                         return true;
                       if (name.empty()) {
                         // Host cookies of the URL's host, any path.
                         return cookie.domain.ToString() == url->host;
                       }
                       return cookie.name.ToString() == name &&
                              CookieDomainMatches(cookie, url->host) &&
                              CookiePathMatches(cookie.path.ToString(),
                                                url->path);
                     }),
      cookies_.end());
  done(static_cast<int>(before - cookies_.size()));
}

// Without a folder there is no file, and only the callback runs.
void MemoryCookieStore::Flush(std::function<void()> done) {
  if (!file_path_.empty())
    Save();
  done();
}

bool MemoryCookieStore::Load() {
  std::ifstream in(file_path_);
  if (!in)
    return false;  // nothing stored yet
  std::stringstream text;
  text << in.rdbuf();
  // Parsing without exceptions yields a discarded value on bad text, which fails the array check.
  // Unreadable items are skipped one by one.
  nlohmann::json root =
      nlohmann::json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
  if (!root.is_array()) {
    LOG(WARNING) << "cookies: ignoring unreadable " << file_path_;
    return false;
  }
  for (const nlohmann::json& item : root) {
    CefCookie cookie;
    if (FromJson(item, &cookie))
      cookies_.push_back(cookie);
  }
  DropExpired();
  return true;
}

bool MemoryCookieStore::Save() {
  DropExpired();
  nlohmann::json root = nlohmann::json::array();
  for (const CefCookie& cookie : cookies_) {
    // Cookies without an expiry are written only when persist_session_cookies_ is set.
    if (cookie.has_expires || persist_session_cookies_)
      root.push_back(ToJson(cookie));
  }
  // Written aside and renamed, so a crash never leaves half a file.
  std::string temp = file_path_ + ".new";
  {
    std::ofstream out(temp, std::ios::trunc);
    if (!out) {
      LOG(ERROR) << "cookies: cannot write " << temp;
      return false;
    }
    out << root.dump();
    if (!out.good()) {
      LOG(ERROR) << "cookies: cannot write " << temp;
      return false;
    }
  }
  // On POSIX rename replaces an existing file in one step, so readers see either the old file or
  // the new one.
  if (std::rename(temp.c_str(), file_path_.c_str()) != 0) {
    PLOG(ERROR) << "cookies: cannot replace " << file_path_;
    return false;
  }
  return true;
}

}  // namespace cef_internal
