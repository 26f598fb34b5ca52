// The resource manager on its own: provider order, removal, URL filter and
// MIME resolver, asynchronous answers, and the providers it brings along.
// Without a running engine the manager works on the calling thread.

#include "wrapper/cef_resource_manager.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "wrapper/cef_stream_resource_handler.h"

namespace {

// Drives the manager with no running engine, so every hop to the IO thread runs on the calling
// thread and routing normally finishes before OnBeforeResourceLoad returns. RecordingCallback
// counts how the manager releases the callback, NamedProvider logs each ask as "name:url" and
// serves its own name as the body, and Load sends one request through both manager calls and reads
// back the chosen handler's body. Each test then checks the provider order, removal, URL filter,
// MIME resolver and asynchronous answers by comparing logs, bodies and callback counts.
class RecordingCallback : public CefRequestCallback {
 public:
  void Continue(bool allow) override {
    ++answers;
    allowed = allow;
  }
  // Cancel is counted too but leaves allowed untouched, so a cancel shows up in answers with
  // allowed false.
  void Cancel() override { ++answers; }

  // Atomic because one test answers from another thread.
  std::atomic<int> answers{0};
  std::atomic<bool> allowed{false};
  IMPLEMENT_REFCOUNTING(RecordingCallback);
};

// Serves its name as the body when it takes a request.
class NamedProvider : public CefResourceManager::Provider {
 public:
  // take false declines every request; answer_now false keeps the Request in held until Answer is
  // called.
  NamedProvider(std::string name,
                std::vector<std::string>* log,
                bool take,
                bool answer_now = true)
      : name_(std::move(name)), log_(log), take_(take), answer_now_(answer_now) {}

  bool OnRequest(scoped_refptr<CefResourceManager::Request> request) override {
    log_->push_back(name_ + ":" + request->url());
    if (!take_)
      return false;
    // Holding the Request keeps it alive for a later Answer.
    held = request;
    if (answer_now_)
      Answer();
    return true;
  }
  void OnRequestCanceled(
      scoped_refptr<CefResourceManager::Request> request) override {
    log_->push_back(name_ + ":canceled");
  }
  void Answer() {
    // The handler's body is the provider's name, served as text/plain.
    std::string body = name_;
    held->Continue(new CefStreamResourceHandler(
        "text/plain", CefStreamReader::CreateForData(&body[0], body.size())));
  }

  scoped_refptr<CefResourceManager::Request> held;

 private:
  std::string name_;
  std::vector<std::string>* log_;
  bool take_;
  bool answer_now_;
};

std::string BodyOf(CefRefPtr<CefResourceHandler> handler) {
  if (!handler)
    return "<none>";
  std::string body;
  char buffer[4];
  int read = 0;
  while (handler->ReadResponse(buffer, sizeof(buffer), read, nullptr))
    body.append(buffer, read);
  return body;
}

class ResourceManagerTest : public ::testing::Test {
 protected:
  // Runs one request through the manager; the body of the chosen handler.
  std::string Load(const std::string& url) {
    CefRefPtr<CefRequest> request = CefRequest::Create();
    request->SetURL(url);
    CefRefPtr<RecordingCallback> callback = new RecordingCallback();
    cef_return_value_t rv =
        manager_->OnBeforeResourceLoad(nullptr, nullptr, request, callback);
    // Since routing finishes inline, an asynchronous return must already show exactly one allowing
    // answer; otherwise there were no providers and RV_CONTINUE is expected.
    if (rv == RV_CONTINUE_ASYNC) {
      EXPECT_EQ(1, callback->answers);
      EXPECT_TRUE(callback->allowed);
    } else {
      EXPECT_EQ(RV_CONTINUE, rv);
    }
    // The same request object is passed, so KeyOf finds the parked handler.
    return BodyOf(manager_->GetResourceHandler(nullptr, nullptr, request));
  }

  CefRefPtr<CefResourceManager> manager_ = new CefResourceManager();
  std::vector<std::string> log_;
};

TEST_F(ResourceManagerTest, NoProvidersContinuesAtOnce) {
  CefRefPtr<CefRequest> request = CefRequest::Create();
  request->SetURL("http://tests/a");
  CefRefPtr<RecordingCallback> callback = new RecordingCallback();
  EXPECT_EQ(RV_CONTINUE, manager_->OnBeforeResourceLoad(nullptr, nullptr,
                                                        request, callback));
  // No providers means the callback is never answered and nothing is parked.
  EXPECT_EQ(0, callback->answers);
  EXPECT_FALSE(manager_->GetResourceHandler(nullptr, nullptr, request));
  // A null request is let through unhandled.
  EXPECT_EQ(RV_CONTINUE, manager_->OnBeforeResourceLoad(nullptr, nullptr,
                                                        nullptr, callback));
}

TEST_F(ResourceManagerTest, ProvidersAskedByOrderThenInsertion) {
  manager_->AddProvider(new NamedProvider("late", &log_, true), 100, "");
  manager_->AddProvider(new NamedProvider("pass1", &log_, false), 0, "");
  manager_->AddProvider(new NamedProvider("pass2", &log_, false), 0, "");
  manager_->AddProvider(new NamedProvider("mid", &log_, true), 50, "mid");
  // The null provider is dropped; the expected ask order is pass1 and pass2 (order 0, by
  // insertion), then mid (50), which takes it, so late (100) is never asked.
  manager_->AddProvider(nullptr, 0, "");

  // The log shows the URL after the default filter has removed "?q#f".
  EXPECT_EQ("mid", Load("http://tests/x?q#f"));
  EXPECT_EQ(std::vector<std::string>({"pass1:http://tests/x",
                                      "pass2:http://tests/x",
                                      "mid:http://tests/x"}),
            log_);

  log_.clear();
  manager_->RemoveProviders("mid");
  // With mid gone, late is the only provider that takes requests.
  EXPECT_EQ("late", Load("http://tests/y"));
  EXPECT_EQ("late:http://tests/y", log_.back());

  manager_->RemoveAllProviders();
  // With the list empty the manager returns RV_CONTINUE and no handler.
  EXPECT_EQ("<none>", Load("http://tests/z"));
}

TEST_F(ResourceManagerTest, ContinueWithoutHandlerPassesStopEnds) {
  // Continue(nullptr) hands the request to the next provider, Stop ends routing; the second answer
  // is stale because the first cleared current.
  class Passer : public CefResourceManager::Provider {
   public:
    explicit Passer(bool stop) : stop_(stop) {}
    bool OnRequest(scoped_refptr<CefResourceManager::Request> r) override {
      if (stop_)
        r->Stop();
      else
        r->Continue(nullptr);
      // Answers after the first are ignored.
      r->Stop();
      return true;
    }

   private:
    bool stop_;
  };
  manager_->AddProvider(new Passer(false), 0, "passer");
  manager_->AddProvider(new NamedProvider("next", &log_, true), 1, "");
  EXPECT_EQ("next", Load("http://tests/a"));
  // The stopper at order -1 is asked first and stops, so next is never asked and the log stays
  // empty, yet Load still sees one allowing answer.
  manager_->AddProvider(new Passer(true), -1, "stopper");
  log_.clear();
  EXPECT_EQ("<none>", Load("http://tests/b"));
  EXPECT_TRUE(log_.empty());
}

TEST_F(ResourceManagerTest, AsyncAnswerFromAnotherThreadAndRemovalWhilePending) {
  // slow holds the request without answering; fallback at order 1 would take it next.
  auto* slow = new NamedProvider("slow", &log_, true, /*answer_now=*/false);
  manager_->AddProvider(slow, 0, "slow");
  manager_->AddProvider(new NamedProvider("fallback", &log_, true), 1, "");

  CefRefPtr<CefRequest> request = CefRequest::Create();
  request->SetURL("http://tests/async");
  CefRefPtr<RecordingCallback> callback = new RecordingCallback();
  EXPECT_EQ(RV_CONTINUE_ASYNC, manager_->OnBeforeResourceLoad(
                                   nullptr, nullptr, request, callback));
  // Routing is parked inside slow, so the callback is still unanswered.
  EXPECT_EQ(0, callback->answers);
  // Answer off the IO thread: posting fails without an engine, so Answered runs on that thread
  // before join returns.
  std::thread([slow] { slow->Answer(); }).join();
  EXPECT_EQ(1, callback->answers);
  EXPECT_EQ("slow", BodyOf(manager_->GetResourceHandler(nullptr, nullptr,
                                                        request)));
  // The handler is handed out once.
  EXPECT_FALSE(manager_->GetResourceHandler(nullptr, nullptr, request));

  // A provider removed while it holds a request: the request moves on.
  CefRefPtr<CefRequest> second = CefRequest::Create();
  second->SetURL("http://tests/moved");
  CefRefPtr<RecordingCallback> second_callback = new RecordingCallback();
  // The second request is held by slow as well, replacing held.
  EXPECT_EQ(RV_CONTINUE_ASYNC, manager_->OnBeforeResourceLoad(
                                   nullptr, nullptr, second, second_callback));
  scoped_refptr<CefResourceManager::Request> stale = slow->held;
  // slow's state is waiting outside OnRequest, so it gets OnRequestCanceled and routing moves on
  // to fallback, which answers at once.
  manager_->RemoveProviders("slow");
  EXPECT_EQ(1, second_callback->answers);
  EXPECT_EQ("fallback", BodyOf(manager_->GetResourceHandler(nullptr, nullptr,
                                                            second)));
  EXPECT_NE(log_.end(), std::find(log_.begin(), log_.end(), "slow:canceled"));
  // The removed provider's late answer does nothing.
  stale->Stop();
  EXPECT_EQ(1, second_callback->answers);
}

TEST_F(ResourceManagerTest, UrlFilterAndMimeResolver) {
  std::string seen_url;
  std::string seen_mime;
  class Probe : public CefResourceManager::Provider {
   public:
    Probe(std::string* url, std::string* mime) : url_(url), mime_(mime) {}
    // Records what the provider sees, then declines, and checks that the filter leaves the
    // request's own URL untouched.
    bool OnRequest(scoped_refptr<CefResourceManager::Request> r) override {
      *url_ = r->url();
      *mime_ = r->mime_type_resolver()(r->url());
      EXPECT_EQ("http://tests/page?x=1", r->request()->GetURL().ToString());
      return false;
    }

   private:
    std::string* url_;
    std::string* mime_;
  };
  manager_->AddProvider(new Probe(&seen_url, &seen_mime), 0, "");
  Load("http://tests/page?x=1");
  EXPECT_EQ("http://tests/page", seen_url);
  EXPECT_EQ("text/html", seen_mime);

  manager_->SetUrlFilter([](const std::string& url) { return url + ".png"; });
  Load("http://tests/page?x=1");
  EXPECT_EQ("http://tests/page?x=1.png", seen_url);
  EXPECT_EQ("text/html", seen_mime);  // ".png" sits in the query.
  manager_->SetMimeTypeResolver(
      [](const std::string&) { return std::string("x/custom"); });
  Load("http://tests/page?x=1");
  EXPECT_EQ("x/custom", seen_mime);

  // Empty functions bring back both defaults, so the query is stripped again.
  manager_->SetUrlFilter(nullptr);
  manager_->SetMimeTypeResolver(nullptr);
  Load("http://tests/page?x=1");
  EXPECT_EQ("http://tests/page", seen_url);
}

TEST_F(ResourceManagerTest, ContentAndDirectoryProviders) {
  char dir[] = "/tmp/quillon_rm_XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  std::string file = std::string(dir) + "/style.css";
  FILE* f = fopen(file.c_str(), "w");
  ASSERT_TRUE(f);
  fputs("body{}", f);
  fclose(f);

  // An empty MIME type makes the content provider use the resolver, giving "text/html" for this
  // URL; content is asked at order 0, the directory at 1.
  manager_->AddContentProvider("http://tests/content", "inline text", "", 0,
                               "c");
  manager_->AddDirectoryProvider("http://tests/files", dir, 1, "d");
  EXPECT_EQ("inline text", Load("http://tests/content"));
  EXPECT_EQ("body{}", Load("http://tests/files/style.css"));
  // The unopenable file is passed on and nothing after it matches.
  EXPECT_EQ("<none>", Load("http://tests/files/missing.css"));
  EXPECT_EQ("<none>", Load("http://tests/files/../etc/passwd"));
  // "%2E%2E" decodes to ".." before ClimbsOut checks the segments, so the directory provider
  // declines.
  EXPECT_EQ("<none>", Load("http://tests/files/%2E%2E/x"));
  EXPECT_EQ("<none>", Load("http://tests/elsewhere"));

  // The directory provider's MIME type comes from the extension.
  CefRefPtr<CefRequest> request = CefRequest::Create();
  request->SetURL("http://tests/files/style.css");
  CefRefPtr<RecordingCallback> callback = new RecordingCallback();
  manager_->OnBeforeResourceLoad(nullptr, nullptr, request, callback);
  CefRefPtr<CefResourceHandler> handler =
      manager_->GetResourceHandler(nullptr, nullptr, request);
  ASSERT_TRUE(handler);
  CefRefPtr<CefResponse> response = CefResponse::Create();
  int64_t length = 0;
  CefString redirect;
  handler->GetResponseHeaders(response, length, redirect);
  // The directory provider resolves "style.css" through its extension, giving "text/css".
  EXPECT_EQ("text/css", response->GetMimeType().ToString());
  EXPECT_EQ(200, response->GetStatus());

  // Removes the file first so rmdir finds the directory empty.
  unlink(file.c_str());
  rmdir(dir);
}

}  // namespace
