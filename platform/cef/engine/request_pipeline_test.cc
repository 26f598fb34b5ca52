// The request pipeline end to end, on two real threads standing in for the
// engine's UI and IO threads, with fake clients and a fake network answered
// by the test itself.

#include "request_pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cef_scheme.h"
#include "request_context_impl.h"
#include "request_impl.h"
#include "wrapper/cef_resource_manager.h"
#include "wrapper/cef_stream_resource_handler.h"

namespace cef_internal {
namespace {

// Waits give up after this long so that a broken pipeline fails the test
// instead of hanging it; no test depends on timing.
constexpr auto kPatience = std::chrono::seconds(20);

// A thread running posted tasks in order. The last reference to the test's
// threads may be dropped by a task on one of them (a finished request lets go
// of its pipeline's threads there), so a thread destroyed from inside itself
// detaches; its queue lives as long as the thread.
class TaskThread {
 public:
  // The queue is held through a shared_ptr so that a detached thread keeps it alive after this
  // object is gone. The constructor blocks on the promise until the new thread has reported its
  // id, so IsCurrent answers correctly for the first task posted. |started| is captured by
  // reference, which holds only because get() waits for set_value before the constructor returns.
  TaskThread() : queue_(std::make_shared<Queue>()) {
    auto queue = queue_;
    std::promise<std::thread::id> started;
    auto id = started.get_future();
    thread_ = std::thread([queue, &started] {
      started.set_value(std::this_thread::get_id());
      queue->Run();
    });
    id_ = id.get();
  }
  // Stop lets Run finish the tasks already queued and then return. Joining the current thread from
  // itself throws std::system_error (resource_deadlock_would_occur), so when the last reference is
  // dropped by a task on this thread, the thread is detached instead. The lambda's copy of the
  // queue keeps it valid for the rest of that task.
  ~TaskThread() {
    queue_->Stop();
    if (std::this_thread::get_id() == id_)
      thread_.detach();
    else
      thread_.join();
  }
  void Post(std::function<void()> task) { queue_->Post(std::move(task)); }
  bool IsCurrent() const { return std::this_thread::get_id() == id_; }

 private:
  // A FIFO guarded by one mutex. Post and Stop notify after releasing the lock, so a woken Run
  // does not block again at once on the same mutex.
  struct Queue {
    void Post(std::function<void()> task) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        tasks.push_back(std::move(task));
      }
      cv.notify_all();
    }
    void Stop() {
      {
        std::lock_guard<std::mutex> lock(mutex);
        stop = true;
      }
      cv.notify_all();
    }
    // Each task runs outside the lock, so a task may Post more work to its own queue without
    // deadlocking. After Stop, tasks already queued still run; the loop ends only once the deque
    // is empty.
    void Run() {
      while (true) {
        std::function<void()> task;
        {
          std::unique_lock<std::mutex> lock(mutex);
          cv.wait(lock, [this] { return stop || !tasks.empty(); });
          // Only reachable with stop set: without stop, the wait predicate needs a task before it
          // returns.
          if (tasks.empty())
            return;
          task = std::move(tasks.front());
          tasks.pop_front();
        }
        task();
      }
    }

    std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::function<void()>> tasks;
    bool stop = false;
  };

  std::shared_ptr<Queue> queue_;
  std::thread thread_;
  std::thread::id id_;
};

// Two TaskThreads stand in for the engine's UI and IO threads. OnUI and OnIO compare the caller's
// thread id with each thread's own. TestRequestHandler uses that check to find callbacks that ran
// on a thread other than the one the API documents.
class TestThreads : public RequestPipeline::Threads {
 public:
  bool OnUI() override { return ui_.IsCurrent(); }
  bool OnIO() override { return io_.IsCurrent(); }
  void PostUI(std::function<void()> task) override { ui_.Post(std::move(task)); }
  void PostIO(std::function<void()> task) override { io_.Post(std::move(task)); }

 private:
  TaskThread ui_;
  TaskThread io_;
};

// Records what the back end is told; Wait* block the test thread.
class RecordingSink : public RequestSink {
 public:
  // Keeps the latest request and counts every send, so WaitSent(n) can also wait for a resend. It
  // notifies the condition variable that WaitComplete shares.
  void OnSendToNetwork(CefRefPtr<CefRequest> request) override {
    std::lock_guard<std::mutex> lock(mutex_);
    sent_ = request;
    ++sent_count_;
    events_.push_back("network");
    cv_.notify_all();
  }
  // No notify here: tests read the response only after WaitComplete has returned.
  void OnResponseStarted(CefRefPtr<CefResponse> response) override {
    std::lock_guard<std::mutex> lock(mutex_);
    response_ = response;
    events_.push_back("response");
  }
  // Pieces are appended in arrival order, so body() holds the whole filtered body once OnComplete
  // has been seen.
  void OnResponseData(const void* data, size_t size) override {
    std::lock_guard<std::mutex> lock(mutex_);
    body_.append(static_cast<const char*>(data), size);
  }
  // Records the redirect target. The redirect test checks it against OnResourceRedirect's change
  // and checks that "redirect" comes before "complete" in events().
  void OnRedirect(const CefString& new_url) override {
    std::lock_guard<std::mutex> lock(mutex_);
    redirect_ = new_url.ToString();
    events_.push_back("redirect");
  }
  // The count lets tests check that OnComplete came exactly once. A second call would still
  // satisfy WaitComplete, but the count would read 2.
  void OnComplete(cef_errorcode_t error) override {
    std::lock_guard<std::mutex> lock(mutex_);
    error_ = error;
    ++complete_count_;
    events_.push_back("complete");
    cv_.notify_all();
  }

  // Gives up after kPatience and returns false, so a pipeline that never completes fails the test
  // instead of hanging it. The predicate also covers spurious wakeups.
  bool WaitComplete() {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, kPatience, [this] { return complete_count_ > 0; });
  }
  // True once at least |count| sends have been seen; waits at most kPatience.
  bool WaitSent(int count = 1) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, kPatience,
                        [this, count] { return sent_count_ >= count; });
  }

  std::string body() {
    std::lock_guard<std::mutex> lock(mutex_);
    return body_;
  }
  cef_errorcode_t error() {
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
  }
  int complete_count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return complete_count_;
  }
  CefRefPtr<CefRequest> sent() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sent_;
  }
  CefRefPtr<CefResponse> response() {
    std::lock_guard<std::mutex> lock(mutex_);
    return response_;
  }
  std::string redirect() {
    std::lock_guard<std::mutex> lock(mutex_);
    return redirect_;
  }
  // Only network, response, redirect and complete are recorded, in order. Data pieces are left
  // out, so the list does not depend on how the body was split.
  std::vector<std::string> events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  CefRefPtr<CefRequest> sent_;
  int sent_count_ = 0;
  CefRefPtr<CefResponse> response_;
  std::string body_;
  std::string redirect_;
  cef_errorcode_t error_ = ERR_NONE;
  int complete_count_ = 0;
  std::vector<std::string> events_;
};

// A filter that replaces every "MARKER" with "<replaced marker>" (longer than
// the marker, so output can outgrow the engine's buffer). A marker split
// across input pieces is held back with NEED_MORE_DATA; output that does not
// fit waits for the next call.
class ReplacingFilter : public CefResponseFilter {
 public:
  static constexpr const char* kMarker = "MARKER";
  static constexpr const char* kReplacement = "<replaced marker>";

  bool InitFilter() override { return true; }

  // Every call consumes all of its input. Bytes are matched against the marker one at a time, and
  // a partial match is held in matched_ instead of being output, so a marker split across calls
  // still matches. Example: with "MAR" and then "KER", the first call ends with matched_ 3, writes
  // nothing and returns NEED_MORE_DATA. The second call completes the match and queues the
  // replacement.
  FilterStatus Filter(void* data_in,
                      size_t data_in_size,
                      size_t& data_in_read,
                      void* data_out,
                      size_t data_out_size,
                      size_t& data_out_written) override {
    const std::string marker = kMarker;
    const char* in = static_cast<const char*>(data_in);
    for (size_t i = 0; i < data_in_size; ++i) {
      char c = in[i];
      if (c == marker[matched_]) {
        if (++matched_ == marker.size()) {
          pending_ += kReplacement;
          matched_ = 0;
        }
        continue;
      }
      // On a mismatch, the held part of the marker goes out as plain text, and the current byte
      // may start a new match. Checking only marker[0] is enough because no proper prefix of
      // "MARKER" is also a suffix of it.
      pending_.append(marker, 0, matched_);
      matched_ = 0;
      if (c == marker[0])
        matched_ = 1;
      else
        pending_ += c;
    }
    data_in_read = data_in_size;
    // Only what fits in data_out is written; the rest stays in pending_ for later calls. Example:
    // with a 5-byte buffer, one finished marker gives "<repl" now and leaves 12 of the 17
    // replacement bytes pending. NEED_MORE_DATA is returned while anything is held, so the caller
    // keeps calling even with no new input.
    size_t n = std::min(pending_.size(), data_out_size);
    memcpy(data_out, pending_.data(), n);
    pending_.erase(0, n);
    data_out_written = n;
    ++calls_;
    return matched_ > 0 || !pending_.empty() ? RESPONSE_FILTER_NEED_MORE_DATA
                                             : RESPONSE_FILTER_DONE;
  }

  std::atomic<int> calls_{0};

 private:
  size_t matched_ = 0;
  std::string pending_;

  IMPLEMENT_REFCOUNTING(ReplacingFilter);
};

// Computes the expected text in one pass over the whole string. Comparing the filter's piecewise
// output with this result shows that piece sizes and buffer sizes changed nothing. pos moves past
// each inserted replacement, so the scan continues after it.
std::string Replaced(std::string text) {
  const std::string marker = ReplacingFilter::kMarker;
  size_t pos = 0;
  while ((pos = text.find(marker, pos)) != std::string::npos) {
    text.replace(pos, marker.size(), ReplacingFilter::kReplacement);
    pos += strlen(ReplacingFilter::kReplacement);
  }
  return text;
}

// Serves |body| a few bytes per read; optionally answers ProcessRequest and
// every other read from another thread.
class ChunkedHandler : public CefResourceHandler {
 public:
  // |chunk| caps every read below bytes_to_read, so the body arrives over several ReadResponse
  // calls. With |async|, ProcessRequest and every second read are answered through the callback
  // from a detached thread.
  ChunkedHandler(std::string body, size_t chunk, bool async)
      : body_(std::move(body)), chunk_(chunk), async_(async) {}

  // Returning true and calling Continue, at once or from another thread, lets the pipeline go on
  // to GetResponseHeaders. The URL is kept so tests can see which request was served.
  bool ProcessRequest(CefRefPtr<CefRequest> request,
                      CefRefPtr<CefCallback> callback) override {
    url_ = request->GetURL().ToString();
    if (async_)
      std::thread([callback] { callback->Continue(); }).detach();
    else
      callback->Continue();
    return true;
  }
  void GetResponseHeaders(CefRefPtr<CefResponse> response,
                          int64_t& response_length,
                          CefString& redirectUrl) override {
    response->SetStatus(200);
    response->SetMimeType("text/plain");
    // Announces the exact body length, which the pipeline reports to the sink through
    // OnServedLength.
    response_length = static_cast<int64_t>(body_.size());
  }
  bool ReadResponse(void* data_out,
                    int bytes_to_read,
                    int& bytes_read,
                    CefRefPtr<CefCallback> callback) override {
    // Returning false with 0 bytes ends the body once the offset reaches its size. In async mode
    // reads alternate between "no data yet, continue later" and a copy. Example: a 10-byte body
    // with chunk 4 gives wait, 4, wait, 4, wait, 2, then false.
    bytes_read = 0;
    if (offset_ >= body_.size())
      return false;
    if (async_ && !waited_) {
      // Every other read has no data yet and resumes from another thread.
      waited_ = true;
      std::thread([callback] { callback->Continue(); }).detach();
      return true;
    }
    waited_ = false;
    // Never copies more than the chunk, what is left, or what the pipeline asked for.
    size_t n = std::min({chunk_, body_.size() - offset_,
                         static_cast<size_t>(bytes_to_read)});
    memcpy(data_out, body_.data() + offset_, n);
    offset_ += n;
    bytes_read = static_cast<int>(n);
    return true;
  }
  // Counted so tests can check that the pipeline cancelled the handler, and how many times.
  void Cancel() override { ++cancels_; }

  std::string url_;
  std::atomic<int> cancels_{0};

 private:
  const std::string body_;
  const size_t chunk_;
  const bool async_;
  size_t offset_ = 0;
  bool waited_ = false;

  IMPLEMENT_REFCOUNTING(ChunkedHandler);
};

// A client's request handler whose answers the tests set.
class TestRequestHandler : public CefRequestHandler {
 public:
  // Each callback records its name and whether it ran on its documented thread: UI for browse,
  // protocol and certificate, IO for the rest. It then answers from the public fields the test
  // set.
  explicit TestRequestHandler(TestThreads* threads) : threads_(threads) {}

  bool OnBeforeBrowse(CefRefPtr<CefBrowser> browser,
                      CefRefPtr<CefFrame> frame,
                      CefRefPtr<CefRequest> request,
                      bool is_redirect) override {
    Note("browse", threads_->OnUI());
    // True cancels the navigation, which the pipeline reports as ERR_ABORTED.
    return cancel_browse;
  }
  ReturnValue OnBeforeResourceLoad(
      CefRefPtr<CefBrowser> browser,
      CefRefPtr<CefFrame> frame,
      CefRefPtr<CefRequest> request,
      CefRefPtr<CefRequestCallback> callback) override {
    Note("before_load", threads_->OnIO());
    // before_load takes precedence over manager. With neither, RV_CONTINUE lets the pipeline go on
    // to GetResourceHandler.
    if (before_load)
      return before_load(request, callback);
    if (manager)
      return manager->OnBeforeResourceLoad(browser, frame, request, callback);
    return RV_CONTINUE;
  }
  CefRefPtr<CefResourceHandler> GetResourceHandler(
      CefRefPtr<CefBrowser> browser,
      CefRefPtr<CefFrame> frame,
      CefRefPtr<CefRequest> request) override {
    Note("get_handler", threads_->OnIO());
    // The filtered-body test expects true here: by the time a handler is chosen, the request no
    // longer accepts changes.
    read_only_at_get_handler = request->IsReadOnly();
    if (resource_handler)
      return resource_handler;
    if (manager)
      return manager->GetResourceHandler(browser, frame, request);
    return nullptr;
  }
  void OnResourceRedirect(CefRefPtr<CefBrowser> browser,
                          CefRefPtr<CefFrame> frame,
                          CefRefPtr<CefRequest> request,
                          CefRefPtr<CefResponse> response,
                          CefString& new_url) override {
    Note("redirect", threads_->OnIO());
    // An empty redirect_to leaves the pipeline's new_url as it came.
    if (!redirect_to.empty())
      new_url = redirect_to;
  }
  CefRefPtr<CefResponseFilter> GetResourceResponseFilter(
      CefRefPtr<CefBrowser> browser,
      CefRefPtr<CefFrame> frame,
      CefRefPtr<CefRequest> request,
      CefRefPtr<CefResponse> response) override {
    Note("filter", threads_->OnIO());
    return filter;
  }
  void OnResourceLoadComplete(CefRefPtr<CefBrowser> browser,
                              CefRefPtr<CefFrame> frame,
                              CefRefPtr<CefRequest> request,
                              CefRefPtr<CefResponse> response,
                              URLRequestStatus status,
                              int64_t received_content_length) override {
    Note("load_complete", threads_->OnIO());
    // Written on IO and read by the test thread after the sink completes, hence atomic fields.
    // UR_SUCCESS or UR_CANCELED is what tests expect.
    load_status = status;
    received_length = received_content_length;
  }
  bool GetAuthCredentials(CefRefPtr<CefBrowser> browser,
                          CefRefPtr<CefFrame> frame,
                          bool isProxy,
                          const CefString& host,
                          int port,
                          const CefString& realm,
                          const CefString& scheme,
                          CefRefPtr<CefAuthCallback> callback) override {
    Note("auth", threads_->OnIO());
    auth_host = host.ToString();
    // With no auth function the answer is false, which the pipeline treats as a cancel.
    return auth ? auth(callback) : false;
  }
  void OnProtocolExecution(CefRefPtr<CefBrowser> browser,
                           const CefString& url,
                           bool& allow_os_execution) override {
    Note("protocol", threads_->OnUI());
    protocol_url = url.ToString();
    // Whether launch_external is called depends only on this answer.
    allow_os_execution = allow_protocol;
  }
  bool OnCertificateError(CefRefPtr<CefBrowser> browser,
                          ErrorCode cert_error,
                          const CefString& request_url,
                          CefRefPtr<CefSSLInfo> ssl_info,
                          CefRefPtr<CefRequestCallback> callback) override {
    Note("certificate", threads_->OnUI());
    cert_error_seen = cert_error;
    // With no certificate function the answer is false, meaning the error is not overridden.
    return certificate ? certificate(callback) : false;
  }

  std::vector<std::string> calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  // True while no recorded callback has run on the wrong thread.
  bool all_on_right_thread() {
    std::lock_guard<std::mutex> lock(mutex_);
    return wrong_thread_.empty();
  }

  // Plain fields are set by the test before a request starts and read after the test has waited
  // for its answer.
  bool cancel_browse = false;
  std::function<ReturnValue(CefRefPtr<CefRequest>,
                            CefRefPtr<CefRequestCallback>)>
      before_load;
  std::function<bool(CefRefPtr<CefAuthCallback>)> auth;
  std::function<bool(CefRefPtr<CefRequestCallback>)> certificate;
  CefRefPtr<CefResourceManager> manager;
  CefRefPtr<CefResourceHandler> resource_handler;
  CefRefPtr<CefResponseFilter> filter;
  std::string redirect_to;
  bool allow_protocol = false;
  // Atomics for values written on IO and read from the test thread; -1 means the callback has not
  // run yet.
  std::atomic<bool> read_only_at_get_handler{false};
  std::atomic<int> load_status{-1};
  std::atomic<int64_t> received_length{-1};
  std::string auth_host;
  std::string protocol_url;
  int cert_error_seen = 0;

 private:
  // One lock guards both lists, so calls() and all_on_right_thread() see consistent data from any
  // thread.
  void Note(const char* what, bool right_thread) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(what);
    if (!right_thread)
      wrong_thread_.push_back(what);
  }

  TestThreads* threads_;
  std::mutex mutex_;
  std::vector<std::string> calls_;
  std::vector<std::string> wrong_thread_;

  IMPLEMENT_REFCOUNTING(TestRequestHandler);
};

class RequestPipelineTest : public ::testing::Test {
 protected:
  // Every test shares one TestThreads and one handler. Pipelines built per test hold the threads
  // through the shared_ptr.
  RequestPipelineTest()
      : threads_(std::make_shared<TestThreads>()),
        handler_(new TestRequestHandler(threads_.get())) {}

  // Removes the scheme handler factories a test registered, so a later test starts without them.
  ~RequestPipelineTest() override { CefClearSchemeHandlerFactories(); }

  // Browser, frame and context stay null, so the global request context is used. |navigation|
  // decides whether OnBeforeBrowse and OnProtocolExecution are involved.
  RequestPipeline::Params MakeParams(const std::string& url,
                                     bool navigation = false) {
    RequestPipeline::Params params;
    params.handler = handler_;
    params.request = CefRequest::Create();
    params.request->SetURL(url);
    params.is_navigation = navigation;
    return params;
  }

  // Runs |url| to its end through a pipeline with |options|.
  std::shared_ptr<RecordingSink> Run(
      const RequestPipeline::Params& params,
      RequestPipeline::Options options = RequestPipeline::Options()) {
    // The pipeline is local and goes away on return, while job_ keeps the job. Run suits only
    // requests that end without a network answer, since it waits for OnComplete and never calls
    // the OnNetwork* methods.
    RequestPipeline pipeline(threads_, options);
    auto sink = std::make_shared<RecordingSink>();
    job_ = pipeline.Start(params, sink);
    EXPECT_TRUE(job_);
    EXPECT_TRUE(sink->WaitComplete());
    return sink;
  }

  // Returns once every task posted to IO before it has run.
  void FlushIO() {
    // The IO queue runs tasks in order, so this task running means every task posted before it has
    // run.
    std::promise<void> done;
    threads_->PostIO([&done] { done.set_value(); });
    ASSERT_EQ(std::future_status::ready,
              done.get_future().wait_for(kPatience));
  }

  std::shared_ptr<TestThreads> threads_;
  CefRefPtr<TestRequestHandler> handler_;
  CefRefPtr<RequestJob> job_;
};

TEST_F(RequestPipelineTest, ResourceManagerAnswersItsUrlOthersGoToNetwork) {
  // The manager serves exactly one URL; any other URL should fall through to the network.
  handler_->manager = new CefResourceManager();
  handler_->manager->AddContentProvider("http://tests/page.html",
                                        "<html>served</html>", "text/html", 0,
                                        "");

  // The query string does not stop the match: the test expects the manager's content.
  auto served = Run(MakeParams("http://tests/page.html?x=1"));
  EXPECT_EQ(ERR_NONE, served->error());
  EXPECT_EQ("<html>served</html>", served->body());
  ASSERT_TRUE(served->response());
  EXPECT_EQ(200, served->response()->GetStatus());
  EXPECT_EQ("text/html", served->response()->GetMimeType().ToString());
  // The response the sink is given is read-only.
  EXPECT_TRUE(served->response()->IsReadOnly());
  EXPECT_EQ(UR_SUCCESS, handler_->load_status);
  EXPECT_EQ(static_cast<int64_t>(strlen("<html>served</html>")),
            handler_->received_length);

  // A URL the manager does not know reaches OnSendToNetwork. The test then plays the network: a
  // 404 with a 4-byte body that passes unchanged, since no filter is set.
  RequestPipeline pipeline(threads_);
  auto sink = std::make_shared<RecordingSink>();
  CefRefPtr<RequestJob> job =
      pipeline.Start(MakeParams("http://tests/other.html"), sink);
  ASSERT_TRUE(sink->WaitSent());
  EXPECT_EQ("http://tests/other.html", sink->sent()->GetURL().ToString());
  // The request handed to the network can no longer be changed.
  EXPECT_TRUE(sink->sent()->IsReadOnly());

  CefRefPtr<CefResponse> response = CefResponse::Create();
  response->SetStatus(404);
  job->OnNetworkResponse(response);
  job->OnNetworkData("gone", 4);
  job->OnNetworkComplete(ERR_NONE);
  ASSERT_TRUE(sink->WaitComplete());
  EXPECT_EQ("gone", sink->body());
  EXPECT_EQ(404, sink->response()->GetStatus());
  EXPECT_TRUE(handler_->all_on_right_thread());
}

class CountingFactory : public CefSchemeHandlerFactory {
 public:
  explicit CountingFactory(std::string body) : body_(std::move(body)) {}
  // Each call makes an async ChunkedHandler with 3-byte reads, counts the call and keeps the
  // scheme name it was given.
  CefRefPtr<CefResourceHandler> Create(CefRefPtr<CefBrowser> browser,
                                       CefRefPtr<CefFrame> frame,
                                       const CefString& scheme_name,
                                       CefRefPtr<CefRequest> request) override {
    ++created;
    scheme = scheme_name.ToString();
    return new ChunkedHandler(body_, 3, /*async=*/true);
  }
  std::atomic<int> created{0};
  std::string scheme;

 private:
  std::string body_;
  IMPLEMENT_REFCOUNTING(CountingFactory);
};

TEST_F(RequestPipelineTest, SchemeHandlerFactoryServesCustomSchemeOnItsDomain) {
  ClearCustomSchemes();
  CefRefPtr<CefSchemeRegistrar> registrar = CreateSchemeRegistrar();
  ASSERT_TRUE(registrar->AddCustomScheme("client", true, false, false, false,
                                         true));
  CefRefPtr<CountingFactory> factory = new CountingFactory("custom body");
  // The factory is bound to the domain "tests" only, so another host of the same scheme is not
  // served by it.
  ASSERT_TRUE(CefRegisterSchemeHandlerFactory("client", "tests", factory));

  // A navigation, so OnBeforeBrowse runs first and an unserved scheme leads to
  // OnProtocolExecution.
  auto sink = Run(MakeParams("client://tests/handler.html", true));
  EXPECT_EQ(ERR_NONE, sink->error());
  EXPECT_EQ("custom body", sink->body());
  EXPECT_EQ(1, factory->created);
  EXPECT_EQ("client", factory->scheme);

  // Another host of the scheme: nobody serves it, and "client" is not a
  // network scheme, so the program is asked about an external protocol.
  auto other = Run(MakeParams("client://elsewhere/x", true));
  // created stays 1: the factory was not used for the other host.
  EXPECT_EQ(ERR_UNKNOWN_URL_SCHEME, other->error());
  EXPECT_EQ(1, factory->created);
  EXPECT_EQ("client://elsewhere/x", handler_->protocol_url);

  // The order checked is OnBeforeBrowse first, OnProtocolExecution somewhere, and
  // OnResourceLoadComplete last.
  std::vector<std::string> calls = handler_->calls();
  EXPECT_EQ("browse", calls.front());
  auto protocol = std::find(calls.begin(), calls.end(), "protocol");
  ASSERT_NE(calls.end(), protocol);
  EXPECT_EQ("load_complete", calls.back());
  EXPECT_TRUE(handler_->all_on_right_thread());
  ClearCustomSchemes();
}

TEST_F(RequestPipelineTest, ExternalProtocolLaunchesOnlyWhenAllowed) {
  // The same navigation, with OnProtocolExecution answering no and then yes. Both fail with
  // ERR_UNKNOWN_URL_SCHEME; only the allowed run reaches launch_external, once.
  for (bool allow : {false, true}) {
    handler_->allow_protocol = allow;
    std::vector<std::string> launched;
    RequestPipeline::Options options;
    // Runs on UI. |launched| lives for the whole iteration, which covers the Run call.
    options.launch_external = [&launched](const CefString& url) {
      launched.push_back(url.ToString());
    };
    auto sink = Run(MakeParams("spotify:track:1", true), options);
    EXPECT_EQ(ERR_UNKNOWN_URL_SCHEME, sink->error());
    EXPECT_EQ(allow ? 1u : 0u, launched.size()) << allow;
  }
  // A sub-resource of an unknown scheme just fails, without asking.
  handler_->protocol_url.clear();
  // Not a navigation, so OnProtocolExecution is not asked and protocol_url stays cleared.
  auto sink = Run(MakeParams("spotify:track:2", false));
  EXPECT_EQ(ERR_UNKNOWN_URL_SCHEME, sink->error());
  EXPECT_EQ("", handler_->protocol_url);
}

TEST_F(RequestPipelineTest, FilterRewritesServedBodyWithMarkerSplitAcrossReads) {
  // Reads of 4 bytes split both markers; the filter's output buffer (5) is
  // smaller than what one replacement produces.
  const std::string body = "head MARKER middle MARKERMARKER tail";
  // With 4-byte reads the first marker (bytes 5 to 10) spans two reads.
  handler_->resource_handler = new ChunkedHandler(body, 4, /*async=*/true);
  CefRefPtr<ReplacingFilter> filter = new ReplacingFilter();
  handler_->filter = filter;
  RequestPipeline::Options options;
  options.filter_buffer_size = 5;
  auto sink = Run(MakeParams("http://tests/filtered"), options);
  EXPECT_EQ(ERR_NONE, sink->error());
  // Equality with Replaced shows that every held partial marker and every byte that overflowed the
  // 5-byte buffer came out, in order.
  EXPECT_EQ(Replaced(body), sink->body());
  // The length reported to OnResourceLoadComplete is that of the filtered body, not the 36 bytes
  // the handler served.
  EXPECT_EQ(static_cast<int64_t>(Replaced(body).size()),
            handler_->received_length);
  EXPECT_TRUE(handler_->read_only_at_get_handler);
}

TEST_F(RequestPipelineTest, FilterRewritesNetworkBodyFromAnyThread) {
  CefRefPtr<ReplacingFilter> filter = new ReplacingFilter();
  handler_->filter = filter;
  RequestPipeline::Options options;
  // A 3-byte buffer is smaller than the 17-byte replacement, so output has to wait across calls.
  options.filter_buffer_size = 3;
  RequestPipeline pipeline(threads_, options);
  auto sink = std::make_shared<RecordingSink>();
  CefRefPtr<RequestJob> job =
      pipeline.Start(MakeParams("https://example.test/"), sink);
  ASSERT_TRUE(sink->WaitSent());
  // The reports come from a thread that is neither UI nor IO; the pipeline still delivers them to
  // the sink on IO. The pieces split both markers, as "MAR|KE|R" and "MARK|ER".
  std::thread network([job] {
    job->OnNetworkResponse(CefResponse::Create());
    for (const char* piece : {"ab MAR", "KE", "R cd MARK", "ER", "!"})
      job->OnNetworkData(piece, strlen(piece));
    job->OnNetworkComplete(ERR_NONE);
  });
  // Joining first means every report has been handed to the job before the test waits for
  // completion.
  network.join();
  ASSERT_TRUE(sink->WaitComplete());
  EXPECT_EQ(Replaced("ab MARKER cd MARKER!"), sink->body());
  EXPECT_EQ(ERR_NONE, sink->error());
}

class SilentFilter : public CefResponseFilter {
 public:
  explicit SilentFilter(FilterStatus status) : status_(status) {}
  bool InitFilter() override { return true; }
  FilterStatus Filter(void* data_in,
                      size_t data_in_size,
                      size_t& data_in_read,
                      void* data_out,
                      size_t data_out_size,
                      size_t& data_out_written) override {
    // Claims more than it got and writes nothing: the pipeline must cope.
    data_in_read = data_in_size + 100;
    // Nothing is written, so the filter makes no progress on any call.
    data_out_written = 0;
    return status_;
  }

 private:
  FilterStatus status_;
  IMPLEMENT_REFCOUNTING(SilentFilter);
};

// DONE and NEED_MORE_DATA, with nothing written, both end normally with an empty body.
// NEED_MORE_DATA does not loop, because the driver stops calling a filter that makes no progress.
// ERROR ends the request with ERR_FAILED.
TEST_F(RequestPipelineTest, FilterThatWritesNothingOrFails) {
  struct Case {
    cef_response_filter_status_t status;
    cef_errorcode_t expected;
  } cases[] = {
      {RESPONSE_FILTER_DONE, ERR_NONE},
      {RESPONSE_FILTER_NEED_MORE_DATA, ERR_NONE},
      {RESPONSE_FILTER_ERROR, ERR_FAILED},
  };
  for (const Case& c : cases) {
    handler_->resource_handler = new ChunkedHandler("some body", 4, false);
    handler_->filter = new SilentFilter(c.status);
    auto sink = Run(MakeParams("http://tests/silent"));
    EXPECT_EQ(c.expected, sink->error()) << c.status;
    EXPECT_EQ("", sink->body()) << c.status;
    // One OnComplete per case, even for the failing filter.
    EXPECT_EQ(1, sink->complete_count());
  }
}

TEST_F(RequestPipelineTest, BeforeResourceLoadChangesAreSentAndRequestFrozen) {
  // Drops one header, adds another and changes the URL. All three changes should reach the
  // network.
  handler_->before_load = [](CefRefPtr<CefRequest> request,
                             CefRefPtr<CefRequestCallback>) {
    CefRequest::HeaderMap headers;
    request->GetHeaderMap(headers);
    // HeaderMap is a multimap keyed by exact name, so erase removes every "X-Drop" entry as set
    // below.
    headers.erase("X-Drop");
    headers.emplace("X-Added", "yes");
    request->SetHeaderMap(headers);
    request->SetURL("http://tests/changed");
    return RV_CONTINUE;
  };
  RequestPipeline pipeline(threads_);
  auto sink = std::make_shared<RecordingSink>();
  RequestPipeline::Params params = MakeParams("http://tests/original");
  params.request->SetHeaderByName("X-Drop", "1", true);
  CefRefPtr<RequestJob> job = pipeline.Start(params, sink);
  ASSERT_TRUE(sink->WaitSent());
  CefRefPtr<CefRequest> sent = sink->sent();
  EXPECT_EQ("http://tests/changed", sent->GetURL().ToString());
  // Set as "X-Added" and read as "x-added": the test expects the lookup to ignore case.
  EXPECT_EQ("yes", sent->GetHeaderByName("x-added").ToString());
  EXPECT_EQ("", sent->GetHeaderByName("X-Drop").ToString());
  // Once sent, the request no longer changes.
  sent->SetURL("http://tests/late");
  sent->SetHeaderByName("X-Late", "1", true);
  EXPECT_EQ("http://tests/changed", sent->GetURL().ToString());
  EXPECT_EQ("", sent->GetHeaderByName("X-Late").ToString());
  // No network answer follows, so the request is cancelled to end it.
  job->Cancel();
}

TEST_F(RequestPipelineTest, BeforeResourceLoadCancelsSyncAndAsync) {
  struct Case {
    const char* name;
    std::function<cef_return_value_t(CefRefPtr<CefRequestCallback>)> answer;
    bool reaches_network;
  } cases[] = {
      {"cancel", [](CefRefPtr<CefRequestCallback>) { return RV_CANCEL; },
       false},
      {"async allow from another thread",
       [](CefRefPtr<CefRequestCallback> cb) {
         std::thread([cb] { cb->Continue(true); }).detach();
         return RV_CONTINUE_ASYNC;
       },
       true},
      {"async deny from another thread",
       [](CefRefPtr<CefRequestCallback> cb) {
         std::thread([cb] { cb->Continue(false); }).detach();
         return RV_CONTINUE_ASYNC;
       },
       false},
      {"async callback dropped unanswered",
       [](CefRefPtr<CefRequestCallback>) { return RV_CONTINUE_ASYNC; },
       false},
      {"answered twice: first answer counts",
       [](CefRefPtr<CefRequestCallback> cb) {
         // Cancel comes first, so the request aborts and the later Continue(true) is ignored.
         cb->Cancel();
         cb->Continue(true);
         return RV_CONTINUE_ASYNC;
       },
       false},
  };
  for (const Case& c : cases) {
    // |c| is captured by reference from |cases|, which lives for the whole loop.
    handler_->before_load = [&c](CefRefPtr<CefRequest>,
                                 CefRefPtr<CefRequestCallback> cb) {
      return c.answer(cb);
    };
    RequestPipeline pipeline(threads_);
    auto sink = std::make_shared<RecordingSink>();
    CefRefPtr<RequestJob> job =
        pipeline.Start(MakeParams("http://tests/guarded"), sink);
    // An allowed request needs the test to answer as the network; a denied one ends without ever
    // reaching OnSendToNetwork.
    if (c.reaches_network) {
      ASSERT_TRUE(sink->WaitSent()) << c.name;
      job->OnNetworkResponse(CefResponse::Create());
      job->OnNetworkComplete(ERR_NONE);
      ASSERT_TRUE(sink->WaitComplete()) << c.name;
      EXPECT_EQ(ERR_NONE, sink->error()) << c.name;
    } else {
      ASSERT_TRUE(sink->WaitComplete()) << c.name;
      EXPECT_EQ(ERR_ABORTED, sink->error()) << c.name;
      EXPECT_EQ(nullptr, sink->sent().get()) << c.name;
      // A cancel in OnBeforeResourceLoad is also reported to OnResourceLoadComplete as
      // UR_CANCELED.
      EXPECT_EQ(UR_CANCELED, handler_->load_status) << c.name;
    }
  }
}

TEST_F(RequestPipelineTest, BeforeBrowseCancelsNavigationsOnly) {
  handler_->cancel_browse = true;
  auto nav = Run(MakeParams("http://tests/nav", true));
  EXPECT_EQ(ERR_ABORTED, nav->error());
  // After a cancel in OnBeforeBrowse, only OnResourceLoadComplete runs; no handler, filter or
  // network step follows.
  EXPECT_EQ(std::vector<std::string>({"browse", "load_complete"}),
            handler_->calls());

  // Sub-resources never see OnBeforeBrowse.
  RequestPipeline pipeline(threads_);
  auto sink = std::make_shared<RecordingSink>();
  CefRefPtr<RequestJob> job =
      pipeline.Start(MakeParams("http://tests/image.png"), sink);
  ASSERT_TRUE(sink->WaitSent());
  // The request was only needed until it reached the network.
  job->Cancel();
  std::vector<std::string> calls = handler_->calls();
  // Still one "browse": the one from the navigation above.
  EXPECT_EQ(1, std::count(calls.begin(), calls.end(), "browse"));
  EXPECT_TRUE(handler_->all_on_right_thread());
}

TEST_F(RequestPipelineTest, AuthContinuedCancelledOrDropped) {
  struct Case {
    const char* name;
    std::function<bool(CefRefPtr<CefAuthCallback>)> auth;
    bool ok;
  } cases[] = {
      {"continue from another thread",
       [](CefRefPtr<CefAuthCallback> cb) {
         std::thread([cb] { cb->Continue("user", "secret"); }).detach();
         return true;
       },
       true},
      {"refused", [](CefRefPtr<CefAuthCallback>) { return false; }, false},
      {"cancelled",
       [](CefRefPtr<CefAuthCallback> cb) {
         cb->Cancel();
         return true;
       },
       false},
      {"dropped", [](CefRefPtr<CefAuthCallback>) { return true; }, false},
  };
  // One pipeline serves every case; each case waits for its own answer before the next starts.
  RequestPipeline pipeline(threads_);
  for (const Case& c : cases) {
    handler_->auth = c.auth;
    std::mutex mutex;
    std::condition_variable cv;
    int answers = 0;
    bool ok = false;
    std::string user, password;
    bool on_io = false;
    // done must run exactly once, on IO, whether the handler continues, refuses, cancels or drops
    // the callback. Example: "dropped" returns true and keeps no reference to the callback, yet
    // still yields (false, "", "").
    pipeline.AskAuthCredentials(
        MakeParams("http://tests/private"), false, "tests", 80, "realm",
        "basic",
        [&](bool got_ok, const CefString& u, const CefString& p) {
          std::lock_guard<std::mutex> lock(mutex);
          ++answers;
          ok = got_ok;
          user = u.ToString();
          password = p.ToString();
          on_io = threads_->OnIO();
          cv.notify_all();
        });
    // The lock is held while waiting; the answer's lambda takes the same mutex before changing
    // |answers|.
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(cv.wait_for(lock, kPatience, [&] { return answers > 0; }))
        << c.name;
    EXPECT_EQ(c.ok, ok) << c.name;
    EXPECT_EQ(c.ok ? "user" : "", user) << c.name;
    EXPECT_EQ(c.ok ? "secret" : "", password) << c.name;
    EXPECT_TRUE(on_io) << c.name;
    EXPECT_EQ("tests", handler_->auth_host);
  }
  // Without a handler, auth is cancelled.
  RequestPipeline::Params params = MakeParams("http://tests/private");
  // Without a handler the answer is a cancel, here for a proxy.
  params.handler = nullptr;
  std::promise<bool> answer;
  pipeline.AskAuthCredentials(params, true, "proxy", 3128, "", "basic",
                              [&answer](bool ok, const CefString&,
                                        const CefString&) {
                                answer.set_value(ok);
                              });
  auto future = answer.get_future();
  ASSERT_EQ(std::future_status::ready, future.wait_for(kPatience));
  EXPECT_FALSE(future.get());
}

TEST_F(RequestPipelineTest, CertificateErrorAnswersOnUI) {
  RequestPipeline pipeline(threads_);
  for (bool allow : {true, false}) {
    // The callback is answered from a detached thread, yet done is expected on UI.
    handler_->certificate = [allow](CefRefPtr<CefRequestCallback> cb) {
      std::thread([cb, allow] { cb->Continue(allow); }).detach();
      return true;
    };
    std::promise<std::pair<bool, bool>> answer;
    // ssl_info is null; the handler only records the error code.
    pipeline.AskCertificateError(
        MakeParams("https://tests/"), ERR_CERT_AUTHORITY_INVALID,
        "https://tests/", nullptr, [&](bool ok) {
          answer.set_value({ok, threads_->OnUI()});
        });
    auto future = answer.get_future();
    ASSERT_EQ(std::future_status::ready, future.wait_for(kPatience));
    auto result = future.get();
    EXPECT_EQ(allow, result.first);
    EXPECT_TRUE(result.second);
    EXPECT_EQ(ERR_CERT_AUTHORITY_INVALID, handler_->cert_error_seen);
  }
}

// Handlers that misreport their reads.
class LyingHandler : public CefResourceHandler {
 public:
  // kMoreThanAsked reports four times the buffer; kNegative reports -5 bytes; kShorterThanLength
  // announces 1000 bytes but serves 10; kProcessFalse declines the request.
  enum Lie { kMoreThanAsked, kNegative, kShorterThanLength, kProcessFalse };
  explicit LyingHandler(Lie lie) : lie_(lie) {}

  bool ProcessRequest(CefRefPtr<CefRequest> request,
                      CefRefPtr<CefCallback> callback) override {
    if (lie_ == kProcessFalse)
      return false;
    callback->Continue();
    return true;
  }
  void GetResponseHeaders(CefRefPtr<CefResponse> response,
                          int64_t& response_length,
                          CefString& redirectUrl) override {
    response->SetStatus(200);
    response_length = lie_ == kShorterThanLength ? 1000 : -1;
  }
  bool ReadResponse(void* data_out,
                    int bytes_to_read,
                    int& bytes_read,
                    CefRefPtr<CefCallback> callback) override {
    // Only the first read returns data; the next one ends the body.
    if (reads_++ > 0) {
      bytes_read = 0;
      return false;
    }
    // Fills exactly bytes_to_read bytes, whatever count is reported afterwards.
    memset(data_out, 'x', bytes_to_read);
    switch (lie_) {
      case kMoreThanAsked:
        bytes_read = bytes_to_read * 4;
        break;
      case kNegative:
        bytes_read = -5;
        break;
      default:
        bytes_read = 10;
    }
    return true;
  }
  void Cancel() override { ++cancels; }

  std::atomic<int> cancels{0};

 private:
  Lie lie_;
  int reads_ = 0;
  IMPLEMENT_REFCOUNTING(LyingHandler);
};

// With a 16-byte read buffer, a claim of 64 bytes is clamped to the 16 bytes that exist. A
// negative count fails the request. A body shorter than announced still ends with ERR_NONE and its
// 10 bytes. A handler that declines is reported as ERR_ABORTED.
TEST_F(RequestPipelineTest, MisbehavingHandlersNeverOverrun) {
  RequestPipeline::Options options;
  options.read_buffer_size = 16;
  struct Case {
    LyingHandler::Lie lie;
    cef_errorcode_t error;
    size_t body_size;
  } cases[] = {
      {LyingHandler::kMoreThanAsked, ERR_NONE, 16},
      {LyingHandler::kNegative, ERR_FAILED, 0},
      {LyingHandler::kShorterThanLength, ERR_NONE, 10},
      {LyingHandler::kProcessFalse, ERR_ABORTED, 0},
  };
  for (const Case& c : cases) {
    CefRefPtr<LyingHandler> lying = new LyingHandler(c.lie);
    handler_->resource_handler = lying;
    auto sink = Run(MakeParams("http://tests/lies"), options);
    EXPECT_EQ(c.error, sink->error()) << c.lie;
    EXPECT_EQ(c.body_size, sink->body().size()) << c.lie;
  }
}

TEST_F(RequestPipelineTest, NoHandlerGoesToNetworkAndBadParamsAreRefused) {
  RequestPipeline pipeline(threads_);
  RequestPipeline::Params params = MakeParams("http://tests/plain");
  params.handler = nullptr;
  auto sink = std::make_shared<RecordingSink>();
  CefRefPtr<RequestJob> job = pipeline.Start(params, sink);
  ASSERT_TRUE(sink->WaitSent());
  // The pipeline gives the request a non-zero identifier before sending it.
  EXPECT_NE(0u, sink->sent()->GetIdentifier());
  // An error with no response before it reaches the sink unchanged.
  job->OnNetworkComplete(ERR_CONNECTION_REFUSED);
  ASSERT_TRUE(sink->WaitComplete());
  EXPECT_EQ(ERR_CONNECTION_REFUSED, sink->error());
  // Reports after the end change nothing.
  job->OnNetworkData("late", 4);
  job->OnNetworkComplete(ERR_NONE);

  RequestPipeline::Params no_request;
  // Start refuses to begin without a request or without a sink and returns null.
  EXPECT_FALSE(pipeline.Start(no_request, sink));
  EXPECT_FALSE(pipeline.Start(params, nullptr));
}

TEST_F(RequestPipelineTest, CancelStopsServedResponseAndSilencesSink) {
  // A handler that waits forever for its own callback.
  class StallingHandler : public ChunkedHandler {
   public:
    // An empty body; the handler never reaches a read, because ProcessRequest never continues.
    StallingHandler() : ChunkedHandler("", 1, false) {}
    bool ProcessRequest(CefRefPtr<CefRequest> request,
                        CefRefPtr<CefCallback> callback) override {
      // The callback is kept, so the test can answer it after the cancel.
      held = callback;
      started = true;
      return true;
    }
    CefRefPtr<CefCallback> held;
    std::atomic<bool> started{false};
  };
  CefRefPtr<StallingHandler> stalling = new StallingHandler();
  handler_->resource_handler = stalling;
  RequestPipeline pipeline(threads_);
  auto sink = std::make_shared<RecordingSink>();
  CefRefPtr<RequestJob> job =
      pipeline.Start(MakeParams("http://tests/stall"), sink);
  // A sub-resource request reaches ProcessRequest within one IO task.
  FlushIO();
  ASSERT_TRUE(stalling->started);
  // The FlushIO after it lets the cancel, which is handled on IO, finish before the handler's
  // count is checked.
  job->Cancel();
  FlushIO();
  // The handler was cancelled exactly once.
  EXPECT_EQ(1, stalling->cancels_);
  // A late answer of the handler is ignored.
  stalling->held->Continue();
  // Dropping the last reference here must not wake the request either.
  stalling->held = nullptr;
  FlushIO();
  EXPECT_EQ(0, sink->complete_count());
  // The sink heard nothing at all: no response, no data and no OnComplete.
  EXPECT_TRUE(sink->events().empty());
}

TEST_F(RequestPipelineTest, RedirectFromHandlerCanBeChanged) {
  class RedirectingHandler : public ChunkedHandler {
   public:
    RedirectingHandler() : ChunkedHandler("", 1, false) {}
    void GetResponseHeaders(CefRefPtr<CefResponse> response,
                            int64_t& response_length,
                            CefString& redirectUrl) override {
      // The redirect is given through redirectUrl with a 302 status; no body is served.
      response->SetStatus(302);
      redirectUrl = "http://tests/next";
    }
  };
  handler_->resource_handler = new RedirectingHandler();
  handler_->redirect_to = "http://tests/instead";
  auto sink = Run(MakeParams("http://tests/first"));
  // OnResourceRedirect replaced the handler's target, and the sink got the replaced one.
  EXPECT_EQ("http://tests/instead", sink->redirect());
  EXPECT_EQ(ERR_NONE, sink->error());
  // The sink gets only the redirect and OnComplete, with no response or data in between.
  EXPECT_EQ(std::vector<std::string>({"redirect", "complete"}),
            sink->events());
}

// ResponseFilterDriver on its own: every combination of input piece size and
// output buffer size gives the same text.
TEST(ResponseFilterDriverTest, AnySplitAndBufferSizeGivesSameOutput) {
  const std::string body =
      "MARKER at start, MAR-not, MARKERMARKER twice, end MARKER";
  // 5 piece sizes times 4 buffer sizes make 20 runs. With a 1-byte buffer each Filter call emits
  // one byte, so the driver has to keep calling while the filter holds output.
  for (size_t piece : {1u, 2u, 5u, 7u, 100u}) {
    for (size_t out_size : {1u, 3u, 8u, 4096u}) {
      // The driver takes the filter directly, without any pipeline or threads.
      ResponseFilterDriver driver(new ReplacingFilter(), out_size);
      ASSERT_TRUE(driver.Init());
      std::string out;
      for (size_t i = 0; i < body.size(); i += piece) {
        ASSERT_TRUE(driver.Write(body.data() + i,
                                 std::min(piece, body.size() - i), &out));
      }
      // The body ends on a marker, so with small buffers much of the last replacement is still
      // held here; Finish must drain it.
      ASSERT_TRUE(driver.Finish(&out));
      EXPECT_EQ(Replaced(body), out) << piece << "/" << out_size;
    }
  }
}

// Cases: the scheme and host are lower-cased, user info and port are dropped, and an IPv6 host
// keeps its brackets. A URL with no "//" part has an empty host. An empty scheme, or one starting
// with a digit, gives both parts empty.
TEST(SplitSchemeAndHostTest, Table) {
  struct Case {
    const char* url;
    const char* scheme;
    const char* host;
  } cases[] = {
      {"http://Example.COM/path", "http", "example.com"},
      {"https://user:pw@host:8443/x?y#z", "https", "host"},
      {"CLIENT://tests", "client", "tests"},
      {"spotify:track:1", "spotify", ""},
      {"http://[::1]:80/", "http", "[::1]"},
      {"no scheme here", "", ""},
      {":empty", "", ""},
      {"1http://x/", "", ""},
  };
  for (const Case& c : cases) {
    std::string scheme, host;
    SplitSchemeAndHost(c.url, &scheme, &host);
    EXPECT_EQ(c.scheme, scheme) << c.url;
    EXPECT_EQ(c.host, host) << c.url;
  }
}

}  // namespace
}  // namespace cef_internal
