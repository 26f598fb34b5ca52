// The request pipeline. Every step of a job runs on the IO thread (UI for
// OnBeforeBrowse and OnProtocolExecution); the job's State is touched only
// there, so it needs no lock. Program callbacks may answer on any thread:
// they post the answer to the job's thread, and a per-question Once flag
// makes only the first answer count.

#include "request_pipeline.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <utility>
#include <vector>

#include "base/cef_logging.h"
#include "cef_browser.h"
#include "cef_frame.h"
#include "cef_task.h"
#include "request_context_impl.h"
#include "request_impl.h"

namespace cef_internal {
namespace {

// Restarts asked by OnResourceResponse before the pipeline gives up on a
// request that keeps asking.
constexpr int kMaxRestarts = 8;
// Reads done in one IO task before the rest is posted, so one large body
// does not hold the IO thread.
constexpr int kReadsPerTask = 16;
// Filter calls without progress before a filter is taken as stuck.
constexpr int kMaxIdleFilterCalls = 4;

// Single-use claim flag shared by everything that may answer one question; the atomic exchange
// lets only one of several racing callers, on any threads, win.
class Once {
 public:
  // True for the first caller only.
  bool Claim() { return !used_.exchange(true); }

 private:
  std::atomic<bool> used_{false};
};

// CefRequestCallback: Continue(allow) / Cancel / dropped unanswered (cancel).
class RequestCallbackImpl : public CefRequestCallback {
 public:
  // The Once is shared with the code that made the callback, so a synchronous return value and a
  // later Continue or Cancel compete for the same single answer.
  RequestCallbackImpl(std::shared_ptr<Once> once,
                      std::function<void(bool)> answer)
      : once_(std::move(once)), answer_(std::move(answer)) {}
  // A callback released without Continue or Cancel counts as a refusal; if an answer was already
  // given, Claim fails and nothing more happens.
  ~RequestCallbackImpl() override {
    if (once_->Claim())
      answer_(false);
  }

  void Continue(bool allow) override {
    if (once_->Claim())
      answer_(allow);
  }
  void Cancel() override {
    if (once_->Claim())
      answer_(false);
  }

 private:
  std::shared_ptr<Once> once_;
  std::function<void(bool)> answer_;

  IMPLEMENT_REFCOUNTING(RequestCallbackImpl);
};

// CefCallback: Continue / Cancel / dropped unanswered (|on_release|).
class CallbackImpl : public CefCallback {
 public:
  // Unlike the other callbacks, this one owns its Once, because no synchronous path competes with
  // it; |on_release| may be empty.
  CallbackImpl(std::function<void()> on_continue,
               std::function<void()> on_cancel,
               std::function<void()> on_release)
      : on_continue_(std::move(on_continue)),
        on_cancel_(std::move(on_cancel)),
        on_release_(std::move(on_release)) {}
  // Release with no earlier answer runs |on_release| if one was given; with an empty one a dropped
  // callback does nothing.
  ~CallbackImpl() override {
    if (once_.Claim() && on_release_)
      on_release_();
  }

  void Continue() override {
    if (once_.Claim())
      on_continue_();
  }
  void Cancel() override {
    if (once_.Claim())
      on_cancel_();
  }

 private:
  Once once_;
  std::function<void()> on_continue_;
  std::function<void()> on_cancel_;
  std::function<void()> on_release_;

  IMPLEMENT_REFCOUNTING(CallbackImpl);
};

// Same pattern as RequestCallbackImpl: Cancel and a release without an answer both report false
// with empty username and password.
class AuthCallbackImpl : public CefAuthCallback {
 public:
  AuthCallbackImpl(std::shared_ptr<Once> once,
                   RequestPipeline::AuthDone answer)
      : once_(std::move(once)), answer_(std::move(answer)) {}
  ~AuthCallbackImpl() override {
    if (once_->Claim())
      answer_(false, CefString(), CefString());
  }

  void Continue(const CefString& username,
                const CefString& password) override {
    if (once_->Claim())
      answer_(true, username, password);
  }
  void Cancel() override {
    if (once_->Claim())
      answer_(false, CefString(), CefString());
  }

 private:
  std::shared_ptr<Once> once_;
  RequestPipeline::AuthDone answer_;

  IMPLEMENT_REFCOUNTING(AuthCallbackImpl);
};

// Maps the Threads interface onto the engine's UI and IO threads; each Post wraps the function in
// a closure task.
class EngineThreadsImpl : public RequestPipeline::Threads {
 public:
  bool OnUI() override { return CefCurrentlyOn(TID_UI); }
  bool OnIO() override { return CefCurrentlyOn(TID_IO); }
  void PostUI(std::function<void()> task) override {
    CefPostTask(TID_UI, CefCreateClosureTask(std::move(task)));
  }
  void PostIO(std::function<void()> task) override {
    CefPostTask(TID_IO, CefCreateClosureTask(std::move(task)));
  }
};

}  // namespace

// ---------------------------------------------------------------------------
// RequestJob::State: one request's progress. IO thread only (see above).

class RequestJob::State : public std::enable_shared_from_this<State> {
 public:
  // A job moves kStarting, then kServing or kNetwork (then kNetworkBody), then kDone; a restart
  // from OnResourceResponse sets it back to kStarting, and kDone is never left.
  enum class Phase {
    kStarting,       // before OnBeforeResourceLoad has decided
    kServing,        // a resource handler answers
    kNetwork,        // sent to the network, waiting for the response
    kNetworkBody,    // network response started, body arriving
    kDone,
  };

  State(std::shared_ptr<RequestPipeline::Threads> threads,
        const RequestPipeline::Options& options,
        const RequestPipeline::Params& params,
        std::shared_ptr<RequestSink> sink)
      : threads_(std::move(threads)),
        options_(options),
        params_(params),
        sink_(std::move(sink)) {}

  // Navigations first visit the UI thread for OnBeforeBrowse, which gets copies of handler,
  // browser and frame; other requests start on IO. Begin only posts, so no program callback runs
  // inside it.
  void Begin() {
    auto self = shared_from_this();
    if (params_.is_navigation) {
      threads_->PostUI([self, handler = params_.handler,
                        browser = params_.browser, frame = params_.frame] {
        self->RunBeforeBrowse(handler, browser, frame);
      });
    }
    else
      threads_->PostIO([self] { self->RunBeforeResourceLoad(); });
  }

  // Back end reports (posted to IO by RequestJob).
  void NetworkResponse(CefRefPtr<CefResponse> response);
  void NetworkData(const std::string& data);
  void NetworkComplete(cef_errorcode_t error);
  void NetworkRedirect(CefRefPtr<CefResponse> response,
                       const CefString& new_url);
  void CancelFromBackend();

  RequestPipeline::Threads* threads() const { return threads_.get(); }

  // Set by RequestJob::Cancel on any thread before CancelFromBackend is posted, so steps already
  // queued, on either thread, see it and stop early.
  std::atomic<bool> canceled{false};

 private:
  void RunBeforeBrowse(CefRefPtr<CefRequestHandler> handler,
                       CefRefPtr<CefBrowser> browser,
                       CefRefPtr<CefFrame> frame);
  void RunBeforeResourceLoad();
  void BeforeResourceLoadDecided(bool allow);
  void RunGetHandler();
  void ServeStart(CefRefPtr<CefResourceHandler> handler);
  void ServeHeaders();
  void ServeRead();
  void ExternalProtocol();
  // Shared by served and network responses: OnResourceResponse (true when it
  // asked for a restart, which has begun) and the response filter.
  bool ResponseArrived(CefRefPtr<CefResponse> response);
  void Deliver(const char* data, size_t size);
  void Redirect(CefRefPtr<CefResponse> response, const CefString& new_url);
  void Finish();
  void Fail(cef_errorcode_t error);
  void LoadComplete(cef_urlrequest_status_t status);
  void Release();

  CefRefPtr<CefRequestHandler> handler() const { return params_.handler; }

  std::shared_ptr<RequestPipeline::Threads> threads_;
  const RequestPipeline::Options options_;
  RequestPipeline::Params params_;
  std::shared_ptr<RequestSink> sink_;

  // Each step checks the phase after a program callback returns, because the callback may have led
  // to Fail or a restart meanwhile.
  Phase phase_ = Phase::kStarting;
  // Restarts asked so far; checked against kMaxRestarts in ResponseArrived.
  int restarts_ = 0;
  CefRefPtr<CefResourceHandler> resource_handler_;
  CefRefPtr<CefResponse> response_;
  std::unique_ptr<ResponseFilterDriver> filter_;
  // Body length the resource handler announced; -1 means unknown and reading goes on until the
  // handler reports no more.
  int64_t expected_length_ = -1;
  // Bytes received before any filter, from the handler or the network.
  int64_t received_length_ = 0;
  // Bytes handed to the sink after filtering; this is the count reported to
  // OnResourceLoadComplete.
  int64_t delivered_length_ = 0;
  std::vector<char> read_buffer_;
  // A ReadResponse returned no data and waits for its callback; the
  // generation tells which call's callback may resume it.
  bool waiting_read_ = false;
  uint64_t read_generation_ = 0;
  // True from ServeStart until ServeHeaders runs, so a ProcessRequest callback that arrives later,
  // or is released late, is ignored.
  bool waiting_headers_ = false;
};

void RequestJob::State::RunBeforeBrowse(CefRefPtr<CefRequestHandler> handler,
                                        CefRefPtr<CefBrowser> browser,
                                        CefRefPtr<CefFrame> frame) {
  // UI thread: only the copies handed over and |canceled| may be touched
  // here; the rest of the state belongs to IO.
  DCHECK(threads_->OnUI());
  // A cancel that came while this task was queued ends the job here; the posted CancelFromBackend
  // does the cleanup on IO.
  if (canceled)
    return;
  bool cancel = false;
  if (handler) {
    // What a navigation asks for cannot be changed here.
    SetRequestReadOnly(params_.request, true);
    // A true return cancels the navigation.
    cancel = handler->OnBeforeBrowse(browser, frame, params_.request,
                                     params_.is_redirect);
  }
  auto self = shared_from_this();
  // Fail is posted rather than called, since it touches IO-only state.
  if (cancel)
    threads_->PostIO([self] { self->Fail(ERR_ABORTED); });
  else
    threads_->PostIO([self] { self->RunBeforeResourceLoad(); });
}

// Also the re-entry point after a restart from ResponseArrived.
void RequestJob::State::RunBeforeResourceLoad() {
  DCHECK(threads_->OnIO());
  if (canceled || phase_ == Phase::kDone)
    return;
  // Resetting the phase lets BeforeResourceLoadDecided accept the answer after a restart from
  // kServing or kNetworkBody.
  phase_ = Phase::kStarting;
  // The handler may change the request here, unlike in OnBeforeBrowse.
  SetRequestReadOnly(params_.request, false);
  if (!handler()) {
    BeforeResourceLoadDecided(true);
    return;
  }
  auto once = std::make_shared<Once>();
  auto self = shared_from_this();
  CefRefPtr<CefRequestCallback> callback =
      new RequestCallbackImpl(once, [self](bool allow) {
        // The callback may be answered on any thread, so the answer is posted to IO, where the
        // state lives.
        self->threads_->PostIO(
            [self, allow] { self->BeforeResourceLoadDecided(allow); });
      });
  cef_return_value_t rv = handler()->OnBeforeResourceLoad(
      params_.browser, params_.frame, params_.request, callback);
  // For an async answer the pipeline waits; a callback the handler releases unanswered counts as a
  // cancel through the destructor.
  if (rv == RV_CONTINUE_ASYNC)
    return;
  // If the handler already answered through the callback during the call, Claim fails and the
  // posted answer decides. Otherwise RV_CONTINUE allows and any other value aborts; the local
  // callback's release afterwards finds the Once used.
  if (once->Claim())
    BeforeResourceLoadDecided(rv == RV_CONTINUE);
}

void RequestJob::State::BeforeResourceLoadDecided(bool allow) {
  // The phase check drops answers that arrive after the job has failed or moved on.
  if (canceled || phase_ != Phase::kStarting)
    return;
  if (!allow) {
    Fail(ERR_ABORTED);
    return;
  }
  RunGetHandler();
}

// The handler is looked for in order: the request handler's GetResourceHandler, then a scheme
// handler factory for scheme and host, then the network if the scheme is listed in the options,
// else the external protocol path.
void RequestJob::State::RunGetHandler() {
  // From here on the request is what will be sent.
  SetRequestReadOnly(params_.request, true);
  CefRefPtr<CefResourceHandler> resource_handler;
  if (handler()) {
    resource_handler = handler()->GetResourceHandler(
        params_.browser, params_.frame, params_.request);
  }
  std::string scheme, host;
  SplitSchemeAndHost(params_.request->GetURL().ToString(), &scheme, &host);
  // An empty scheme (the URL had none, or an invalid one) skips the factory lookup.
  if (!resource_handler && !scheme.empty()) {
    CefRefPtr<CefSchemeHandlerFactory> factory =
        FindSchemeHandlerFactory(params_.context, scheme, host);
    if (factory) {
      resource_handler = factory->Create(params_.browser, params_.frame,
                                         scheme, params_.request);
    }
  }
  // GetResourceHandler or the factory may have led to a cancel or a failure.
  if (canceled || phase_ == Phase::kDone)
    return;
  if (resource_handler) {
    ServeStart(resource_handler);
    return;
  }
  if (options_.network_schemes.count(scheme)) {
    phase_ = Phase::kNetwork;
    sink_->OnSendToNetwork(params_.request);
    return;
  }
  ExternalProtocol();
}

void RequestJob::State::ExternalProtocol() {
  // Only navigations may go to an external program; subresources fail at once.
  if (!params_.is_navigation) {
    Fail(ERR_UNKNOWN_URL_SCHEME);
    return;
  }
  // The program may hand the URL to the operating system; the load itself
  // fails either way, as no one in the process serves it.
  auto self = shared_from_this();
  threads_->PostUI([self, handler = params_.handler, browser = params_.browser,
                    url = params_.request->GetURL()] {
    bool allow = false;
    if (handler)
      handler->OnProtocolExecution(browser, url, allow);
    if (allow && self->options_.launch_external)
      self->options_.launch_external(url);
    // Fails whether or not the URL was launched.
    self->threads_->PostIO([self] { self->Fail(ERR_UNKNOWN_URL_SCHEME); });
  });
}

void RequestJob::State::ServeStart(CefRefPtr<CefResourceHandler> handler) {
  phase_ = Phase::kServing;
  resource_handler_ = handler;
  waiting_headers_ = true;
  auto self = shared_from_this();
  // One function serves both Cancel and release of the ProcessRequest callback; it only aborts
  // while headers are still awaited.
  auto cancel = [self] {
    self->threads_->PostIO([self] {
      if (self->phase_ == Phase::kServing && self->waiting_headers_)
        self->Fail(ERR_ABORTED);
    });
  };
  CefRefPtr<CefCallback> callback = new CallbackImpl(
      [self] {
        // Even a Continue given synchronously inside ProcessRequest is posted, so ServeHeaders
        // always runs in a later IO task.
        self->threads_->PostIO([self] {
          if (self->phase_ == Phase::kServing && self->waiting_headers_)
            self->ServeHeaders();
        });
      },
      cancel, cancel);
  // A false return aborts; because the error is ERR_ABORTED, Fail also calls the handler's Cancel.
  if (!handler->ProcessRequest(params_.request, callback))
    Fail(ERR_ABORTED);
}

void RequestJob::State::ServeHeaders() {
  if (canceled || phase_ != Phase::kServing)
    return;
  // Cleared first so a late release of the ProcessRequest callback no longer aborts the job.
  waiting_headers_ = false;
  CefRefPtr<CefResponse> response = CefResponse::Create();
  int64_t length = -1;
  CefString redirect_url;
  // The handler sets |length| (-1 if unknown) and may set |redirect_url|, which takes precedence
  // over an error and the body.
  resource_handler_->GetResponseHeaders(response, length, redirect_url);
  if (canceled || phase_ != Phase::kServing)
    return;
  if (!redirect_url.empty()) {
    Redirect(response, redirect_url);
    return;
  }
  if (response->GetError() != ERR_NONE) {
    Fail(response->GetError());
    return;
  }
  expected_length_ = length;
  // True means the job restarted or failed, so reading must not begin.
  if (ResponseArrived(response))
    return;
  // At least one byte, so a zero buffer size option still makes progress.
  read_buffer_.resize(std::max<size_t>(options_.read_buffer_size, 1));
  ServeRead();
}

// Reads up to kReadsPerTask chunks per task; a read that returns no data stops the loop until its
// callback resumes it.
void RequestJob::State::ServeRead() {
  DCHECK(threads_->OnIO());
  if (canceled || phase_ != Phase::kServing)
    return;
  waiting_read_ = false;
  for (int i = 0; i < kReadsPerTask; ++i) {
    // With a known length, reaching it finishes without asking the handler again.
    if (expected_length_ >= 0 && received_length_ >= expected_length_) {
      Finish();
      return;
    }
    int64_t want = static_cast<int64_t>(read_buffer_.size());
    // Asks no more than what remains: e.g. buffer 4096, expected 10000, received 8192 gives want
    // 1808.
    if (expected_length_ >= 0)
      want = std::min(want, expected_length_ - received_length_);
    // Capped at 2^30 so the value fits the int the handler takes.
    int to_read = static_cast<int>(std::min<int64_t>(want, 1 << 30));
    int bytes_read = 0;
    // A new generation per read makes callbacks from earlier reads, even if released late, no-ops.
    uint64_t generation = ++read_generation_;
    waiting_read_ = true;
    auto self = shared_from_this();
    auto resume = [self, generation] {
      self->threads_->PostIO([self, generation] {
        if (self->waiting_read_ && self->read_generation_ == generation)
          self->ServeRead();
      });
    };
    auto cancel = [self, generation] {
      self->threads_->PostIO([self, generation] {
        if (self->waiting_read_ && self->read_generation_ == generation)
          self->Fail(ERR_ABORTED);
      });
    };
    bool more;
    {
      // The local reference is dropped right after the call. If the handler kept none and returned
      // data, waiting_read_ is false by the time the posted cancel runs, so it is ignored. If it
      // returned zero bytes with more to come and kept none, the release aborts the job.
      CefRefPtr<CefCallback> callback = new CallbackImpl(resume, cancel,
                                                         cancel);
      more = resource_handler_->ReadResponse(read_buffer_.data(), to_read,
                                             bytes_read, callback);
    }
    if (canceled || phase_ != Phase::kServing)
      return;
    // A negative count fails the request.
    if (bytes_read < 0) {
      LOG(WARNING) << "cef: a resource handler reported " << bytes_read
                   << " bytes read";
      Fail(ERR_FAILED);
      return;
    }
    // A count above the buffer is clamped, so only bytes inside the buffer are delivered.
    if (bytes_read > to_read) {
      LOG(WARNING) << "cef: a resource handler reported " << bytes_read
                   << " bytes read of " << to_read;
      bytes_read = to_read;
    }
    if (bytes_read > 0) {
      waiting_read_ = false;
      received_length_ += bytes_read;
      Deliver(read_buffer_.data(), static_cast<size_t>(bytes_read));
      // Deliver may have failed the job through the filter.
      if (phase_ != Phase::kServing)
        return;
    }
    // A false return ends the body even if a known length was not reached.
    if (!more) {
      waiting_read_ = false;
      Finish();
      return;
    }
    // Zero bytes with more to come: resume (or cancel) from the callback decides what follows.
    if (bytes_read == 0)
      return;  // Waits for the callback (or its release).
  }
  // After kReadsPerTask reads the rest continues in a new task, letting other IO work run in
  // between.
  auto self = shared_from_this();
  threads_->PostIO([self] { self->ServeRead(); });
}

bool RequestJob::State::ResponseArrived(CefRefPtr<CefResponse> response) {
  response_ = response;
  if (handler()) {
    // The request is writable only during OnResourceResponse, so a handler asking for a restart
    // can change it first.
    SetRequestReadOnly(params_.request, false);
    bool restart = handler()->OnResourceResponse(
        params_.browser, params_.frame, params_.request, response);
    SetRequestReadOnly(params_.request, true);
    if (canceled || phase_ == Phase::kDone)
      return true;
    if (restart) {
      // Restarts 1 through 8 go ahead; the ninth fails with ERR_TOO_MANY_REDIRECTS.
      if (++restarts_ > kMaxRestarts) {
        LOG(WARNING) << "cef: too many restarts of "
                     << params_.request->GetURL();
        Fail(ERR_TOO_MANY_REDIRECTS);
        return true;
      }
      // A served response's handler is canceled and dropped; a network response has none here.
      if (resource_handler_) {
        resource_handler_->Cancel();
        resource_handler_ = nullptr;
      }
      response_ = nullptr;
      expected_length_ = -1;
      received_length_ = 0;
      // Runs from OnBeforeResourceLoad again, which resets the phase; the caller must stop on
      // true.
      RunBeforeResourceLoad();
      return true;
    }
    CefRefPtr<CefResponseFilter> filter = handler()->GetResourceResponseFilter(
        params_.browser, params_.frame, params_.request, response);
    if (filter) {
      filter_.reset(
          new ResponseFilterDriver(filter, options_.filter_buffer_size));
      // A filter whose InitFilter fails is dropped and the body passes unfiltered.
      if (!filter_->Init())
        filter_.reset();
    }
  }
  if (canceled || phase_ == Phase::kDone)
    return true;
  // Read-only before the sink or later handlers see it.
  SetResponseReadOnly(response, true);
  // Only served responses report a length here; network responses come with their own.
  if (phase_ == Phase::kServing)
    sink_->OnServedLength(expected_length_);
  sink_->OnResponseStarted(response);
  return false;
}

void RequestJob::State::Deliver(const char* data, size_t size) {
  if (!filter_) {
    delivered_length_ += static_cast<int64_t>(size);
    sink_->OnResponseData(data, size);
    return;
  }
  std::string out;
  bool ok = filter_->Write(data, size, &out);
  // Output the filter produced before failing is still delivered, then the job fails.
  if (!out.empty()) {
    delivered_length_ += static_cast<int64_t>(out.size());
    sink_->OnResponseData(out.data(), out.size());
  }
  if (!ok)
    Fail(ERR_FAILED);
}

void RequestJob::State::Redirect(CefRefPtr<CefResponse> response,
                                 const CefString& new_url) {
  // OnResourceRedirect takes the URL by reference, so the handler may change where the redirect
  // goes.
  CefString url = new_url;
  if (handler()) {
    handler()->OnResourceRedirect(params_.browser, params_.frame,
                                  params_.request, response, url);
  }
  if (canceled || phase_ == Phase::kDone)
    return;
  response_ = response;
  // The sink gets the final URL; this job then completes as a success, and the sink may cancel or
  // fail it from inside OnRedirect.
  sink_->OnRedirect(url);
  if (canceled || phase_ == Phase::kDone)
    return;
  phase_ = Phase::kDone;
  LoadComplete(UR_SUCCESS);
  sink_->OnComplete(ERR_NONE);
  Release();
}

void RequestJob::State::Finish() {
  // Flushes data the filter held back before the load is reported as done.
  if (filter_) {
    std::string out;
    bool ok = filter_->Finish(&out);
    if (!out.empty()) {
      delivered_length_ += static_cast<int64_t>(out.size());
      sink_->OnResponseData(out.data(), out.size());
    }
    if (!ok) {
      Fail(ERR_FAILED);
      return;
    }
  }
  // A filter failure in Finish has already completed the job through Fail.
  if (canceled || phase_ == Phase::kDone)
    return;
  phase_ = Phase::kDone;
  LoadComplete(UR_SUCCESS);
  sink_->OnComplete(ERR_NONE);
  Release();
}

void RequestJob::State::Fail(cef_errorcode_t error) {
  // Runs at most once per job; later failures are ignored.
  if (phase_ == Phase::kDone)
    return;
  phase_ = Phase::kDone;
  // Only an abort cancels the resource handler; other errors leave it to be dropped by Release.
  if (resource_handler_ && error == ERR_ABORTED)
    resource_handler_->Cancel();
  // ERR_ABORTED maps to UR_CANCELED, every other error to UR_FAILED.
  LoadComplete(error == ERR_ABORTED ? UR_CANCELED : UR_FAILED);
  // A job canceled through RequestJob::Cancel does not report back to the sink.
  if (!canceled)
    sink_->OnComplete(error);
  Release();
}

void RequestJob::State::LoadComplete(cef_urlrequest_status_t status) {
  if (!handler())
    return;
  CefRefPtr<CefResponse> response = response_;
  // When no response ever arrived, the handler gets an empty read-only one.
  if (!response) {
    response = CefResponse::Create();
    SetResponseReadOnly(response, true);
  }
  handler()->OnResourceLoadComplete(params_.browser, params_.frame,
                                    params_.request, response, status,
                                    delivered_length_);
}

void RequestJob::State::Release() {
  // Drops what may hold references back into the program, so that a finished
  // request does not keep browsers or handlers alive.
  resource_handler_ = nullptr;
  filter_.reset();
  sink_.reset();
  read_buffer_.clear();
  read_buffer_.shrink_to_fit();
  params_.browser = nullptr;
  params_.frame = nullptr;
  params_.handler = nullptr;
  params_.context = nullptr;
}

void RequestJob::State::NetworkResponse(CefRefPtr<CefResponse> response) {
  if (canceled || phase_ != Phase::kNetwork)
    return;
  // A missing response is replaced by an empty one so the handlers get a real object.
  if (!response)
    response = CefResponse::Create();
  phase_ = Phase::kNetworkBody;
  // The result is not needed: on a restart RunBeforeResourceLoad has already reset the phase, and
  // later network reports are then ignored.
  ResponseArrived(response);
}

void RequestJob::State::NetworkData(const std::string& data) {
  if (canceled || phase_ != Phase::kNetworkBody)
    return;
  // No expected length applies to network bodies; the back end decides when the body ends.
  received_length_ += static_cast<int64_t>(data.size());
  Deliver(data.data(), data.size());
}

void RequestJob::State::NetworkComplete(cef_errorcode_t error) {
  if (canceled ||
      (phase_ != Phase::kNetwork && phase_ != Phase::kNetworkBody))
    return;
  // Completion without a response, still in kNetwork, fails as ERR_EMPTY_RESPONSE.
  if (error != ERR_NONE)
    Fail(error);
  else if (phase_ == Phase::kNetwork)
    Fail(ERR_EMPTY_RESPONSE);
  else
    Finish();
}

void RequestJob::State::NetworkRedirect(CefRefPtr<CefResponse> response,
                                        const CefString& new_url) {
  // A redirect is accepted both before and after the response started.
  if (canceled ||
      (phase_ != Phase::kNetwork && phase_ != Phase::kNetworkBody))
    return;
  if (!response)
    response = CefResponse::Create();
  SetResponseReadOnly(response, true);
  Redirect(response, new_url);
}

// Unlike Fail, this reports nothing to the sink, which is the side that canceled.
void RequestJob::State::CancelFromBackend() {
  if (phase_ == Phase::kDone)
    return;
  phase_ = Phase::kDone;
  if (resource_handler_)
    resource_handler_->Cancel();
  LoadComplete(UR_CANCELED);
  Release();
}

// ---------------------------------------------------------------------------
// RequestJob

RequestJob::RequestJob() = default;
RequestJob::~RequestJob() = default;

void RequestJob::OnNetworkResponse(CefRefPtr<CefResponse> response) {
  // Each report copies the shared state, so the posted task keeps it alive even if the job is
  // destroyed first.
  auto state = state_;
  state->threads()->PostIO([state, response] {
    state->NetworkResponse(response);
  });
}

void RequestJob::OnNetworkData(const void* data, size_t size) {
  // Empty or null data posts nothing.
  if (!data || !size)
    return;
  auto state = state_;
  // Copied so the posted task owns the bytes.
  std::string copy(static_cast<const char*>(data), size);
  state->threads()->PostIO(
      [state, copy = std::move(copy)] { state->NetworkData(copy); });
}

void RequestJob::OnNetworkComplete(cef_errorcode_t error) {
  auto state = state_;
  state->threads()->PostIO([state, error] { state->NetworkComplete(error); });
}

void RequestJob::OnNetworkRedirect(CefRefPtr<CefResponse> response,
                                   const CefString& new_url) {
  auto state = state_;
  state->threads()->PostIO(
      [state, response, new_url] { state->NetworkRedirect(response, new_url); });
}

void RequestJob::Cancel() {
  auto state = state_;
  // Set before posting, so steps already queued on either thread see it before CancelFromBackend
  // runs.
  state->canceled = true;
  state->threads()->PostIO([state] { state->CancelFromBackend(); });
}

// ---------------------------------------------------------------------------
// RequestPipeline

// static
std::shared_ptr<RequestPipeline::Threads> RequestPipeline::EngineThreads() {
  return std::make_shared<EngineThreadsImpl>();
}

RequestPipeline::RequestPipeline(std::shared_ptr<Threads> threads)
    : RequestPipeline(std::move(threads), Options()) {}

RequestPipeline::RequestPipeline(std::shared_ptr<Threads> threads,
                                 Options options)
    : threads_(std::move(threads)), options_(std::move(options)) {}

RequestPipeline::~RequestPipeline() = default;

CefRefPtr<RequestJob> RequestPipeline::Start(
    const Params& params,
    std::shared_ptr<RequestSink> sink) {
  // Without a request or a sink no job is made and null is returned.
  if (!params.request || !sink)
    return nullptr;
  // A request without an identifier (0) gets the next free one before any handler sees it.
  if (params.request->GetIdentifier() == 0)
    SetRequestIdentifier(params.request, NextRequestIdentifier());
  CefRefPtr<RequestJob> job = new RequestJob();
  job->request_ = params.request;
  job->state_ =
      std::make_shared<RequestJob::State>(threads_, options_, params, sink);
  // Begin only posts, so no handler runs before Start returns the job.
  job->state_->Begin();
  return job;
}

void RequestPipeline::AskAuthCredentials(const Params& params,
                                         bool is_proxy,
                                         const CefString& host,
                                         int port,
                                         const CefString& realm,
                                         const CefString& scheme,
                                         AuthDone done) {
  auto threads = threads_;
  // Asked on IO; the answer is posted back to IO. Without a handler the answer is an immediate
  // refusal inside this task.
  threads_->PostIO([=] {
    if (!params.handler) {
      done(false, CefString(), CefString());
      return;
    }
    auto once = std::make_shared<Once>();
    CefRefPtr<CefAuthCallback> callback = new AuthCallbackImpl(
        once, [threads, done](bool ok, const CefString& user,
                              const CefString& password) {
          threads->PostIO([done, ok, user, password] {
            done(ok, user, password);
          });
        });
    bool handled = params.handler->GetAuthCredentials(
        params.browser, params.frame, is_proxy, host, port, realm, scheme,
        callback);
    // A false return refuses, unless the callback already answered during the call.
    if (!handled && once->Claim())
      done(false, CefString(), CefString());
  });
}

void RequestPipeline::AskCertificateError(const Params& params,
                                          cef_errorcode_t cert_error,
                                          const CefString& request_url,
                                          CefRefPtr<CefSSLInfo> ssl_info,
                                          std::function<void(bool)> done) {
  auto threads = threads_;
  // Certificate errors are asked on UI, and the answer is posted back to UI.
  threads_->PostUI([=] {
    if (!params.handler) {
      done(false);
      return;
    }
    auto once = std::make_shared<Once>();
    CefRefPtr<CefRequestCallback> callback =
        new RequestCallbackImpl(once, [threads, done](bool allow) {
          threads->PostUI([done, allow] { done(allow); });
        });
    bool handled = params.handler->OnCertificateError(
        params.browser, cert_error, request_url, ssl_info, callback);
    if (!handled && once->Claim())
      done(false);
  });
}

void RequestPipeline::AskQuota(const Params& params,
                               const CefString& origin_url,
                               int64_t new_size,
                               std::function<void(bool)> done) {
  auto threads = threads_;
  // Quota requests follow the same pattern on IO.
  threads_->PostIO([=] {
    if (!params.handler) {
      done(false);
      return;
    }
    auto once = std::make_shared<Once>();
    CefRefPtr<CefRequestCallback> callback =
        new RequestCallbackImpl(once, [threads, done](bool granted) {
          threads->PostIO([done, granted] { done(granted); });
        });
    bool handled = params.handler->OnQuotaRequest(params.browser, origin_url,
                                                  new_size, callback);
    if (!handled && once->Claim())
      done(false);
  });
}

void RequestPipeline::AskProtocolExecution(const Params& params,
                                           const CefString& url,
                                           std::function<void(bool)> done) {
  auto launch = options_.launch_external;
  // No callback object here: OnProtocolExecution sets |allow| in place, and |done| runs on UI in
  // the same task.
  threads_->PostUI([=] {
    bool allow = false;
    if (params.handler)
      params.handler->OnProtocolExecution(params.browser, url, allow);
    if (allow && launch)
      launch(url);
    done(allow);
  });
}

// ---------------------------------------------------------------------------
// ResponseFilterDriver

ResponseFilterDriver::ResponseFilterDriver(CefRefPtr<CefResponseFilter> filter,
                                           size_t out_buffer_size)
    : filter_(filter), buffer_(std::max<size_t>(out_buffer_size, 1), '\0') {}

// False if there is no filter or InitFilter fails; the caller then drops the driver.
bool ResponseFilterDriver::Init() {
  return filter_ && filter_->InitFilter();
}

bool ResponseFilterDriver::CallFilter(const char* data,
                                      size_t size,
                                      size_t* consumed,
                                      std::string* out,
                                      bool* output_full,
                                      bool* progress) {
  size_t read = 0;
  size_t written = 0;
  // The engine's Filter API takes a non-const input pointer; null with size 0 asks for held-back
  // output only.
  last_status_ = filter_->Filter(const_cast<char*>(data), size, read,
                                 &buffer_[0], buffer_.size(), written);
  // A filter that claims more than it was given is taken at the limits.
  if (read > size) {
    LOG(WARNING) << "cef: a response filter read " << read << " of " << size
                 << " bytes";
    read = size;
  }
  if (written > buffer_.size()) {
    LOG(WARNING) << "cef: a response filter wrote " << written << " into "
                 << buffer_.size() << " bytes";
    written = buffer_.size();
  }
  out->append(buffer_.data(), written);
  *consumed = read;
  *output_full = written == buffer_.size();
  *progress = read > 0 || written > 0;
  // Remembered with the status, so Finish knows whether more calls are needed.
  last_output_full_ = *output_full;
  if (last_status_ == RESPONSE_FILTER_ERROR) {
    // After an error every later Write or Finish returns false at once.
    failed_ = true;
    return false;
  }
  return true;
}

bool ResponseFilterDriver::Write(const void* data,
                                 size_t size,
                                 std::string* out) {
  if (failed_)
    return false;
  const char* bytes = static_cast<const char*>(data);
  size_t offset = 0;
  // Counts calls in a row that neither read nor wrote anything.
  int idle = 0;
  while (true) {
    size_t consumed = 0;
    bool full = false;
    bool progress = false;
    bool has_input = offset < size;
    // Once input is used up but the last output filled the buffer, the filter is called with no
    // input to drain it.
    if (!CallFilter(has_input ? bytes + offset : nullptr,
                    has_input ? size - offset : 0, &consumed, out, &full,
                    &progress))
      return false;
    offset += consumed;
    idle = progress ? 0 : idle + 1;
    // Four calls in a row without progress end the Write; the rest of the input is dropped and
    // true is returned.
    if (idle >= kMaxIdleFilterCalls) {
      // Input the filter refuses to take is dropped rather than looped on.
      LOG(WARNING) << "cef: a response filter makes no progress";
      return true;
    }
    // Go on while input remains, or while the output buffer filled up and
    // the filter may hold more.
    if (offset < size || full)
      continue;
    return true;
  }
}

bool ResponseFilterDriver::Finish(std::string* out) {
  if (failed_)
    return false;
  // A filter that held data back (or filled its output) gets calls without
  // input until it has nothing more to say.
  int calls = 0;
  // Runs while the last call asked for more data or filled the output; a filter that last returned
  // done with room to spare gets no more calls.
  while (last_status_ == RESPONSE_FILTER_NEED_MORE_DATA || last_output_full_) {
    size_t consumed = 0;
    bool full = false;
    bool progress = false;
    if (!CallFilter(nullptr, 0, &consumed, out, &full, &progress))
      return false;
    // Stops at the first call without progress, or after about a million calls.
    if (!progress || ++calls > 1024 * 1024)
      break;
  }
  return true;
}

// ---------------------------------------------------------------------------

void SplitSchemeAndHost(const std::string& url,
                        std::string* scheme,
                        std::string* host) {
  // Both outputs start empty, and on any invalid scheme both stay empty.
  scheme->clear();
  host->clear();
  size_t colon = url.find(':');
  if (colon == std::string::npos || colon == 0)
    return;
  // The scheme must start with a letter; after that letters, digits, '+', '-' and '.' are allowed.
  for (size_t i = 0; i < colon; ++i) {
    char c = url[i];
    bool ok = isalpha(static_cast<unsigned char>(c)) ||
              (i > 0 && (isdigit(static_cast<unsigned char>(c)) || c == '+' ||
                         c == '-' || c == '.'));
    if (!ok)
      return;
  }
  for (size_t i = 0; i < colon; ++i)
    scheme->push_back(
        static_cast<char>(tolower(static_cast<unsigned char>(url[i]))));
  // Without "//" only the scheme is set: "mailto:x" gives scheme "mailto" and an empty host.
  if (url.compare(colon + 1, 2, "//") != 0)
    return;
  size_t start = colon + 3;
  size_t end = url.find_first_of("/?#", start);
  std::string authority =
      url.substr(start, end == std::string::npos ? std::string::npos
                                                 : end - start);
  // User info ends at the last '@' of the authority, so it is cut there.
  size_t at = authority.rfind('@');
  if (at != std::string::npos)
    authority = authority.substr(at + 1);
  if (!authority.empty() && authority[0] == '[') {
    size_t close = authority.find(']');
    authority = authority.substr(0, close == std::string::npos
                                        ? std::string::npos
                                        : close + 1);
  } else {
    size_t port = authority.find(':');
    if (port != std::string::npos)
      authority = authority.substr(0, port);
  }
  for (char c : authority)
    host->push_back(static_cast<char>(tolower(static_cast<unsigned char>(c))));
}

}  // namespace cef_internal
