// CefResourceManager: answers requests from an ordered list of providers.
//
// A client calls OnBeforeResourceLoad and GetResourceHandler of the manager
// from the same methods of its CefRequestHandler. For each request the
// providers are asked in order (lowest order number first, then in the order
// they were added) until one continues the request with a handler or stops
// it; a provider that passes (OnRequest false, or Continue(nullptr)) hands the
// request to the next one. When none answers, the request goes on as if the
// manager were not there.
//
// Threads: the manager's state lives on the IO thread. Add*, Remove* and
// Set* may be called on any thread (they are carried out on the IO thread
// when the engine runs one). OnBeforeResourceLoad, GetResourceHandler and
// the providers' OnRequest run on the IO thread; Request::Continue and Stop
// may be called on any thread.

#ifndef QUILLON_CEF_INCLUDE_WRAPPER_CEF_RESOURCE_MANAGER_H_
#define QUILLON_CEF_INCLUDE_WRAPPER_CEF_RESOURCE_MANAGER_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/cef_scoped_refptr.h"
#include "cef_base.h"
#include "cef_browser.h"
#include "cef_frame.h"
#include "cef_request.h"
#include "cef_request_callback.h"
#include "cef_resource_handler.h"
#include "internal/cef_types_net.h"


class CefResourceManager
    : public CefRefCountedThreadSafe<CefResourceManager> {
 public:
  // Turns a request URL into the URL the providers match against. The
  // default drops the query and the fragment.
  typedef std::function<std::string(const std::string& url)> UrlFilter;
  // Gives the MIME type for a URL. The default looks at the extension of the
  // path ("text/html" when it has none or it is unknown).
  typedef std::function<std::string(const std::string& url)> MimeTypeResolver;

  class RequestState;

  // One request as a provider sees it. The provider answers with Continue or
  // Stop, exactly once (later answers are ignored).
  class Request : public CefRefCountedThreadSafe<Request> {
   public:
    // The filtered URL.
    std::string url() const { return url_; }
    CefRefPtr<CefBrowser> browser() const;
    CefRefPtr<CefFrame> frame() const;
    // The request as the engine gave it (its unfiltered URL); read-only use.
    CefRefPtr<CefRequest> request() const;
    UrlFilter url_filter() const { return url_filter_; }
    MimeTypeResolver mime_type_resolver() const { return mime_type_resolver_; }

    // Answers with |handler|; a null handler passes the request to the next
    // provider.
    void Continue(CefRefPtr<CefResourceHandler> handler);
    // Ends the search: no provider answers, the request goes on without the
    // manager.
    void Stop();

   private:
    friend class CefResourceManager;
    friend class CefRefCountedThreadSafe<Request>;

    Request(std::shared_ptr<RequestState> state,
            const std::string& url,
            UrlFilter url_filter,
            MimeTypeResolver mime_type_resolver);
    ~Request();

    std::shared_ptr<RequestState> state_;
    const std::string url_;
    const UrlFilter url_filter_;
    const MimeTypeResolver mime_type_resolver_;

    DISALLOW_COPY_AND_ASSIGN(Request);
  };

  // Implemented by the program (or the manager's own providers). Owned by the
  // manager once added; deleted on the IO thread.
  class Provider {
   public:
    // True when this provider takes the request: it must then call
    // Continue or Stop on |request| (now or later). False passes it on.
    virtual bool OnRequest(scoped_refptr<Request> request) = 0;
    // A request this provider held was cancelled (the provider was removed);
    // its Continue and Stop now do nothing.
    virtual void OnRequestCanceled(scoped_refptr<Request> request) {}
    virtual ~Provider() {}
  };

  CefResourceManager();

  // Serves |content| for the URL |url| (compared with the filtered URL). An
  // empty |mime_type| asks the resolver.
  void AddContentProvider(const std::string& url,
                          const std::string& content,
                          const std::string& mime_type,
                          int order,
                          const std::string& identifier);
  // Serves the files below |directory_path| for URLs starting with
  // |url_path|. Paths that climb out of the directory are not served.
  void AddDirectoryProvider(const std::string& url_path,
                            const std::string& directory_path,
                            int order,
                            const std::string& identifier);
  // Takes ownership of |provider|; a null provider is ignored.
  void AddProvider(Provider* provider, int order, const std::string& identifier);
  // Removes every provider added with |identifier| (requests they held move
  // on to the next provider).
  void RemoveProviders(const std::string& identifier);
  void RemoveAllProviders();

  // A null resolver or filter restores the default.
  void SetMimeTypeResolver(const MimeTypeResolver& resolver);
  void SetUrlFilter(const UrlFilter& filter);

  // Call from CefRequestHandler::OnBeforeResourceLoad. RV_CONTINUE when there
  // is no provider; otherwise RV_CONTINUE_ASYNC and |callback| is told once
  // the providers have decided. IO thread.
  cef_return_value_t OnBeforeResourceLoad(
      CefRefPtr<CefBrowser> browser,
      CefRefPtr<CefFrame> frame,
      CefRefPtr<CefRequest> request,
      CefRefPtr<CefRequestCallback> callback);

  // Call from CefRequestHandler::GetResourceHandler: the handler a provider
  // chose for |request|, or null. IO thread.
  CefRefPtr<CefResourceHandler> GetResourceHandler(
      CefRefPtr<CefBrowser> browser,
      CefRefPtr<CefFrame> frame,
      CefRefPtr<CefRequest> request);

 private:
  friend class CefRefCountedThreadSafe<CefResourceManager>;
  struct ProviderEntry;
  struct Impl;

  ~CefResourceManager();

  // Runs |task| on the IO thread: posted when the engine runs one and this is
  // not it, at once otherwise.
  void RunOnIO(std::function<void()> task);

  std::shared_ptr<Impl> impl_;

  DISALLOW_COPY_AND_ASSIGN(CefResourceManager);
};

#endif  // QUILLON_CEF_INCLUDE_WRAPPER_CEF_RESOURCE_MANAGER_H_
