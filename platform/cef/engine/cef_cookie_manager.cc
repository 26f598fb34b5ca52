/*
 * Implements the engine's cookie manager on top of a shared CookieStore. Each public call checks
 * its URL on the caller's thread, copies the current store pointer under the mutex, and posts the
 * real work to the IO thread, where the store runs and the caller's callback is told. A call
 * returns false when the URL is refused or the post fails; nothing is queued then and no callback
 * follows. The global manager lives for the whole process and can have its store swapped, while
 * CreateManager builds a manager around a MemoryCookieStore for a folder. http, https, ws and wss
 * are always accepted, and further schemes come from SetSupportedSchemes.
 */
#include <memory>
#include <mutex>
#include <set>

#include "base/cef_logging.h"
#include "cef_cookie.h"
#include "cef_task.h"
#include "cookie_store.h"

namespace cef_internal {

namespace {

// Runs |closure| on the IO thread; false when that thread is not running.
bool PostToIo(std::function<void()> closure) {
  // A failed post means nothing is queued, so no callback will follow; callers hand the false on
  // to their own caller.
  if (!CefPostTask(TID_IO, CefCreateClosureTask(std::move(closure)))) {
    LOG(WARNING) << "cookies: the engine's IO thread is not running";
    return false;
  }
  return true;
}

class CookieManagerImpl : public CefCookieManager {
 public:
  explicit CookieManagerImpl(std::shared_ptr<CookieStore> store)
      : store_(std::move(store)) {}

  std::shared_ptr<CookieStore> store() { return store_copy(); }

  // Calls made afterwards use the new store; tasks already posted keep the pointer they copied.
  void SetStore(std::shared_ptr<CookieStore> store) {
    std::lock_guard<std::mutex> lock(mutex_);
    store_ = std::move(store);
  }

  // Tells |callback| on the IO thread that the manager is ready.
  void NotifyReady(CefRefPtr<CefCompletionCallback> callback) {
    // A null callback posts nothing.
    if (callback)
      PostToIo([callback] { callback->OnComplete(); });
  }

  void SetSupportedSchemes(const std::vector<CefString>& schemes,
                           CefRefPtr<CefCompletionCallback> callback) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      extra_schemes_.clear();
      for (const CefString& scheme : schemes) {
        std::string lower = scheme.ToString();
        for (char& c : lower)
          c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        extra_schemes_.insert(lower);
      }
    }
    NotifyReady(callback);
  }

  bool VisitAllCookies(CefRefPtr<CefCookieVisitor> visitor) override {
    if (!visitor)
      return false;
    // A null URL means every cookie, http-only ones included.
    return Visit(nullptr, true, visitor);
  }

  bool VisitUrlCookies(const CefString& url,
                       bool includeHttpOnly,
                       CefRefPtr<CefCookieVisitor> visitor) override {
    CookieUrl parsed;
    if (!visitor || !ParseSupported(url, &parsed))
      return false;
    return Visit(&parsed, includeHttpOnly, visitor);
  }

  bool SetCookie(const CefString& url,
                 const CefCookie& cookie,
                 CefRefPtr<CefSetCookieCallback> callback) override {
    CookieUrl parsed;
    if (!ParseSupported(url, &parsed))
      return false;
    std::shared_ptr<CookieStore> store = store_copy();
    // True means only that the task was queued. Whether the store accepted the cookie reaches the
    // callback, on the IO thread.
    return PostToIo([store, parsed, cookie, callback] {
      store->SetCookie(parsed, cookie, [callback](bool success) {
        if (callback)
          callback->OnComplete(success);
      });
    });
  }

  bool DeleteCookies(const CefString& url,
                     const CefString& cookie_name,
                     CefRefPtr<CefDeleteCookiesCallback> callback) override {
    // An empty URL leaves parsed null, which the store takes as no URL filter. This path uses
    // ParseCookieUrl directly, without the scheme check.
    std::shared_ptr<CookieUrl> parsed;
    if (!url.empty()) {
      parsed = std::make_shared<CookieUrl>();
      if (!ParseCookieUrl(url.ToString(), parsed.get()))
        return false;
    }
    std::shared_ptr<CookieStore> store = store_copy();
    std::string name = cookie_name.ToString();
    return PostToIo([store, parsed, name, callback] {
      store->DeleteCookies(parsed.get(), name, [callback](int deleted) {
        if (callback)
          callback->OnComplete(deleted);
      });
    });
  }

  bool SetStoragePath(const CefString& path,
                      bool persist_session_cookies,
                      CefRefPtr<CefCompletionCallback> callback) override {
    // A new store for the new place; the old one is written out first so
    // that nothing set so far is lost.
    std::shared_ptr<CookieStore> old_store = store_copy();
    std::string folder = path.ToString();
    // Holds a reference so the manager outlives the posted task.
    CefRefPtr<CookieManagerImpl> self = this;
    return PostToIo(
        [self, old_store, folder, persist_session_cookies, callback] {
          old_store->Flush([] {});
          self->SetStore(std::make_shared<MemoryCookieStore>(
              folder, persist_session_cookies));
          if (callback)
            callback->OnComplete();
        });
  }

  bool FlushStore(CefRefPtr<CefCompletionCallback> callback) override {
    std::shared_ptr<CookieStore> store = store_copy();
    return PostToIo([store, callback] {
      store->Flush([callback] {
        if (callback)
          callback->OnComplete();
      });
    });
  }

 private:
  // Copies the pointer under the lock, so a holder keeps its store alive after a swap.
  std::shared_ptr<CookieStore> store_copy() {
    std::lock_guard<std::mutex> lock(mutex_);
    return store_;
  }

  bool ParseSupported(const CefString& url, CookieUrl* parsed) {
    if (!ParseCookieUrl(url.ToString(), parsed))
      return false;
    // The defaults need no lock; only the extras can change under SetSupportedSchemes.
    static const char* const kDefaultSchemes[] = {"http", "https", "ws", "wss"};
    for (const char* scheme : kDefaultSchemes) {
      if (parsed->scheme == scheme)
        return true;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    return extra_schemes_.count(parsed->scheme) != 0;
  }

  bool Visit(const CookieUrl* url,
             bool include_http_only,
             CefRefPtr<CefCookieVisitor> visitor) {
    std::shared_ptr<CookieStore> store = store_copy();
    // The caller's URL may be gone by the time the task runs, so it is copied.
    std::shared_ptr<CookieUrl> url_copy =
        url ? std::make_shared<CookieUrl>(*url) : nullptr;
    return PostToIo([store, url_copy, include_http_only, visitor]() mutable {
      store->GetCookies(
          url_copy.get(), include_http_only,
          [store, visitor](std::vector<CefCookie> cookies) mutable {
            // The visitor returns false to stop: with 3 cookies and false returned at index 1,
            // cookie 2 is never seen. A cookie the visitor marks is deleted from the store
            // captured above.
            int total = static_cast<int>(cookies.size());
            for (int i = 0; i < total; ++i) {
              bool delete_cookie = false;
              bool more = visitor->Visit(cookies[i], i, total, delete_cookie);
              if (delete_cookie)
                store->DeleteCookie(cookies[i], [](bool) {});
              if (!more)
                break;
            }
            // The visitor learns that the visit is over by its release,
            // which happens here, on the IO thread.
            visitor = nullptr;
          });
    });
  }

  // Guards store_ and extra_schemes_.
  std::mutex mutex_;
  std::shared_ptr<CookieStore> store_;
  std::set<std::string> extra_schemes_;

  IMPLEMENT_REFCOUNTING(CookieManagerImpl);
};

CookieManagerImpl* GlobalManager() {
  // Lives for the whole process, like the global request context.
  static CookieManagerImpl* manager = [] {
    // The extra AddRef keeps the count from dropping to zero, so the object is never freed. Its
    // first store has an empty path and does not persist session cookies. As a static local it is
    // built once, even with concurrent first calls.
    CookieManagerImpl* created = new CookieManagerImpl(
        std::make_shared<MemoryCookieStore>(std::string(), false));
    created->AddRef();
    return created;
  }();
  return manager;
}

}  // namespace

std::shared_ptr<CookieStore> GetGlobalCookieStore() {
  return GlobalManager()->store();
}

void SetGlobalCookieStore(std::shared_ptr<CookieStore> store) {
  GlobalManager()->SetStore(std::move(store));
}

}  // namespace cef_internal

CefRefPtr<CefCookieManager> CefCookieManager::GetGlobalManager(
    CefRefPtr<CefCompletionCallback> callback) {
  cef_internal::CookieManagerImpl* manager = cef_internal::GlobalManager();
  // Every call returns the same object; the callback is told on the IO thread.
  manager->NotifyReady(callback);
  return manager;
}

CefRefPtr<CefCookieManager> CefCookieManager::CreateManager(
    const CefString& path,
    bool persist_session_cookies,
    CefRefPtr<CefCompletionCallback> callback) {
  // Reading the file happens here rather than on the IO thread: the manager
  // must be complete when returned, and the file is small.
  CefRefPtr<cef_internal::CookieManagerImpl> manager =
      new cef_internal::CookieManagerImpl(
          std::make_shared<cef_internal::MemoryCookieStore>(
              path.ToString(), persist_session_cookies));
  manager->NotifyReady(callback);
  // The raw pointer becomes a new reference in the returned CefRefPtr before manager goes away, so
  // the object survives.
  return manager.get();
}
