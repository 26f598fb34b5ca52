/*
 * Tests the engine's URL requests against a loopback HTTP server and against registered scheme
 * handler factories, with the test's own thread acting as the engine's UI thread. Each fixture
 * test starts a request through CefURLRequest::Create and then pumps UI work by hand in
 * RunUntilComplete until the RecordingClient sees exactly one completion. Every client callback
 * checks that it runs on the UI thread. TestServer records each request line under a mutex, so
 * tests can check what reached the network. ServedFactory makes one ServedHandler per request, and
 * that handler replays a fixed Answer, either at once or through continuations posted to the FILE
 * thread.
 */
#include "cef_urlrequest.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cef_cookie.h"
#include "cef_resource_handler.h"
#include "cef_scheme.h"
#include "cef_task.h"
#include "engine_threads.h"
#include "gtest/gtest.h"
#include "url_request_impl.h"

namespace {

// A small HTTP/1.1 server on 127.0.0.1 that answers a few fixed paths, one
// connection at a time per thread, closing each connection after answering.
class TestServer {
 public:
  // The address is zeroed, so sin_port is 0 and the kernel picks a free port, which getsockname
  // then reads back into port_. The accept thread starts last, because it reads listen_fd_. None
  // of the socket calls' results are checked.
  TestServer() {
    listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    listen(listen_fd_, 16);
    accept_thread_ = std::thread([this] { AcceptLoop(); });
  }

  // stopping_ is set first so AcceptLoop and the /slow wait loop see it. shutdown wakes the
  // blocked accept, which then returns a negative value. The accept thread is joined before
  // connections_ is walked, because AcceptLoop appends to that vector without a lock.
  ~TestServer() {
    stopping_ = true;
    shutdown(listen_fd_, SHUT_RDWR);
    close(listen_fd_);
    accept_thread_.join();
    for (std::thread& t : connections_)
      t.join();
  }

  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

  // Requests seen, as "METHOD /path".
  std::vector<std::string> requests() {
    // Returns a copy taken under the lock, because Serve threads may still be appending.
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

 private:
  // Each accepted connection gets its own thread, which is joined only in the destructor. A
  // negative accept result, as after shutdown, ends the loop.
  void AcceptLoop() {
    while (!stopping_) {
      int fd = accept(listen_fd_, nullptr, nullptr);
      if (fd < 0)
        return;
      connections_.emplace_back([this, fd] { Serve(fd); });
    }
  }

  // Keeps sending until every byte is out, and gives up silently on an error or a zero result.
  // MSG_NOSIGNAL keeps a closed peer, such as a canceled request, from raising SIGPIPE.
  static void SendAll(int fd, const std::string& data) {
    size_t sent = 0;
    while (sent < data.size()) {
      ssize_t n =
          send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
      if (n <= 0)
        return;
      sent += static_cast<size_t>(n);
    }
  }

  // Content-Length is taken from the body size, so Response(200, "OK", "hello world") announces
  // 11. Each extra header must end in CRLF, since the blank line that ends the head follows
  // directly.
  static std::string Response(int status,
                              const std::string& reason,
                              const std::string& body,
                              const std::string& extra_headers = "") {
    return "HTTP/1.1 " + std::to_string(status) + " " + reason +
           "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n" +
           extra_headers + "\r\n" + body;
  }

  // Reads until the blank line that ends the head, then reads the body up to Content-Length, then
  // answers by path. If the peer closes before the head is complete, the connection is closed
  // without an answer and nothing is recorded.
  void Serve(int fd) {
    std::string request;
    char buffer[4096];
    size_t header_end = std::string::npos;
    while (header_end == std::string::npos) {
      ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
      if (n <= 0) {
        close(fd);
        return;
      }
      request.append(buffer, static_cast<size_t>(n));
      header_end = request.find("\r\n\r\n");
    }
    std::string head = request.substr(0, header_end);
    // Holds any body bytes that arrived in the same recv calls as the head.
    std::string body = request.substr(header_end + 4);
    // The search includes the leading CRLF, so the request line never matches and names are
    // case-sensitive. The +4 skips the CRLF and the ": " around the name. A missing header yields
    // an empty string.
    auto header = [&head](const std::string& name) {
      size_t at = head.find("\r\n" + name + ": ");
      if (at == std::string::npos)
        return std::string();
      size_t start = at + name.size() + 4;
      return head.substr(start, head.find("\r\n", start) - start);
    };
    // With no Content-Length, atoi of the empty string gives 0, so no body is read.
    size_t length = static_cast<size_t>(atoi(header("Content-Length").c_str()));
    while (body.size() < length) {
      ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
      // An early close leaves the body shorter than announced; the request is still answered.
      if (n <= 0)
        break;
      body.append(buffer, static_cast<size_t>(n));
    }
    // From a request line such as "GET /hello HTTP/1.1", method is "GET" and path is "/hello".
    std::string method = head.substr(0, head.find(' '));
    size_t path_start = head.find(' ') + 1;
    std::string path =
        head.substr(path_start, head.find(' ', path_start) - path_start);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(method + " " + path);
    }
    if (path == "/hello") {
      SendAll(fd, Response(200, "OK", "hello world"));
    } else if (path == "/redirect") {
      SendAll(fd, Response(302, "Found", "moved", "Location: /hello\r\n"));
    } else if (path == "/echo") {
      // Answers "method|body|X-Test". For example, a PUT with no body and no X-Test header yields
      // "PUT||".
      SendAll(fd, Response(200, "OK",
                           method + "|" + body + "|" + header("X-Test")));
    } else if (path == "/auth") {
      // The whole Authorization value must equal one fixed string. Anything else, including no
      // header, gets a 401 with a Basic challenge whose realm the auth test expects to see in
      // auth_info.
      if (header("Authorization") == "Basic dXNlcjpzZWNyZXQ=") {
        SendAll(fd, Response(200, "OK", "welcome"));
      } else {
        SendAll(fd, Response(401, "Unauthorized", "denied",
                             "WWW-Authenticate: Basic realm=\"quillon "
                             "test\"\r\n"));
      }
    } else if (path == "/setcookie") {
      // Sets a session cookie and a persistent HttpOnly one. The third cookie has Max-Age=0, which
      // deletes an existing cookie named pre.
      SendAll(fd, Response(200, "OK", "set",
                           "Set-Cookie: visit=1; Path=/\r\n"
                           "Set-Cookie: keep=yes; Max-Age=3600; HttpOnly\r\n"
                           "Set-Cookie: pre=; Max-Age=0\r\n"));
    } else if (path == "/showcookie") {
      SendAll(fd, Response(200, "OK", header("Cookie")));
    } else if (path == "/slow") {
      // Sends a first piece, then holds the connection open until the client
      // goes away (or the server stops).
      SendAll(fd,
              "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n"
              "Connection: close\r\n\r\nfirst");
      // The head announces 1000000 bytes but only five follow, so the transfer cannot finish on
      // its own. The loop polls every 50 ms and leaves when the client closes (recv returns 0 or
      // less) or the server stops.
      while (!stopping_) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 50) > 0 && recv(fd, buffer, sizeof(buffer), 0) <= 0)
          break;
      }
    } else {
      SendAll(fd, Response(404, "Not Found", "not here"));
    }
    // Every path closes the connection after answering, matching the Connection: close header.
    close(fd);
  }

  int listen_fd_ = -1;
  int port_ = 0;
  // Atomic because the destructor sets it while the accept and Serve threads read it.
  std::atomic<bool> stopping_{false};
  std::thread accept_thread_;
  std::vector<std::thread> connections_;
  std::mutex mutex_;
  // Guarded by mutex_; Serve threads append and requests() copies.
  std::vector<std::string> requests_;
};

// Records what the request reports, checking that it happens on the UI
// thread.
class RecordingClient : public CefURLRequestClient {
 public:
  // The counters are plain members because each callback is expected on the UI thread, which is
  // the test's own thread. completions above 1 is what RunUntilComplete treats as a failure.
  void OnRequestComplete(CefRefPtr<CefURLRequest> request) override {
    EXPECT_TRUE(CefCurrentlyOn(TID_UI));
    ++completions;
    // Status, error and response are read from the request at the moment of completion.
    status = request->GetRequestStatus();
    error = request->GetRequestError();
    response = request->GetResponse();
    events.push_back("complete");
  }
  void OnDownloadProgress(CefRefPtr<CefURLRequest> request,
                          int64_t current,
                          int64_t total) override {
    EXPECT_TRUE(CefCurrentlyOn(TID_UI));
    last_progress = current;
    last_total = total;
  }
  void OnDownloadData(CefRefPtr<CefURLRequest> request,
                      const void* bytes,
                      size_t length) override {
    EXPECT_TRUE(CefCurrentlyOn(TID_UI));
    data.append(static_cast<const char*>(bytes), length);
    // Consecutive data calls collapse into one "data" entry, so ordering checks do not depend on
    // how many chunks arrived.
    if (events.empty() || events.back() != "data")
      events.push_back("data");
    // Lets a test act mid-transfer, for example by calling Cancel from the first data callback.
    if (on_data)
      on_data(request);
  }
  bool GetAuthCredentials(bool isProxy,
                          const CefString& host,
                          int port,
                          const CefString& realm,
                          const CefString& scheme,
                          CefRefPtr<CefAuthCallback> callback) override {
    EXPECT_TRUE(CefCurrentlyOn(TID_UI));
    ++auth_requests;
    auth_info = std::string(isProxy ? "proxy " : "server ") + host.ToString() +
                ":" + std::to_string(port) + " " + realm.ToString() + " " +
                scheme.ToString();
    // With no password set, the challenge is declined, so the 401 answer is delivered as the final
    // response.
    if (password.empty())
      return false;
    // Always answers with the user name "user" and the stored password.
    callback->Continue("user", password);
    return true;
  }

  int completions = 0;
  cef_urlrequest_status_t status = UR_UNKNOWN;
  cef_errorcode_t error = ERR_NONE;
  CefRefPtr<CefResponse> response;
  std::string data;
  std::vector<std::string> events;
  int64_t last_progress = 0;
  int64_t last_total = 0;
  int auth_requests = 0;
  std::string auth_info;
  std::string password;
  std::function<void(CefRefPtr<CefURLRequest>)> on_data;

  IMPLEMENT_REFCOUNTING(RecordingClient);
};

// The test's thread is the engine's UI thread, pumped by hand.
class URLRequestTest : public testing::Test {
 protected:
  // The UI thread runs in external-pump mode with a no-op schedule callback, so work runs only
  // when a test calls DoWork. server_ is a fixture member and is already listening before SetUp
  // runs.
  void SetUp() override {
    ui_ = std::make_shared<cef_internal::UiThread>(
        cef_internal::UiThread::Mode::kExternalPump, [](int64_t) {});
    ASSERT_TRUE(ui_->Start());
    cef_internal::InstallEngineThreads(ui_);
  }

  // Clears scheme factories so one test's registrations do not affect the next. Engine threads are
  // uninstalled before the UI thread is released.
  void TearDown() override {
    CefClearSchemeHandlerFactories();
    cef_internal::UninstallEngineThreads();
    ui_.reset();
  }

  // Runs UI tasks until the client saw its completion (bounded, so a broken
  // request fails the test instead of hanging it).
  bool RunUntilComplete(CefRefPtr<RecordingClient> client) {
    // At most 20000 rounds with a 1 ms sleep each, which is roughly 20 seconds plus the time the
    // work itself takes.
    for (int i = 0; i < 20000 && client->completions == 0; ++i) {
      ui_->DoWork();
      usleep(1000);
    }
    // Anything posted after completion would show up as a second one.
    for (int i = 0; i < 20; ++i) {
      ui_->DoWork();
      usleep(1000);
    }
    // True only for exactly one completion; zero means a timeout, and two means a duplicate
    // report.
    return client->completions == 1;
  }

  // An empty method leaves the request's default method in place. The third Create argument is
  // always nullptr here.
  CefRefPtr<CefURLRequest> Start(const std::string& url,
                                 CefRefPtr<RecordingClient> client,
                                 const std::string& method = "") {
    CefRefPtr<CefRequest> request = CefRequest::Create();
    request->SetURL(url);
    if (!method.empty())
      request->SetMethod(method);
    return CefURLRequest::Create(request, client.get(), nullptr);
  }

  std::shared_ptr<cef_internal::UiThread> ui_;
  TestServer server_;
};

// The /hello body is 11 bytes, so final progress and total are both 11. The mime type comes back
// as "text/plain" although the server sends a charset parameter too.
TEST_F(URLRequestTest, SuccessDeliversDataThenCompletion) {
  CefRefPtr<RecordingClient> client = new RecordingClient();
  CefRefPtr<CefURLRequest> request = Start(server_.Url("/hello"), client);
  ASSERT_TRUE(request);
  EXPECT_EQ(UR_IO_PENDING, request->GetRequestStatus());
  ASSERT_TRUE(RunUntilComplete(client));
  EXPECT_EQ(UR_SUCCESS, client->status);
  EXPECT_EQ(ERR_NONE, client->error);
  EXPECT_EQ("hello world", client->data);
  EXPECT_EQ((std::vector<std::string>{"data", "complete"}), client->events);
  EXPECT_EQ(11, client->last_progress);
  EXPECT_EQ(11, client->last_total);
  ASSERT_TRUE(client->response);
  EXPECT_EQ(200, client->response->GetStatus());
  EXPECT_EQ(CefString("OK"), client->response->GetStatusText());
  EXPECT_EQ(CefString("text/plain"), client->response->GetMimeType());
  EXPECT_EQ(CefString("11"), client->response->GetHeader("Content-Length"));
  EXPECT_TRUE(client->response->IsReadOnly());
  EXPECT_TRUE(request->GetRequest()->IsReadOnly());
  EXPECT_EQ(client.get(), request->GetClient().get());
}

// A 404 and a followed 302 both count as successful transfers. The server log shows that the
// redirect was fetched at /hello, and the 302's own body is not delivered.
TEST_F(URLRequestTest, HttpErrorsAndRedirectsAreSuccessfulTransfers) {
  CefRefPtr<RecordingClient> missing = new RecordingClient();
  ASSERT_TRUE(Start(server_.Url("/nothing-here"), missing));
  ASSERT_TRUE(RunUntilComplete(missing));
  EXPECT_EQ(UR_SUCCESS, missing->status);
  EXPECT_EQ(ERR_NONE, missing->error);
  EXPECT_EQ(404, missing->response->GetStatus());
  EXPECT_EQ("not here", missing->data);

  CefRefPtr<RecordingClient> moved = new RecordingClient();
  ASSERT_TRUE(Start(server_.Url("/redirect"), moved));
  ASSERT_TRUE(RunUntilComplete(moved));
  EXPECT_EQ(200, moved->response->GetStatus());
  EXPECT_EQ("hello world", moved->data);
  EXPECT_EQ((std::vector<std::string>{"GET /nothing-here", "GET /redirect",
                                      "GET /hello"}),
            server_.requests());
}

TEST_F(URLRequestTest, MethodBodyAndHeadersAreSent) {
  CefRefPtr<RecordingClient> client = new RecordingClient();
  CefRefPtr<CefRequest> request = CefRequest::Create();
  request->SetURL(server_.Url("/echo"));
  CefRefPtr<CefPostData> post = CefPostData::Create();
  CefRefPtr<CefPostDataElement> element = CefPostDataElement::Create();
  // The 19-byte post data makes the request a POST without any SetMethod call; the server echoes
  // the method, body and X-Test header.
  element->SetToBytes(19, "arg1=val1&arg2=val2");
  post->AddElement(element);
  request->SetPostData(post);
  request->SetHeaderByName("X-Test", "present", true);
  ASSERT_TRUE(CefURLRequest::Create(request, client.get(), nullptr));
  ASSERT_TRUE(RunUntilComplete(client));
  EXPECT_EQ("POST|arg1=val1&arg2=val2|present", client->data);

  CefRefPtr<RecordingClient> put = new RecordingClient();
  // A PUT without a body or header echoes empty fields.
  ASSERT_TRUE(Start(server_.Url("/echo"), put, "PUT"));
  ASSERT_TRUE(RunUntilComplete(put));
  EXPECT_EQ("PUT||", put->data);
}

TEST_F(URLRequestTest, RefusedPortFailsWithConnectionRefused) {
  // A port that was just free: nothing listens there.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  socklen_t length = sizeof(address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  int port = ntohs(address.sin_port);
  close(fd);

  CefRefPtr<RecordingClient> client = new RecordingClient();
  ASSERT_TRUE(Start("http://127.0.0.1:" + std::to_string(port) + "/", client));
  ASSERT_TRUE(RunUntilComplete(client));
  // Nothing listens on the port once the socket is closed, so the connect is refused and no
  // response object is reported.
  EXPECT_EQ(UR_FAILED, client->status);
  EXPECT_EQ(ERR_CONNECTION_REFUSED, client->error);
  EXPECT_TRUE(client->data.empty());
  EXPECT_FALSE(client->response);
}

TEST_F(URLRequestTest, CancelStopsReportingAndCompletesOnce) {
  CefRefPtr<RecordingClient> client = new RecordingClient();
  // /slow never completes its body, so this cancel on the first data is the only way the request
  // ends.
  client->on_data = [](CefRefPtr<CefURLRequest> request) {
    request->Cancel();
    request->Cancel();  // a second cancel changes nothing
  };
  CefRefPtr<CefURLRequest> request = Start(server_.Url("/slow"), client);
  ASSERT_TRUE(request);
  ASSERT_TRUE(RunUntilComplete(client));
  EXPECT_EQ(UR_CANCELED, client->status);
  EXPECT_EQ(ERR_ABORTED, client->error);
  EXPECT_EQ("first", client->data);
  // Nothing more is delivered after the cancel, and completion is reported once.
  EXPECT_EQ((std::vector<std::string>{"data", "complete"}), client->events);
  request->Cancel();  // after completion: nothing happens
  for (int i = 0; i < 20; ++i)
    ui_->DoWork();
  EXPECT_EQ(1, client->completions);
}

// Three clients: one declines the challenge, one sends a wrong password, and one sends the
// password the server accepts.
TEST_F(URLRequestTest, AuthChallengeAsksTheClient) {
  CefRefPtr<RecordingClient> refused = new RecordingClient();
  ASSERT_TRUE(Start(server_.Url("/auth"), refused));
  ASSERT_TRUE(RunUntilComplete(refused));
  EXPECT_EQ(1, refused->auth_requests);
  EXPECT_EQ(
      "server 127.0.0.1:" + server_.Url("").substr(17) + " quillon test basic",
      refused->auth_info);
  EXPECT_EQ(UR_SUCCESS, refused->status);
  EXPECT_EQ(401, refused->response->GetStatus());
  EXPECT_EQ("denied", refused->data);

  CefRefPtr<RecordingClient> wrong = new RecordingClient();
  wrong->password = "wrong";
  ASSERT_TRUE(Start(server_.Url("/auth"), wrong));
  ASSERT_TRUE(RunUntilComplete(wrong));
  EXPECT_EQ(3, wrong->auth_requests);  // asked again, then given up
  EXPECT_EQ(401, wrong->response->GetStatus());

  CefRefPtr<RecordingClient> right = new RecordingClient();
  right->password = "secret";
  ASSERT_TRUE(Start(server_.Url("/auth"), right));
  ASSERT_TRUE(RunUntilComplete(right));
  EXPECT_EQ(1, right->auth_requests);
  EXPECT_EQ(200, right->response->GetStatus());
  EXPECT_EQ("welcome", right->data);
}

// result stays -1 until OnComplete runs. The test waits on it with sleeps only and no UI pumping,
// so completion must come from another thread; that is why it is atomic.
class CookieDone : public CefSetCookieCallback {
 public:
  void OnComplete(bool success) override { result = success ? 1 : 0; }
  std::atomic<int> result{-1};
  IMPLEMENT_REFCOUNTING(CookieDone);
};

class CookieList : public CefCookieVisitor {
 public:
  explicit CookieList(std::atomic<bool>* released) : released_(released) {}
  // Sets the caller's flag when the last reference goes; the test waits on HasOneRef instead.
  ~CookieList() override { *released_ = true; }
  // Records "name=value" with " httponly" and " expires" markers, and returns true so that
  // visiting goes on.
  bool Visit(const CefCookie& cookie, int, int, bool&) override {
    names.push_back(cookie.name.ToString() + "=" + cookie.value.ToString() +
                    (cookie.httponly ? " httponly" : "") +
                    (cookie.has_expires ? " expires" : ""));
    return true;
  }
  std::vector<std::string> names;

 private:
  std::atomic<bool>* released_;
  IMPLEMENT_REFCOUNTING(CookieList);
};

// Cookies are sent and stored only for requests flagged UR_FLAG_ALLOW_CACHED_CREDENTIALS. The pre
// cookie is set directly on the global manager first.
TEST_F(URLRequestTest, CookiesOnlyWhenTheRequestAllowsThem) {
  CefRefPtr<CefCookieManager> global =
      CefCookieManager::GetGlobalManager(nullptr);
  CefRefPtr<CookieDone> done = new CookieDone();
  CefCookie pre;
  pre.name = "pre";
  pre.value = "set";
  ASSERT_TRUE(global->SetCookie(server_.Url("/"), pre, done));
  // Unbounded wait; it relies on the manager calling OnComplete.
  while (done->result < 0)
    usleep(1000);

  // Runs one request to path with or without the flag and returns the body the server sent.
  auto run = [this](const std::string& path, bool allow) {
    CefRefPtr<RecordingClient> client = new RecordingClient();
    CefRefPtr<CefRequest> request = CefRequest::Create();
    request->SetURL(server_.Url(path));
    if (allow)
      request->SetFlags(UR_FLAG_ALLOW_CACHED_CREDENTIALS);
    EXPECT_TRUE(CefURLRequest::Create(request, client.get(), nullptr));
    EXPECT_TRUE(RunUntilComplete(client));
    return client->data;
  };
  EXPECT_EQ("", run("/showcookie", false));
  EXPECT_EQ("pre=set", run("/showcookie", true));
  // An unflagged /setcookie response changes nothing, so the next flagged request still sends only
  // pre=set.
  EXPECT_EQ("set", run("/setcookie", false));  // nothing saved
  EXPECT_EQ("pre=set", run("/showcookie", true));
  EXPECT_EQ("set", run("/setcookie", true));
  // After the flagged /setcookie, visit and keep are stored, and pre was removed by its Max-Age=0
  // cookie.
  std::string sent = run("/showcookie", true);
  EXPECT_NE(std::string::npos, sent.find("visit=1")) << sent;
  EXPECT_NE(std::string::npos, sent.find("keep=yes")) << sent;
  EXPECT_EQ(std::string::npos, sent.find("pre=")) << sent;  // deleted

  std::atomic<bool> released{false};
  std::vector<std::string> names;
  {
    CefRefPtr<CookieList> list = new CookieList(&released);
    ASSERT_TRUE(global->VisitUrlCookies(server_.Url("/"), true, list));
    // Waits, without a bound, until the manager has dropped its references, which is taken to mean
    // visiting has finished before names is read.
    while (!list->HasOneRef())
      usleep(1000);
    names = list->names;
  }
  // Sorted because the visiting order is not assumed.
  std::sort(names.begin(), names.end());
  // Only keep has an expiry, from its Max-Age; visit is a session cookie. Both pass the filter
  // because the second VisitUrlCookies argument is true, and keep is HttpOnly.
  EXPECT_EQ((std::vector<std::string>{"keep=yes httponly expires", "visit=1"}),
            names);
}

// Answers with a fixed response whose body comes in |pieces|. Asynchronous:
// ProcessRequest and each read wait for a continuation from another thread.
// |stall_after| pieces, the read waits for nothing but Cancel.
class ServedHandler : public CefResourceHandler {
 public:
  // pieces are returned one per read. With announce_length false, the length is -1. The default
  // stall_after is the largest size_t, so no read stalls. A non-empty redirect is handed back
  // instead of a length.
  struct Answer {
    int status = 200;
    std::string mime = "text/plain";
    std::vector<std::string> pieces;
    bool async = false;
    bool announce_length = true;
    size_t stall_after = static_cast<size_t>(-1);
    std::string redirect;
  };

  explicit ServedHandler(Answer answer) : answer_(std::move(answer)) {}

  // off_io is latched whenever this runs off the IO thread. The method always returns true and
  // continues at once or, with async set, from the FILE thread.
  bool ProcessRequest(CefRefPtr<CefRequest> request,
                      CefRefPtr<CefCallback> callback) override {
    if (!CefCurrentlyOn(TID_IO))
      off_io = true;
    if (answer_.async)
      ContinueLater(callback);
    else
      callback->Continue();
    return true;
  }

  // For example, pieces {"from ", "the client scheme"} give 5 + 17 = 22. When redirecting, the
  // method returns before setting length.
  void GetResponseHeaders(CefRefPtr<CefResponse> response,
                          int64_t& length,
                          CefString& redirect_url) override {
    response->SetStatus(answer_.status);
    response->SetStatusText("Served");
    response->SetMimeType(answer_.mime);
    CefResponse::HeaderMap headers;
    headers.insert(
        std::make_pair(CefString("X-Served"), CefString("by handler")));
    response->SetHeaderMap(headers);
    if (!answer_.redirect.empty()) {
      redirect_url = answer_.redirect;
      return;
    }
    size_t total = 0;
    for (const std::string& piece : answer_.pieces)
      total += piece.size();
    length = answer_.announce_length ? static_cast<int64_t>(total) : -1;
  }

  // Returning false once every piece is consumed ends the body. In async mode, each piece takes
  // two calls: the first schedules a continuation and returns with read 0, and the next call
  // delivers the piece and resets ready_.
  bool ReadResponse(void* out,
                    int want,
                    int& read,
                    CefRefPtr<CefCallback> callback) override {
    read = 0;
    if (!CefCurrentlyOn(TID_IO))
      off_io = true;
    if (next_ == answer_.pieces.size())
      return false;
    // The callback is kept but never continued, so this read ends only through Cancel.
    if (next_ == answer_.stall_after) {
      stalled_read_ = callback;  // never continued
      return true;
    }
    if (answer_.async && !ready_) {
      ready_ = true;
      ContinueLater(callback);
      return true;
    }
    ready_ = false;
    const std::string& piece = answer_.pieces[next_];
    // A piece is never split across reads, so the engine's buffer must hold it whole.
    EXPECT_GE(static_cast<size_t>(want), piece.size());
    memcpy(out, piece.data(), piece.size());
    read = static_cast<int>(piece.size());
    ++next_;
    return true;
  }

  // Drops any stalled read callback and records the cancel for the test to poll.
  void Cancel() override {
    stalled_read_ = nullptr;
    canceled = true;
  }

  // Atomic because the handler's thread sets these flags while the test thread reads them.
  std::atomic<bool> canceled{false};
  std::atomic<bool> off_io{false};

 private:
  // The continuation runs on the FILE thread, so it always comes from a thread other than the one
  // that made the call.
  static void ContinueLater(CefRefPtr<CefCallback> callback) {
    CefPostTask(TID_FILE,
                CefCreateClosureTask([callback] { callback->Continue(); }));
  }

  const Answer answer_;
  size_t next_ = 0;
  bool ready_ = false;
  CefRefPtr<CefCallback> stalled_read_;
  IMPLEMENT_REFCOUNTING(ServedHandler);
};

// Makes one ServedHandler per request (or none), and remembers what it was
// asked.
class ServedFactory : public CefSchemeHandlerFactory {
 public:
  // With serve false, Create records the request but returns no handler.
  explicit ServedFactory(ServedHandler::Answer answer, bool serve = true)
      : answer_(std::move(answer)), serve_(serve) {}

  CefRefPtr<CefResourceHandler> Create(CefRefPtr<CefBrowser> browser,
                                       CefRefPtr<CefFrame> frame,
                                       const CefString& scheme_name,
                                       CefRefPtr<CefRequest> request) override {
    std::lock_guard<std::mutex> lock(mutex_);
    asked.push_back(scheme_name.ToString() + " " +
                    request->GetURL().ToString() +
                    (browser || frame ? " with browser" : "") +
                    (CefCurrentlyOn(TID_IO) ? "" : " off IO"));
    if (!serve_)
      return nullptr;
    // A new handler with its own copy of the answer is made per request, and last always points to
    // the newest one.
    last = new ServedHandler(answer_);
    return last;
  }

  std::vector<std::string> Asked() {
    std::lock_guard<std::mutex> lock(mutex_);
    return asked;
  }

  CefRefPtr<ServedHandler> Last() {
    std::lock_guard<std::mutex> lock(mutex_);
    return last;
  }

 private:
  const ServedHandler::Answer answer_;
  const bool serve_;
  std::mutex mutex_;
  std::vector<std::string> asked;
  CefRefPtr<ServedHandler> last;
  IMPLEMENT_REFCOUNTING(ServedFactory);
};

// Status 203 tells handler answers apart from the server's 200.
ServedHandler::Answer Pieces(std::vector<std::string> pieces,
                             bool async = false) {
  ServedHandler::Answer answer;
  answer.status = 203;
  answer.pieces = std::move(pieces);
  answer.async = async;
  return answer;
}

// A URL of a registered scheme (or scheme and domain) is answered by its
// factory's handler as the network would answer; other URLs of the same
// scheme still go to the network.
TEST_F(URLRequestTest, RegisteredSchemesAreAnsweredByTheirHandlers) {
  CefRefPtr<ServedFactory> client_scheme =
      new ServedFactory(Pieces({"from ", "the client scheme"}));
  CefRefPtr<ServedFactory> tests_domain =
      new ServedFactory(Pieces({"from http://tests/"}));
  ASSERT_TRUE(CefRegisterSchemeHandlerFactory("client", "", client_scheme));
  ASSERT_TRUE(CefRegisterSchemeHandlerFactory("http", "tests", tests_domain));
  // The third case uses an upper-case host and still reaches the domain factory, which records the
  // URL as given. With UR_FLAG_NO_DOWNLOAD_DATA, no data is delivered, but progress still reaches
  // the full length.
  const struct {
    std::string url;
    int flags;
    CefRefPtr<ServedFactory> factory;
    std::string asked;
    std::string body;
  } cases[] = {
      {"client://anything/page.txt", UR_FLAG_NONE, client_scheme,
       "client client://anything/page.txt", "from the client scheme"},
      {"http://tests/page.txt", UR_FLAG_NONE, tests_domain,
       "http http://tests/page.txt", "from http://tests/"},
      {"http://TESTS/quiet", UR_FLAG_NO_DOWNLOAD_DATA, tests_domain,
       "http http://TESTS/quiet", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    CefRefPtr<RecordingClient> client = new RecordingClient();
    CefRefPtr<CefRequest> request = CefRequest::Create();
    request->SetURL(c.url);
    request->SetFlags(c.flags);
    CefRefPtr<CefURLRequest> url_request =
        CefURLRequest::Create(request, client.get(), nullptr);
    ASSERT_TRUE(url_request);
    ASSERT_TRUE(RunUntilComplete(client));
    ASSERT_TRUE(c.factory->Last());
    EXPECT_EQ(c.asked, c.factory->Asked().back());
    EXPECT_FALSE(c.factory->Last()->off_io);
    EXPECT_EQ(UR_SUCCESS, client->status);
    EXPECT_EQ(ERR_NONE, client->error);
    EXPECT_EQ(c.body, client->data);
    const int64_t length = c.factory == client_scheme ? 22 : 18;
    EXPECT_EQ(length, client->last_progress);
    EXPECT_EQ(length, client->last_total);
    ASSERT_TRUE(client->response);
    EXPECT_EQ(203, client->response->GetStatus());
    EXPECT_EQ(CefString("Served"), client->response->GetStatusText());
    EXPECT_EQ(CefString("text/plain"), client->response->GetMimeType());
    EXPECT_EQ(CefString("by handler"), client->response->GetHeader("X-Served"));
    EXPECT_TRUE(client->response->IsReadOnly());
    EXPECT_EQ(CefString(c.url), url_request->GetRequest()->GetURL());
    EXPECT_TRUE(url_request->GetRequest()->IsReadOnly());
  }
  // One request reached the scheme factory and two reached the domain factory; none reached the
  // server.
  EXPECT_EQ(1u, client_scheme->Asked().size());
  EXPECT_EQ(2u, tests_domain->Asked().size());
  EXPECT_TRUE(server_.requests().empty());

  // Another domain of the same scheme: the network, as before.
  CefRefPtr<RecordingClient> network = new RecordingClient();
  ASSERT_TRUE(Start(server_.Url("/hello"), network));
  ASSERT_TRUE(RunUntilComplete(network));
  EXPECT_EQ("hello world", network->data);
  EXPECT_EQ(200, network->response->GetStatus());
  // The server's host is not the registered domain, so the domain factory is not asked.
  EXPECT_EQ(2u, tests_domain->Asked().size());
}

// The pieces total 4 + 4 + 5 = 13. With no announced length, the total stays -1. seen shows each
// piece delivered separately and in order.
TEST_F(URLRequestTest, AsynchronousHandlersAnswerInPieces) {
  ServedHandler::Answer answer = Pieces({"one ", "two ", "three"}, true);
  answer.announce_length = false;
  CefRefPtr<ServedFactory> factory = new ServedFactory(answer);
  ASSERT_TRUE(CefRegisterSchemeHandlerFactory("client", "", factory));
  CefRefPtr<RecordingClient> client = new RecordingClient();
  std::vector<std::string> seen;
  client->on_data = [&seen, &client](CefRefPtr<CefURLRequest>) {
    seen.push_back(client->data);
  };
  ASSERT_TRUE(Start("client://slow/", client));
  ASSERT_TRUE(RunUntilComplete(client));
  EXPECT_EQ(UR_SUCCESS, client->status);
  EXPECT_EQ((std::vector<std::string>{"one ", "one two ", "one two three"}),
            seen);
  EXPECT_EQ((std::vector<std::string>{"data", "complete"}), client->events);
  EXPECT_EQ(13, client->last_progress);
  EXPECT_EQ(-1, client->last_total);
  ASSERT_TRUE(client->response);
  EXPECT_EQ(203, client->response->GetStatus());
  ASSERT_TRUE(factory->Last());
  EXPECT_FALSE(factory->Last()->off_io);
  EXPECT_FALSE(factory->Last()->canceled);
}

// A factory that makes no handler: a custom scheme has no one else to ask,
// a network URL goes to the network.
TEST_F(URLRequestTest, FactoriesWithoutHandlers) {
  // Registered both for a custom scheme and for the test server's own host.
  CefRefPtr<ServedFactory> nothing =
      new ServedFactory(ServedHandler::Answer(), false);
  ASSERT_TRUE(CefRegisterSchemeHandlerFactory("client", "", nothing));
  ASSERT_TRUE(CefRegisterSchemeHandlerFactory("http", "127.0.0.1", nothing));

  CefRefPtr<RecordingClient> custom = new RecordingClient();
  ASSERT_TRUE(Start("client://none/", custom));
  ASSERT_TRUE(RunUntilComplete(custom));
  EXPECT_EQ(UR_FAILED, custom->status);
  EXPECT_EQ(ERR_UNKNOWN_URL_SCHEME, custom->error);
  EXPECT_FALSE(custom->response);
  // With no handler and no network fallback, the request fails with only a completion and no data.
  EXPECT_TRUE(custom->events == std::vector<std::string>{"complete"});

  CefRefPtr<RecordingClient> network = new RecordingClient();
  ASSERT_TRUE(Start(server_.Url("/hello"), network));
  ASSERT_TRUE(RunUntilComplete(network));
  EXPECT_EQ(UR_SUCCESS, network->status);
  EXPECT_EQ("hello world", network->data);
  EXPECT_EQ(11, network->last_total);
  // The factory is still asked for the http URL, and then the network answers.
  EXPECT_EQ((std::vector<std::string>{"client client://none/",
                                      "http " + server_.Url("/hello")}),
            nothing->Asked());
  EXPECT_EQ((std::vector<std::string>{"GET /hello"}), server_.requests());
}

// A handler that redirects: the request goes on at the new URL, served or
// fetched.
TEST_F(URLRequestTest, HandlerRedirectsAreFollowed) {
  // The 302 from the handler points at the server's /hello. The request object keeps its original
  // URL.
  ServedHandler::Answer moved;
  moved.status = 302;
  moved.redirect = server_.Url("/hello");
  CefRefPtr<ServedFactory> factory = new ServedFactory(moved);
  ASSERT_TRUE(CefRegisterSchemeHandlerFactory("client", "", factory));
  CefRefPtr<RecordingClient> client = new RecordingClient();
  CefRefPtr<CefURLRequest> request = Start("client://moved/", client);
  ASSERT_TRUE(RunUntilComplete(client));
  EXPECT_EQ(UR_SUCCESS, client->status);
  ASSERT_TRUE(client->response);
  EXPECT_EQ(200, client->response->GetStatus());
  EXPECT_EQ("hello world", client->data);
  EXPECT_EQ(CefString("client://moved/"), request->GetRequest()->GetURL());

  // One that keeps redirecting to itself is given up.
  ServedHandler::Answer loop;
  loop.redirect = "client://loop/";
  CefRefPtr<ServedFactory> looping = new ServedFactory(loop);
  ASSERT_TRUE(CefRegisterSchemeHandlerFactory("client", "", looping));
  CefRefPtr<RecordingClient> again = new RecordingClient();
  ASSERT_TRUE(Start("client://loop/", again));
  ASSERT_TRUE(RunUntilComplete(again));
  EXPECT_EQ(UR_FAILED, again->status);
  EXPECT_EQ(ERR_TOO_MANY_REDIRECTS, again->error);
  // More than ten factory calls happen before the request gives up; the exact limit is not fixed
  // here.
  EXPECT_GT(looping->Asked().size(), 10u);
}

// With stall_after 1, the first piece arrives and the second read stalls until the cancel issued
// from on_data.
TEST_F(URLRequestTest, CancelWhileAHandlerReads) {
  ServedHandler::Answer answer = Pieces({"first", "never sent"}, true);
  answer.stall_after = 1;
  CefRefPtr<ServedFactory> factory = new ServedFactory(answer);
  ASSERT_TRUE(CefRegisterSchemeHandlerFactory("client", "", factory));
  CefRefPtr<RecordingClient> client = new RecordingClient();
  client->on_data = [](CefRefPtr<CefURLRequest> request) { request->Cancel(); };
  CefRefPtr<CefURLRequest> request = Start("client://stall/", client);
  ASSERT_TRUE(RunUntilComplete(client));
  EXPECT_EQ(UR_CANCELED, client->status);
  EXPECT_EQ(ERR_ABORTED, client->error);
  EXPECT_EQ("first", client->data);
  EXPECT_EQ((std::vector<std::string>{"data", "complete"}), client->events);
  CefRefPtr<ServedHandler> handler = factory->Last();
  ASSERT_TRUE(handler);
  // The handler's Cancel may arrive on another thread after completion, so the test waits up to
  // about 5 seconds for it.
  for (int i = 0; i < 5000 && !handler->canceled; ++i)
    usleep(1000);
  EXPECT_TRUE(handler->canceled);
  request->Cancel();  // after completion: nothing happens
  for (int i = 0; i < 20; ++i)
    ui_->DoWork();
  EXPECT_EQ(1, client->completions);
}

// A plain test without the fixture has no engine threads installed, so Create returns null, as it
// also does for a null request.
TEST(URLRequestNoEngineTest, CreateNeedsAnEngineThread) {
  CefRefPtr<CefRequest> request = CefRequest::Create();
  request->SetURL("http://127.0.0.1:1/");
  CefRefPtr<RecordingClient> client = new RecordingClient();
  EXPECT_FALSE(CefURLRequest::Create(request, client.get(), nullptr));
  EXPECT_FALSE(CefURLRequest::Create(nullptr, client.get(), nullptr));
}

// Fixes the mapping of a few integer codes, including 0 to ERR_NONE.
TEST(URLRequestInternalsTest, ErrorsAndChallenges) {
  EXPECT_EQ(ERR_CONNECTION_REFUSED, cef_internal::NetErrorFromCurl(7));
  EXPECT_EQ(ERR_NAME_NOT_RESOLVED, cef_internal::NetErrorFromCurl(6));
  EXPECT_EQ(ERR_TIMED_OUT, cef_internal::NetErrorFromCurl(28));
  EXPECT_EQ(ERR_ABORTED, cef_internal::NetErrorFromCurl(42));
  EXPECT_EQ(ERR_UNKNOWN_URL_SCHEME, cef_internal::NetErrorFromCurl(1));
  EXPECT_EQ(ERR_NONE, cef_internal::NetErrorFromCurl(0));
  // The scheme comes back in lower case, and the realm may be quoted or bare. Leading spaces are
  // skipped, and a challenge without a realm gives an empty one.
  struct {
    const char* challenge;
    const char* scheme;
    const char* realm;
  } cases[] = {
      {"Basic realm=\"x y\"", "basic", "x y"},
      {"Digest realm=\"r\", nonce=\"n\"", "digest", "r"},
      {"  NTLM", "ntlm", ""},
      {"Basic realm=plain, charset=\"UTF-8\"", "basic", "plain"},
  };
  for (const auto& c : cases) {
    std::string scheme, realm;
    cef_internal::ParseAuthChallenge(c.challenge, &scheme, &realm);
    EXPECT_EQ(c.scheme, scheme) << c.challenge;
    EXPECT_EQ(c.realm, realm) << c.challenge;
  }
}

}  // namespace
