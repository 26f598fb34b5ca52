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
  RequestCallbackImpl(std::shared_ptr<Once> once,
                      std::function<void(bool)> answer)
      : once_(std::move(once)), answer_(std::move(answer)) {}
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
  CallbackImpl(std::function<void()> on_continue,
               std::function<void()> on_cancel,
               std::function<void()> on_release)
      : on_continue_(std::move(on_continue)),
        on_cancel_(std::move(on_cancel)),
        on_release_(std::move(on_release)) {}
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

  void Begin() {
    auto self = shared_from_this();
    if (params_.is_navigation)
      threads_->PostUI([self] { self->RunBeforeBrowse(); });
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

  std::atomic<bool> canceled{false};

 private:
  using Phase = Phase;

  void RunBeforeBrowse();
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

  Phase phase_ = Phase::kStarting;
  int restarts_ = 0;
  CefRefPtr<CefResourceHandler> resource_handler_;
  CefRefPtr<CefResponse> response_;
  std::unique_ptr<ResponseFilterDriver> filter_;
  int64_t expected_length_ = -1;
  int64_t received_length_ = 0;
  int64_t delivered_length_ = 0;
  std::vector<char> read_buffer_;
  // A ReadResponse returned no data and waits for its callback; the
  // generation tells which call's callback may resume it.
  bool waiting_read_ = false;
  uint64_t read_generation_ = 0;
  bool waiting_headers_ = false;
};

void RequestJob::State::RunBeforeBrowse() {
  if (canceled || phase_ == Phase::kDone)
    return;
  bool cancel = false;
  if (handler()) {
    cancel = handler()->OnBeforeBrowse(params_.browser, params_.frame,
                                       params_.request, params_.is_redirect);
  }
  auto self = shared_from_this();
  if (cancel)
    threads_->PostIO([self] { self->Fail(ERR_ABORTED); });
  else
    threads_->PostIO([self] { self->RunBeforeResourceLoad(); });
}

void RequestJob::State::RunBeforeResourceLoad() {
  if (canceled || phase_ == Phase::kDone)
    return;
  SetRequestReadOnly(params_.request, false);
  if (!handler()) {
    BeforeResourceLoadDecided(true);
    return;
  }
  auto once = std::make_shared<Once>();
  std::weak_ptr<State> weak = shared_from_this();
  auto threads = threads_;
  CefRefPtr<CefRequestCallback> callback =
      new RequestCallbackImpl(once, [weak, threads](bool allow) {
        threads->PostIO([weak, allow] {
          if (auto self = weak.lock())
            self->BeforeResourceLoadDecided(allow);
        });
      });
  // The callback keeps only a weak reference: a request that nobody answers
  // ends with the callback, not with a cycle.
  auto keep_alive = shared_from_this();
  pending_callback_state_ = keep_alive;
  cef_return_value_t rv = handler()->OnBeforeResourceLoad(
      params_.browser, params_.frame, params_.request, callback);
  if (rv == RV_CONTINUE_ASYNC)
    return;
  if (once->Claim())
    BeforeResourceLoadDecided(rv == RV_CONTINUE);
}

}  // namespace cef_internal
