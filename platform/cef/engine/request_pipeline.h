// The request pipeline: decides every request of a browser, independent of
// any back end.
//
// For one request it runs, in order:
//   1. OnBeforeBrowse (UI thread; navigations only; true cancels),
//   2. OnBeforeResourceLoad (IO; header and URL changes are kept; RV_CANCEL
//      fails with ERR_ABORTED; RV_CONTINUE_ASYNC waits for the callback),
//   3. GetResourceHandler of the client's request handler (IO),
//   4. the scheme handler factory registered for the URL's scheme and domain
//      in the browser's request context (IO),
//   5. otherwise: a scheme the network knows goes to the network with the
//      (possibly changed) request; any other scheme asks OnProtocolExecution
//      (UI) and fails with ERR_UNKNOWN_URL_SCHEME.
// A response served by a resource handler is driven to its end here
// (ProcessRequest, GetResponseHeaders, ReadResponse, with their asynchronous
// callbacks); a network response is handed back by the back end. Either body
// goes through GetResourceResponseFilter's filter before it reaches the sink.
//
// How the core wires it (E1):
//
//   RequestPipeline pipeline(RequestPipeline::EngineThreads());  // one per
//                                                                // process
//   // For each request the back end reports (any thread):
//   RequestPipeline::Params p;
//   p.browser = ...; p.frame = ...;            // may be null
//   p.handler = client->GetRequestHandler();   // may be null
//   p.context = browser's request context;     // null: the global one
//   p.request = CefRequest::Create(); ... plus SetRequestResourceType /
//               SetRequestTransitionType of request_impl.h;  // writable
//   p.is_navigation = true/false;
//   CefRefPtr<RequestJob> job = pipeline.Start(p, sink);
//
// and the back end implements RequestSink to carry out the outcome. After
// RequestSink::OnSendToNetwork, the back end reports what the network
// answered through the job (OnNetworkResponse / OnNetworkData /
// OnNetworkComplete, or OnNetworkRedirect); the pipeline filters the body and
// hands it back through the same sink. RequestJob::Cancel stops a request at
// any stage (the page went away).
//
// Authentication, certificate errors, quota and external protocols that the
// back end meets outside a job go through the Ask* calls below; each answers
// through a closure called exactly once.
//
// Threads: every entry point may be called on any thread. Handler methods run
// on the thread the API documents (hopping there by task). RequestSink methods
// and the Ask* answers run on the IO thread, except AskCertificateError's and
// AskProtocolExecution's answers, which run on the UI thread.

#ifndef QUILLON_CEF_ENGINE_REQUEST_PIPELINE_H_
#define QUILLON_CEF_ENGINE_REQUEST_PIPELINE_H_

#include <cstddef>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "cef_base.h"
#include "cef_browser.h"
#include "cef_frame.h"
#include "cef_request.h"
#include "cef_request_context.h"
#include "cef_request_handler.h"
#include "cef_resource_handler.h"
#include "cef_response.h"
#include "cef_response_filter.h"
#include "cef_ssl_info.h"

namespace cef_internal {

// Where the back end learns the outcome of a request. Called on the IO
// thread, one call at a time, never after OnComplete and never after the
// back end called RequestJob::Cancel.
class RequestSink {
 public:
  virtual ~RequestSink() = default;

  // Nobody in the process answers: fetch |request| (read-only now; it carries
  // the changes OnBeforeResourceLoad made) and report the answer through the
  // job's OnNetwork* calls. Also called again when OnResourceResponse asked
  // for a restart; the back end then drops the previous answer.
  virtual void OnSendToNetwork(CefRefPtr<CefRequest> request) = 0;

  // The response headers, for a served response or a network one (the
  // latter as the back end reported them). Body bytes follow.
  virtual void OnResponseStarted(CefRefPtr<CefResponse> response) = 0;

  // Just before OnResponseStarted of a served response: the body length its
  // handler announced (-1: unknown). Network responses say it in headers.
  virtual void OnServedLength(int64_t length) {}

  // A piece of the response body, after the response filter.
  virtual void OnResponseData(const void* data, size_t size) = 0;

  // The request goes on at |new_url| (a resource handler redirected it, or
  // the network did and OnResourceRedirect had its say). The back end starts
  // a new request for it. OnComplete follows with ERR_NONE.
  virtual void OnRedirect(const CefString& new_url) {}

  // The request ended: ERR_NONE after a full body, ERR_ABORTED when it was
  // cancelled (OnBeforeBrowse, OnBeforeResourceLoad, a resource handler, a
  // failed filter gives ERR_FAILED), or the network's error.
  virtual void OnComplete(cef_errorcode_t error) = 0;
};

class RequestPipeline;

// One request in flight. Made by RequestPipeline::Start; the pipeline keeps
// it alive until it has ended, the back end may hold it longer.
class RequestJob : public CefRefCountedThreadSafe<RequestJob> {
 public:
  // The back end's report of the network answer after OnSendToNetwork. Any
  // thread, in this order: OnNetworkResponse once, OnNetworkData any number
  // of times, OnNetworkComplete once; or OnNetworkRedirect instead of all
  // three. Calls at the wrong time are ignored.
  void OnNetworkResponse(CefRefPtr<CefResponse> response);
  void OnNetworkData(const void* data, size_t size);
  void OnNetworkComplete(cef_errorcode_t error);
  void OnNetworkRedirect(CefRefPtr<CefResponse> response,
                         const CefString& new_url);

  // Stops the request at whatever stage it is (a served response's handler
  // gets Cancel()). The sink hears nothing more. Any thread.
  void Cancel();

  // The request as the pipeline sees it (changed by OnBeforeResourceLoad).
  CefRefPtr<CefRequest> request() const { return request_; }

 private:
  friend class RequestPipeline;
  friend class CefRefCountedThreadSafe<RequestJob>;
  class State;

  RequestJob();
  ~RequestJob();

  CefRefPtr<CefRequest> request_;
  std::shared_ptr<State> state_;
};

class RequestPipeline {
 public:
  // How the pipeline reaches the engine's UI and IO threads. Tests give it
  // their own threads; the engine gives EngineThreads().
  class Threads {
   public:
    virtual ~Threads() = default;
    virtual bool OnUI() = 0;
    virtual bool OnIO() = 0;
    virtual void PostUI(std::function<void()> task) = 0;
    virtual void PostIO(std::function<void()> task) = 0;
  };

  // TID_UI and TID_IO of cef_task.h.
  static std::shared_ptr<Threads> EngineThreads();

  struct Options {
    // Size of the output buffer handed to a response filter, and of the
    // buffer handed to ReadResponse.
    size_t filter_buffer_size = 32 * 1024;
    size_t read_buffer_size = 32 * 1024;
    // Schemes the back end fetches itself; any other scheme that no handler
    // answers is an external protocol.
    std::set<std::string> network_schemes = {
        "http", "https", "ws",   "wss",        "ftp",  "file",
        "data", "about", "blob", "filesystem", "chrome"};
    // Opens |url| with the operating system when OnProtocolExecution allows
    // it (UI thread). Null: nothing is opened.
    std::function<void(const CefString& url)> launch_external;
  };

  struct Params {
    CefRefPtr<CefBrowser> browser;  // null for requests of no browser
    CefRefPtr<CefFrame> frame;
    CefRefPtr<CefRequestHandler> handler;  // the client's; may be null
    CefRefPtr<CefRequestContext> context;  // null: the global context
    CefRefPtr<CefRequest> request;         // writable; must not be null
    bool is_navigation = false;
    bool is_redirect = false;
  };

  explicit RequestPipeline(std::shared_ptr<Threads> threads);
  RequestPipeline(std::shared_ptr<Threads> threads, Options options);
  ~RequestPipeline();

  // Starts deciding |params.request|; the outcome goes to |sink|, which the
  // job keeps until the request has ended. Null when the params are unusable
  // (no request or no sink). Any thread.
  CefRefPtr<RequestJob> Start(const Params& params,
                              std::shared_ptr<RequestSink> sink);

  // A server (or a proxy, |is_proxy|) asks for credentials: GetAuthCredentials
  // on IO. |done| gets (true, user, password) to retry with them, or
  // (false, "", "") to cancel (no handler, handler returned false or called
  // Cancel, or dropped the callback unanswered). Answer on IO.
  using AuthDone = std::function<
      void(bool ok, const CefString& user, const CefString& password)>;
  void AskAuthCredentials(const Params& params,
                          bool is_proxy,
                          const CefString& host,
                          int port,
                          const CefString& realm,
                          const CefString& scheme,
                          AuthDone done);

  // A certificate error: OnCertificateError on UI. |done|(true) to go on
  // anyway, false to cancel. Answer on UI.
  void AskCertificateError(const Params& params,
                           cef_errorcode_t cert_error,
                           const CefString& request_url,
                           CefRefPtr<CefSSLInfo> ssl_info,
                           std::function<void(bool allow)> done);

  // A page asks for storage: OnQuotaRequest on IO. Answer on IO.
  void AskQuota(const Params& params,
                const CefString& origin_url,
                int64_t new_size,
                std::function<void(bool granted)> done);

  // A URL of a scheme nothing serves: OnProtocolExecution on UI; when
  // allowed, Options::launch_external opens it. |done|(allowed) on UI.
  void AskProtocolExecution(const Params& params,
                            const CefString& url,
                            std::function<void(bool allowed)> done);

  Threads* threads() const { return threads_.get(); }
  const Options& options() const { return options_; }

 private:
  std::shared_ptr<Threads> threads_;
  Options options_;
};

// Drives one CefResponseFilter over a body that arrives in pieces. One
// thread at a time. Guards against filters that misreport counts: reads and
// writes beyond the buffers are clamped, and a filter that neither consumes
// input nor writes output stops being called.
class ResponseFilterDriver {
 public:
  ResponseFilterDriver(CefRefPtr<CefResponseFilter> filter,
                       size_t out_buffer_size);

  // Calls InitFilter; false means the body passes unfiltered.
  bool Init();
  // Feeds |size| bytes; appends what the filter wrote to |out|. False when
  // the filter reported an error.
  bool Write(const void* data, size_t size, std::string* out);
  // The body has ended: lets the filter flush what it holds. False on error.
  bool Finish(std::string* out);

 private:
  // One Filter call; false on error. |progress| tells whether it consumed or
  // wrote anything.
  bool CallFilter(const char* data,
                  size_t size,
                  size_t* consumed,
                  std::string* out,
                  bool* output_full,
                  bool* progress);

  CefRefPtr<CefResponseFilter> filter_;
  std::string buffer_;
  cef_response_filter_status_t last_status_ = RESPONSE_FILTER_DONE;
  bool last_output_full_ = false;
  bool failed_ = false;
};

// Scheme and lower-cased host of |url| ("http", "example.com"); empty parts
// when the URL has none.
void SplitSchemeAndHost(const std::string& url,
                        std::string* scheme,
                        std::string* host);

}  // namespace cef_internal

#endif  // QUILLON_CEF_ENGINE_REQUEST_PIPELINE_H_
