/*
 * Implements CefURLRequest. Create copies the request and makes the copy read-only; Start then
 * either gives the URL to a registered scheme handler through the request pipeline or runs a
 * libcurl transfer on a detached thread. Both paths report headers, body chunks and progress to
 * the client by posting to the task runner of the creating thread, and both end in Complete, which
 * runs once and turns a pending cancel into UR_CANCELED. One mutex guards status, response, the
 * served job and the cancel flag. The transfer thread blocks on condition variables while the IO
 * thread loads cookies or the client answers an authentication challenge.
 */
#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/cef_logging.h"
#include "base/cef_trace_event.h"
#include "cef_task.h"
#include "cookie_store.h"
#include "request_context_impl.h"
#include "request_impl.h"
#include "request_pipeline.h"
#include "url_request_impl.h"

namespace cef_internal {

// Maps a libcurl result to the closest network error; CURLE_OK gives ERR_NONE and any code not
// listed gives ERR_FAILED.
cef_errorcode_t NetErrorFromCurl(int curl_code) {
  switch (static_cast<CURLcode>(curl_code)) {
    case CURLE_OK:
      return ERR_NONE;
    case CURLE_UNSUPPORTED_PROTOCOL:
      return ERR_UNKNOWN_URL_SCHEME;
    case CURLE_URL_MALFORMAT:
      return ERR_INVALID_URL;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
      return ERR_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT:
      return ERR_CONNECTION_REFUSED;
    case CURLE_OPERATION_TIMEDOUT:
      return ERR_TIMED_OUT;
    case CURLE_TOO_MANY_REDIRECTS:
      return ERR_TOO_MANY_REDIRECTS;
    case CURLE_GOT_NOTHING:
      return ERR_EMPTY_RESPONSE;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
      return ERR_CONNECTION_RESET;
    case CURLE_PARTIAL_FILE:
      return ERR_CONNECTION_CLOSED;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
      return ERR_INVALID_RESPONSE;
    case CURLE_BAD_CONTENT_ENCODING:
      return ERR_INVALID_RESPONSE;
    case CURLE_SSL_CONNECT_ERROR:
      return ERR_SSL_PROTOCOL_ERROR;
    case CURLE_PEER_FAILED_VERIFICATION:
      return ERR_CERT_AUTHORITY_INVALID;
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
      return ERR_CERT_INVALID;
    case CURLE_ABORTED_BY_CALLBACK:
      return ERR_ABORTED;
    case CURLE_FILESIZE_EXCEEDED:
      return ERR_FILE_TOO_BIG;
    case CURLE_READ_ERROR:
      return ERR_FILE_NOT_FOUND;
    default:
      return ERR_FAILED;
  }
}

// Splits a challenge into its lowercased scheme, the first blank-separated word, and the realm
// parameter. For example Basic realm="Site A", charset=x gives scheme basic and realm Site A. A
// challenge made only of blanks gives an empty scheme and an empty realm.
void ParseAuthChallenge(const std::string& challenge,
                        std::string* scheme,
                        std::string* realm) {
  size_t start = challenge.find_first_not_of(" \t");
  if (start == std::string::npos)
    start = challenge.size();
  size_t end = challenge.find_first_of(" \t", start);
  if (end == std::string::npos)
    end = challenge.size();
  *scheme = challenge.substr(start, end - start);
  for (char& c : *scheme)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  realm->clear();
  std::string lower = challenge;
  for (char& c : lower)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The search runs on a lowercased copy so that REALM= matches too, but the value is cut from the
  // original to keep its case; both strings have the same length, so offsets carry over.
  size_t key = lower.find("realm=", end);
  if (key == std::string::npos)
    return;
  size_t value = key + 6;
  if (value < challenge.size() && challenge[value] == '"') {
    // An unterminated quote takes the rest of the string as the realm.
    size_t close = challenge.find('"', value + 1);
    *realm = challenge.substr(value + 1, close == std::string::npos
                                             ? std::string::npos
                                             : close - value - 1);
  } else {
    // An unquoted value ends at the next comma or blank.
    size_t stop = challenge.find_first_of(", \t", value);
    *realm = challenge.substr(
        value, stop == std::string::npos ? std::string::npos : stop - value);
  }
}

namespace {

// libcurl's global init runs once per process, from whichever transfer thread comes first, before
// any easy handle is made.
void EnsureCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Strips blanks, tabs, CR and LF from both ends; a string made only of these gives an empty
// string.
std::string Trim(const std::string& text) {
  size_t start = text.find_first_not_of(" \t\r\n");
  if (start == std::string::npos)
    return std::string();
  size_t end = text.find_last_not_of(" \t\r\n");
  return text.substr(start, end - start + 1);
}

// ASCII case-insensitive comparison against a C string; a length mismatch fails at once.
bool EqualsIgnoreCase(const std::string& a, const char* b) {
  size_t n = strlen(b);
  if (a.size() != n)
    return false;
  for (size_t i = 0; i < n; ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// The transfer thread waits here for the program's answer to an
// authentication challenge. The first answer counts; a cancelled request or a
// callback dropped without an answer counts as "no".
class AuthWait {
 public:
  void Answer(bool ok, const std::string& user, const std::string& password) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the first answer counts, so the callback destructor's "no" after Continue changes
    // nothing.
    if (answered_)
      return;
    answered_ = true;
    ok_ = ok;
    user_ = user;
    password_ = password;
    changed_.notify_all();
  }

  // Blocks until Answer has run; after a "no" the copied credentials are empty.
  bool Wait(std::string* user, std::string* password) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return answered_; });
    *user = user_;
    *password = password_;
    return ok_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool answered_ = false;
  bool ok_ = false;
  std::string user_;
  std::string password_;
};

class AuthCallbackImpl : public CefAuthCallback {
 public:
  explicit AuthCallbackImpl(std::shared_ptr<AuthWait> wait)
      : wait_(std::move(wait)) {}
  // Releasing the last reference without Continue or Cancel still wakes the transfer thread, with
  // a "no".
  ~AuthCallbackImpl() override { wait_->Answer(false, "", ""); }

  void Continue(const CefString& username, const CefString& password) override {
    wait_->Answer(true, username.ToString(), password.ToString());
  }
  void Cancel() override { wait_->Answer(false, "", ""); }

 private:
  std::shared_ptr<AuthWait> wait_;
  IMPLEMENT_REFCOUNTING(AuthCallbackImpl);
};

// Cookies for requests that may use them (UR_FLAG_ALLOW_CACHED_CREDENTIALS):
// libcurl's own cookie engine does the matching, fed from the global store
// before the transfer and read back after it, so redirects carry them too.
// The store lives on the IO thread; the transfer thread waits for it.

// Signals the waiting thread when the last copy goes away, whether the IO
// task ran or was dropped at shut-down.
class CookieLoad {
 public:
  // Shared by the waiting thread and the IO task; done is set only by the CookieLoad destructor.
  struct State {
    std::mutex mutex;
    std::condition_variable done_changed;
    bool done = false;
    std::vector<CefCookie> cookies;
  };
  explicit CookieLoad(std::shared_ptr<State> state) : state_(state) {}
  // Runs when the last shared_ptr to the load goes away, either after the store's callback has
  // stored the cookies or when the posted task is destroyed unrun, so the waiter wakes in both
  // cases.
  ~CookieLoad() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->done = true;
    state_->done_changed.notify_all();
  }
  State* state() { return state_.get(); }

 private:
  std::shared_ptr<State> state_;
};

// Fetches cookies from the store on the IO thread and blocks the calling transfer thread until the
// load ends; if the task is dropped the result is empty.
std::vector<CefCookie> LoadCookies(std::shared_ptr<CookieStore> store) {
  auto state = std::make_shared<CookieLoad::State>();
  {
    auto load = std::make_shared<CookieLoad>(state);
    CefPostTask(TID_IO, CefCreateClosureTask([store, load] {
                  store->GetCookies(
                      nullptr, true, [load](std::vector<CefCookie> cookies) {
                        std::lock_guard<std::mutex> lock(load->state()->mutex);
                        load->state()->cookies = std::move(cookies);
                      });
                }));
  }
  std::unique_lock<std::mutex> lock(state->mutex);
  state->done_changed.wait(lock, [&state] { return state->done; });
  return std::move(state->cookies);
}

// libcurl's cookie file line: domain, subdomains flag, path, secure,
// expiry (0 for a session cookie), name, value.
std::string ToCurlCookie(const CefCookie& cookie) {
  std::string domain = cookie.domain.ToString();
  bool domain_cookie = !domain.empty() && domain[0] == '.';
  std::string line = cookie.httponly ? "#HttpOnly_" : "";
  line += domain + "\t" + (domain_cookie ? "TRUE" : "FALSE") + "\t" +
          cookie.path.ToString() + "\t" + (cookie.secure ? "TRUE" : "FALSE") +
          "\t" +
          std::to_string(cookie.has_expires
                             ? static_cast<long long>(cookie.expires.GetTimeT())
                             : 0LL) +
          "\t" + cookie.name.ToString() + "\t" + cookie.value.ToString();
  return line;
}

// Parses a line of the form ToCurlCookie writes and returns false unless it has exactly seven
// tab-separated fields. A TRUE subdomain flag forces a leading dot onto the domain, and an expiry
// of 0 (or text atoll cannot read) marks a session cookie.
bool FromCurlCookie(std::string line, CefCookie* cookie) {
  const char kHttpOnly[] = "#HttpOnly_";
  // A line shorter than the prefix simply fails this comparison.
  bool http_only = line.compare(0, sizeof(kHttpOnly) - 1, kHttpOnly) == 0;
  if (http_only)
    line = line.substr(sizeof(kHttpOnly) - 1);
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    size_t tab = line.find('\t', start);
    fields.push_back(line.substr(
        start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos)
      break;
    start = tab + 1;
  }
  if (fields.size() != 7)
    return false;
  std::string domain = fields[0];
  bool domain_cookie = fields[1] == "TRUE";
  if (domain_cookie && (domain.empty() || domain[0] != '.'))
    domain = "." + domain;
  cookie->domain = domain;
  cookie->path = fields[2];
  cookie->secure = fields[3] == "TRUE";
  long long expires = atoll(fields[4].c_str());
  cookie->has_expires = expires != 0;
  if (expires != 0)
    cookie->expires.SetTimeT(static_cast<time_t>(expires));
  cookie->name = fields[5];
  cookie->value = fields[6];
  cookie->httponly = http_only;
  return true;
}

// A cookie is identified by name, domain and path joined with newlines, so two cookies differing
// only in value share a key.
std::string CookieKey(const CefCookie& cookie) {
  return cookie.name.ToString() + "\n" + cookie.domain.ToString() + "\n" +
         cookie.path.ToString();
}

// Writes what the transfer changed back to the store, on the IO thread.
void SaveCookies(std::shared_ptr<CookieStore> store,
                 const std::vector<CefCookie>& before,
                 CURL* curl) {
  curl_slist* list = nullptr;
  // The list holds every cookie libcurl has at the end of the transfer, both those fed in and
  // those the responses set.
  if (curl_easy_getinfo(curl, CURLINFO_COOKIELIST, &list) != CURLE_OK)
    return;
  std::vector<CefCookie> after;
  for (curl_slist* item = list; item; item = item->next) {
    CefCookie cookie;
    if (FromCurlCookie(item->data, &cookie))
      after.push_back(cookie);
  }
  curl_slist_free_all(list);
  // Cookies are compared by key. For example, before {a=1, b=2} and after {a=1, c=3} makes c
  // changed and b removed, and leaves a untouched; a key whose line differs in any field also
  // counts as changed.
  std::map<std::string, std::string> old_lines;
  for (const CefCookie& cookie : before)
    old_lines[CookieKey(cookie)] = ToCurlCookie(cookie);
  std::vector<CefCookie> changed;
  std::vector<CefCookie> removed;
  for (const CefCookie& cookie : after) {
    auto it = old_lines.find(CookieKey(cookie));
    if (it == old_lines.end() || it->second != ToCurlCookie(cookie))
      changed.push_back(cookie);
    if (it != old_lines.end())
      old_lines.erase(it);
  }
  // Keys still left in old_lines were in the store but are no longer held by libcurl.
  for (const CefCookie& cookie : before) {
    if (old_lines.count(CookieKey(cookie)))
      removed.push_back(cookie);
  }
  if (changed.empty() && removed.empty())
    return;
  // The store is touched only on the IO thread; changed and removed are captured by value because
  // the vectors here go away when the function returns.
  CefPostTask(TID_IO, CefCreateClosureTask([store, changed, removed] {
                for (const CefCookie& cookie : removed)
                  store->DeleteCookie(cookie, [](bool) {});
                for (CefCookie cookie : changed) {
                  std::string domain = cookie.domain.ToString();
                  // SetCookie takes a URL, built here from the cookie's domain, path and secure
                  // flag.
                  CookieUrl url;
                  url.scheme = cookie.secure ? "https" : "http";
                  url.secure = cookie.secure != 0;
                  url.path = cookie.path.ToString();
                  // A leading dot marks a domain cookie: the host drops the dot and the domain
                  // attribute is kept.
                  if (!domain.empty() && domain[0] == '.') {
                    url.host = domain.substr(1);
                  } else {
                    // A host cookie: no domain attribute.
                    url.host = domain;
                    cookie.domain.clear();
                  }
                  store->SetCookie(url, cookie, [](bool) {});
                }
              }));
}

// Redirects a resource handler may ask for in a row, as libcurl allows.
constexpr int kMaxServedRedirects = 20;

// Request state shared by the creating thread, the transfer thread and the IO thread. It lives by
// reference counting and is held by the transfer thread, the served sink and the posted tasks
// until Complete has run.
class URLRequestImpl : public CefURLRequest {
 public:
  URLRequestImpl(CefRefPtr<CefRequest> request,
                 CefRefPtr<CefURLRequestClient> client,
                 CefRefPtr<CefTaskRunner> runner,
                 CefRefPtr<CefRequestContext> context)
      : request_(request), client_(client), runner_(runner), context_(context) {
    // Flags are read once from the read-only copy; url_ starts as the request's URL and later
    // follows served redirects.
    flags_ = request_->GetFlags();
    url_ = request_->GetURL().ToString();
  }

  // A URL whose scheme (and domain) has a scheme handler factory is answered
  // by the handler it makes, driven by the browsers' request pipeline; any
  // other goes to the network.
  void Start() {
    std::string scheme, host;
    SplitSchemeAndHost(url_, &scheme, &host);
    if (!scheme.empty() && FindSchemeHandlerFactory(context_, scheme, host))
      StartServed();
    else
      StartTransfer();
  }

  CefRefPtr<CefRequest> GetRequest() override { return request_; }
  CefRefPtr<CefURLRequestClient> GetClient() override { return client_; }

  // The getters lock because the transfer thread and the IO thread write these fields.
  Status GetRequestStatus() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return status_;
  }

  ErrorCode GetRequestError() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
  }

  CefRefPtr<CefResponse> GetResponse() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return response_;
  }

  // Marks the request cancelled and wakes whatever waits. An open authentication prompt gets a
  // "no", and a served job is cancelled, with the completion posted from here. A transfer notices
  // the flag in its libcurl callbacks, which abort the transfer, and then completes on its own.
  // After completion the call does nothing.
  void Cancel() override {
    std::shared_ptr<AuthWait> wait;
    CefRefPtr<RequestJob> job;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (completed_)
        return;
      cancel_requested_ = true;
      wait = auth_wait_;
      job = job_;
    }
    if (wait)
      wait->Answer(false, "", "");
    if (job) {
      // The handler hears Cancel on IO; the job reports nothing more, so the
      // completion comes from here.
      job->Cancel();
      CefRefPtr<URLRequestImpl> self = this;
      runner_->PostTask(CefCreateClosureTask(
          [self] { self->Complete(UR_CANCELED, ERR_ABORTED); }));
    }
  }

 private:
  // Where the pipeline reports a served response (IO thread, one call at a
  // time). It holds the request until the job ends or is cancelled.
  class ServedSink : public RequestSink {
   public:
    explicit ServedSink(CefRefPtr<URLRequestImpl> owner) : owner_(owner) {}

    void OnSendToNetwork(CefRefPtr<CefRequest> request) override {
      // The factory made no handler for a network URL: fetched as usual.
      if (owner_->DetachJob())
        owner_->StartTransfer();
    }
    // The length stays -1 until the handler gives one, and -1 is passed on as an unknown total.
    void OnServedLength(int64_t length) override { expected_ = length; }
    void OnResponseStarted(CefRefPtr<CefResponse> response) override {
      std::lock_guard<std::mutex> lock(owner_->mutex_);
      owner_->response_ = response;
    }
    void OnResponseData(const void* data, size_t size) override {
      // Progress counts bytes across every chunk of this job.
      received_ += static_cast<int64_t>(size);
      owner_->ReportData(static_cast<const char*>(data), size, received_,
                         expected_);
    }
    // Follows a redirect the handler asked for by running Start on the new URL, which may pick a
    // handler again or go to the network. Once the count of served redirects passes
    // kMaxServedRedirects the request fails. Setting redirected_ makes this job's later OnComplete
    // do nothing.
    void OnRedirect(const CefString& new_url) override {
      redirected_ = true;
      if (!owner_->DetachJob())
        return;
      if (++owner_->served_redirects_ > kMaxServedRedirects) {
        owner_->PostComplete(UR_FAILED, ERR_TOO_MANY_REDIRECTS);
        return;
      }
      {
        std::lock_guard<std::mutex> lock(owner_->mutex_);
        // Cleared so that the client sees the next job's response rather than this one's.
        owner_->response_ = nullptr;
      }
      owner_->url_ = new_url.ToString();
      owner_->Start();
    }
    void OnComplete(cef_errorcode_t error) override {
      // Ignored after a redirect, because the next job reports, or after Cancel, because Cancel
      // reports.
      if (redirected_ || !owner_->DetachJob())
        return;
      owner_->PostComplete(error == ERR_NONE ? UR_SUCCESS : UR_FAILED, error);
    }

   private:
    CefRefPtr<URLRequestImpl> owner_;
    int64_t expected_ = -1;
    int64_t received_ = 0;
    bool redirected_ = false;
  };

  // Starts the transfer thread; it holds a reference until it is done.
  void StartTransfer() {
    CefRefPtr<URLRequestImpl> self = this;
    // The lambda's reference keeps the request alive on the detached thread until Transfer hands
    // it to the completion task.
    std::thread([self]() mutable { Transfer(std::move(self)); }).detach();
  }

  // Gives the pipeline a copy of the request carrying the current URL, and keeps the job so that
  // Cancel can reach it.
  void StartServed() {
    RequestPipeline::Params params;
    params.context = context_;
    // The pipeline writes to its request; the one the client sees stays as
    // it was given.
    params.request = CopyRequest(request_);
    params.request->SetURL(url_);
    // Checking the flag and storing job_ under one lock means Cancel either sees the job or this
    // check sees the flag.
    std::lock_guard<std::mutex> lock(mutex_);
    if (cancel_requested_) {
      // Cancelled between two jobs of a redirect: no job to report it.
      PostComplete(UR_CANCELED, ERR_ABORTED);
      return;
    }
    job_ = RequestPipeline(RequestPipeline::EngineThreads())
               .Start(params, std::make_shared<ServedSink>(this));
  }

  // Forgets the served job that has ended; false when the request was
  // cancelled meanwhile (Cancel completes it).
  bool DetachJob() {
    CefRefPtr<RequestJob> job;
    std::lock_guard<std::mutex> lock(mutex_);
    // The lock is declared after job, so it is released first; the old job is then released when
    // the local goes out of scope, outside the lock.
    job.swap(job_);
    return !cancel_requested_;
  }

  void PostComplete(Status status, ErrorCode error) {
    // The completion runs on the creating thread's runner, and the reference keeps the request
    // alive until then.
    CefRefPtr<URLRequestImpl> self = this;
    runner_->PostTask(CefCreateClosureTask(
        [self, status, error] { self->Complete(status, error); }));
  }

  // A piece of the body for the client, then the progress (|total| -1 when
  // unknown), on the client's thread.
  void ReportData(const char* data,
                  size_t length,
                  int64_t current,
                  int64_t total) {
    CefRefPtr<URLRequestImpl> ref = this;
    CefRefPtr<CefURLRequestClient> client = client_;
    // With UR_FLAG_NO_DOWNLOAD_DATA only progress reaches the client and the bytes are dropped.
    if (flags_ & UR_FLAG_NO_DOWNLOAD_DATA) {
      PostToClient([ref, client, current, total] {
        client->OnDownloadProgress(ref.get(), current, total);
      });
    } else {
      // The chunk is copied into the task, which runs later on the client's thread.
      std::string chunk(data, length);
      PostToClient([ref, client, chunk, current, total] {
        client->OnDownloadData(ref.get(), chunk.data(), chunk.size());
        client->OnDownloadProgress(ref.get(), current, total);
      });
    }
  }

  // What one attempt of the transfer found out.
  struct Attempt {
    URLRequestImpl* owner = nullptr;
    CURL* curl = nullptr;
    int status = 0;
    std::string status_text;
    CefResponse::HeaderMap headers;
    bool in_final_block = false;
    // Set when a 401 or 407 was answered with credentials; it makes Transfer loop and try again.
    bool retry_with_credentials = false;
    int64_t received = 0;
    // Taken from the final block's Content-Length; -1 when the header is absent.
    int64_t expected = -1;
    // The last reported upload count, so progress ticks with no change are not posted again.
    curl_off_t last_upload = -1;
  };

  bool canceled() {
    std::lock_guard<std::mutex> lock(mutex_);
    return cancel_requested_;
  }

  // Runs |closure| on the creating thread unless the request was cancelled
  // in the meantime.
  void PostToClient(std::function<void()> closure) {
    CefRefPtr<URLRequestImpl> self = this;
    runner_->PostTask(CefCreateClosureTask([self, closure] {
      // The check runs on the client's thread when the task runs, so data queued before a Cancel
      // is dropped too.
      if (!self->canceled())
        closure();
    }));
  }

  // libcurl header callback, called once per line, including the status line and the blank line
  // that ends each block. Any return other than the line size makes libcurl abort the transfer;
  // this is used on cancel and to stop after a challenge so the request can be retried with
  // credentials.
  static size_t OnHeader(char* data, size_t size, size_t n, void* user) {
    Attempt* attempt = static_cast<Attempt*>(user);
    URLRequestImpl* self = attempt->owner;
    if (self->canceled())
      return 0;
    std::string line(data, size * n);
    if (line.compare(0, 5, "HTTP/") == 0) {
      // A new response (after a redirect, a 100 Continue or a challenge).
      attempt->headers.clear();
      attempt->in_final_block = false;
      std::istringstream status_line(line);
      std::string version;
      // For example, HTTP/1.1 404 Not Found gives status 404, and the rest of the line, with the
      // leading blank and trailing CR trimmed, gives Not Found.
      status_line >> version >> attempt->status;
      std::string text;
      std::getline(status_line, text);
      attempt->status_text = Trim(text);
      return line.size();
    }
    // The blank line closes a header block.
    if (Trim(line).empty())
      return self->OnHeadersDone(attempt) ? line.size() : 0;
    size_t colon = line.find(':');
    // Lines without a colon are skipped.
    if (colon != std::string::npos) {
      attempt->headers.insert(
          std::make_pair(CefString(Trim(line.substr(0, colon))),
                         CefString(Trim(line.substr(colon + 1)))));
    }
    return line.size();
  }

  // End of a header block. False aborts the attempt.
  bool OnHeadersDone(Attempt* attempt) {
    int status = attempt->status;
    if (status >= 100 && status < 200)
      return true;
    // Header names compare case-insensitively and the first match wins; a missing header gives an
    // empty string.
    auto find_header = [attempt](const char* name) -> std::string {
      for (const auto& header : attempt->headers) {
        if (EqualsIgnoreCase(header.first.ToString(), name))
          return header.second.ToString();
      }
      return std::string();
    };
    if (status >= 300 && status < 400 && !find_header("Location").empty())
      return true;  // libcurl follows it
    if (status == 401 || status == 407) {
      std::string challenge = find_header(status == 401 ? "WWW-Authenticate"
                                                        : "Proxy-Authenticate");
      if (!challenge.empty() &&
          AskForCredentials(attempt, status == 407, challenge)) {
        attempt->retry_with_credentials = true;
        return false;
      }
    }
    attempt->in_final_block = true;
    std::string length = find_header("Content-Length");
    attempt->expected = length.empty() ? -1 : atoll(length.c_str());

    CefRefPtr<CefResponse> response = CefResponse::Create();
    response->SetStatus(status);
    response->SetStatusText(attempt->status_text);
    std::string mime = find_header("Content-Type");
    // The MIME type is the part before any parameters, so text/HTML; charset=utf-8 becomes
    // text/html.
    mime = Trim(mime.substr(0, mime.find(';')));
    for (char& c : mime)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    response->SetMimeType(mime);
    response->SetHeaderMap(attempt->headers);
    std::lock_guard<std::mutex> lock(mutex_);
    response_ = response;
    return true;
  }

  // Asks the client on its thread and waits for the answer. True when it
  // gave credentials, stored for the next attempt.
  bool AskForCredentials(Attempt* attempt,
                         bool is_proxy,
                         const std::string& challenge) {
    if (auth_attempts_ >= 3)
      return false;  // the same credentials keep failing
    ++auth_attempts_;
    std::string scheme, realm;
    ParseAuthChallenge(challenge, &scheme, &realm);
    std::string host;
    int port = 0;
    char* effective = nullptr;
    // Host and port come from the URL libcurl ended at, which differs from url_ after redirects;
    // CURLU_DEFAULT_PORT fills in the scheme's default when the URL names no port.
    curl_easy_getinfo(attempt->curl, CURLINFO_EFFECTIVE_URL, &effective);
    if (effective) {
      CURLU* url = curl_url();
      if (curl_url_set(url, CURLUPART_URL, effective, 0) == CURLUE_OK) {
        char* part = nullptr;
        if (curl_url_get(url, CURLUPART_HOST, &part, 0) == CURLUE_OK) {
          host = part;
          curl_free(part);
        }
        if (curl_url_get(url, CURLUPART_PORT, &part, CURLU_DEFAULT_PORT) ==
            CURLUE_OK) {
          port = atoi(part);
          curl_free(part);
        }
      }
      curl_url_cleanup(url);
    }
    auto wait = std::make_shared<AuthWait>();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (cancel_requested_)
        return false;
      auth_wait_ = wait;
    }
    CefRefPtr<URLRequestImpl> self = this;
    CefRefPtr<CefURLRequestClient> client = client_;
    // The prompt runs on the client's thread. If the request was cancelled by then, or the client
    // returns false, the answer is "no" at once; otherwise the callback's reference carries the
    // answer.
    bool posted = runner_->PostTask(CefCreateClosureTask(
        [self, client, wait, is_proxy, host, port, realm, scheme] {
          CefRefPtr<CefAuthCallback> callback = new AuthCallbackImpl(wait);
          if (self->canceled() ||
              !client->GetAuthCredentials(is_proxy, host, port, realm, scheme,
                                          callback)) {
            wait->Answer(false, "", "");
          }
        }));
    // If the runner refuses the task, nothing else would answer, so the "no" is given here to
    // release Wait.
    if (!posted)
      wait->Answer(false, "", "");
    // The credentials go to user_ and password_ for the next attempt.
    bool ok = wait->Wait(&user_, &password_);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auth_wait_.reset();
    }
    // A Basic challenge pins libcurl to Basic; any other scheme lets libcurl choose among those it
    // supports.
    auth_basic_ = scheme == "basic";
    auth_proxy_ = is_proxy;
    // A Cancel that arrived during the prompt still wins over an answer.
    return ok && !canceled();
  }

  // libcurl write callback. On cancel it returns 0 so libcurl aborts the transfer; otherwise each
  // chunk is counted and forwarded with the running total.
  static size_t OnData(char* data, size_t size, size_t n, void* user) {
    Attempt* attempt = static_cast<Attempt*>(user);
    URLRequestImpl* self = attempt->owner;
    size_t length = size * n;
    if (self->canceled())
      return 0;
    attempt->received += static_cast<int64_t>(length);
    self->ReportData(data, length, attempt->received, attempt->expected);
    return length;
  }

  // libcurl progress callback; a nonzero return aborts the transfer on cancel. Upload progress is
  // posted only with UR_FLAG_REPORT_UPLOAD_PROGRESS, a known total and a count that changed.
  static int OnProgress(void* user,
                        curl_off_t download_total,
                        curl_off_t download_now,
                        curl_off_t upload_total,
                        curl_off_t upload_now) {
    Attempt* attempt = static_cast<Attempt*>(user);
    URLRequestImpl* self = attempt->owner;
    if (self->canceled())
      return 1;
    if ((self->flags_ & UR_FLAG_REPORT_UPLOAD_PROGRESS) && upload_total > 0 &&
        upload_now != attempt->last_upload) {
      attempt->last_upload = upload_now;
      CefRefPtr<URLRequestImpl> ref = self;
      CefRefPtr<CefURLRequestClient> client = self->client_;
      int64_t now = upload_now, total = upload_total;
      self->PostToClient([ref, client, now, total] {
        client->OnUploadProgress(ref.get(), now, total);
      });
    }
    return 0;
  }

  // Collects the body of the request; false when a file element cannot be
  // read.
  bool ReadBody(std::string* body) {
    CefRefPtr<CefPostData> post_data = request_->GetPostData();
    if (!post_data)
      return true;
    CefPostData::ElementVector elements;
    post_data->GetElements(elements);
    for (const auto& element : elements) {
      // Elements are appended in order; elements of any other type add nothing.
      if (element->GetType() == PDE_TYPE_BYTES) {
        std::string bytes(element->GetBytesCount(), '\0');
        element->GetBytes(bytes.size(), &bytes[0]);
        *body += bytes;
      } else if (element->GetType() == PDE_TYPE_FILE) {
        std::ifstream file(element->GetFile().ToString(), std::ios::binary);
        if (!file)
          return false;
        std::stringstream content;
        content << file.rdbuf();
        *body += content.str();
      }
    }
    return true;
  }

  // Runs on the detached thread. It reads the body, loads cookies when allowed, and then performs
  // attempts until one ends without a retry for credentials, and posts the result. Method,
  // headers, body and cookies are built once and reused by every attempt.
  static void Transfer(CefRefPtr<URLRequestImpl> self) {
    EnsureCurl();
    URLRequestImpl* me = self.get();
    std::string url = me->url_;
    std::string method = me->request_->GetMethod().ToString();
    std::string body;
    CURLcode result = CURLE_OK;
    bool body_ok = me->ReadBody(&body);
    // With no method given, a body makes the request a POST and otherwise a GET.
    if (method.empty())
      method = body.empty() ? "GET" : "POST";
    CefRequest::HeaderMap header_map;
    me->request_->GetHeaderMap(header_map);
    std::shared_ptr<CookieStore> cookie_store;
    std::vector<CefCookie> cookies;
    if (me->flags_ & UR_FLAG_ALLOW_CACHED_CREDENTIALS) {
      cookie_store = GetGlobalCookieStore();
      cookies = LoadCookies(cookie_store);
    }

    // An unreadable file body skips the network entirely and leads to ERR_FILE_NOT_FOUND below.
    while (body_ok) {
      Attempt attempt;
      attempt.owner = me;
      CURL* curl = curl_easy_init();
      attempt.curl = curl;
      curl_slist* headers = nullptr;
      for (const auto& header : header_map) {
        std::string line =
            header.first.ToString() + ": " + header.second.ToString();
        headers = curl_slist_append(headers, line.c_str());
      }
      curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
      // Stops libcurl from using signals, which would reach other threads of the process.
      curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
      curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
      curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 20L);
      // An empty string lets libcurl offer every encoding it supports and decode the body before
      // OnData sees it.
      curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
      curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
      curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &OnHeader);
      curl_easy_setopt(curl, CURLOPT_HEADERDATA, &attempt);
      curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &OnData);
      curl_easy_setopt(curl, CURLOPT_WRITEDATA, &attempt);
      curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &OnProgress);
      curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &attempt);
      curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
      std::string referrer = me->request_->GetReferrerURL().ToString();
      if (!referrer.empty())
        curl_easy_setopt(curl, CURLOPT_REFERER, referrer.c_str());
      // HEAD sends no body. A body or an explicit POST sets the post fields, and any other method
      // name is then sent as a custom request on top.
      if (method == "HEAD") {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
      } else if (!body.empty() || method == "POST") {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(body.size()));
        // libcurl reads this pointer during perform; body stays alive across all attempts.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
      }
      if (method != "GET" && method != "POST" && method != "HEAD")
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
      std::string credentials;
      if (!me->user_.empty() || !me->password_.empty()) {
        credentials = me->user_ + ":" + me->password_;
        long auth = me->auth_basic_ ? CURLAUTH_BASIC : CURLAUTH_ANY;
        if (me->auth_proxy_) {
          curl_easy_setopt(curl, CURLOPT_PROXYUSERPWD, credentials.c_str());
          curl_easy_setopt(curl, CURLOPT_PROXYAUTH, auth);
        } else {
          curl_easy_setopt(curl, CURLOPT_USERPWD, credentials.c_str());
          curl_easy_setopt(curl, CURLOPT_HTTPAUTH, auth);
        }
      }
      if (cookie_store) {
        // An empty cookie file turns on libcurl's cookie engine without reading any file, and each
        // loaded cookie is then fed in as a cookie-file line.
        curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
        for (const CefCookie& cookie : cookies) {
          curl_easy_setopt(curl, CURLOPT_COOKIELIST,
                           ToCurlCookie(cookie).c_str());
        }
      }
      result = curl_easy_perform(curl);
      // An attempt cut short for a credentials retry writes no cookies back; the next attempt
      // does.
      if (cookie_store && !attempt.retry_with_credentials)
        SaveCookies(cookie_store, cookies, curl);
      curl_slist_free_all(headers);
      curl_easy_cleanup(curl);
      // The loop goes on only if credentials were given for a challenge and the request is still
      // live.
      if (!attempt.retry_with_credentials || me->canceled())
        break;
      // Drop what the challenge answer left behind and try again.
      std::lock_guard<std::mutex> lock(me->mutex_);
      me->response_ = nullptr;
    }

    Status status = UR_SUCCESS;
    ErrorCode error = ERR_NONE;
    // A body failure takes precedence over any libcurl result; a cancel is turned into UR_CANCELED
    // in Complete.
    if (!body_ok) {
      status = UR_FAILED;
      error = ERR_FILE_NOT_FOUND;
    } else if (result != CURLE_OK) {
      status = UR_FAILED;
      error = NetErrorFromCurl(result);
    }
    // The completion task takes over the thread's reference, so the request
    // is released on the creating thread.
    CefRefPtr<CefTaskRunner> runner = me->runner_;
    runner->PostTask(
        CefCreateClosureTask([self = std::move(self), status, error]() mutable {
          self->Complete(status, error);
          self = nullptr;
        }));
  }

  // Runs on the client's thread and only once; any later call returns at once. A pending cancel
  // overrides the status passed in, the response gets the error and is made read-only, and only
  // after that is the client told.
  void Complete(Status status, ErrorCode error) {
    CefRefPtr<CefResponse> response;
    // Released outside the lock: it may hold the last reference to the
    // program's handler.
    CefRefPtr<RequestJob> job;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (completed_)
        return;
      completed_ = true;
      if (cancel_requested_) {
        status = UR_CANCELED;
        error = ERR_ABORTED;
      }
      status_ = status;
      error_ = error;
      response = response_;
      job.swap(job_);
    }
    TRACE_EVENT_INSTANT1("net", "CefURLRequest::Complete", "error",
                         static_cast<int>(error));
    if (response) {
      // The response carries the error so the client can read it there too.
      if (error != ERR_NONE)
        response->SetError(error);
      SetResponseReadOnly(response, true);
    }
    // Called outside the lock so that the client may call the getters from within the callback.
    client_->OnRequestComplete(this);
  }

  CefRefPtr<CefRequest> request_;
  CefRefPtr<CefURLRequestClient> client_;
  CefRefPtr<CefTaskRunner> runner_;
  CefRefPtr<CefRequestContext> context_;
  int flags_ = 0;
  // Set before the transfer thread or the served job starts (a served
  // redirect changes it), read by that one only.
  std::string url_;
  // Counts served redirects in a row across jobs, checked against kMaxServedRedirects.
  int served_redirects_ = 0;

  // Used by the transfer thread only.
  int auth_attempts_ = 0;
  std::string user_;
  std::string password_;
  bool auth_basic_ = false;
  bool auth_proxy_ = false;

  std::mutex mutex_;
  // Stays UR_IO_PENDING until Complete sets the final status.
  Status status_ = UR_IO_PENDING;
  ErrorCode error_ = ERR_NONE;
  CefRefPtr<CefResponse> response_;
  bool cancel_requested_ = false;
  bool completed_ = false;
  // Set while the transfer thread waits for an authentication answer, so that Cancel can answer
  // it.
  std::shared_ptr<AuthWait> auth_wait_;
  // The pipeline's job while a handler answers.
  CefRefPtr<RequestJob> job_;

  IMPLEMENT_REFCOUNTING(URLRequestImpl);
};

}  // namespace

}  // namespace cef_internal

// Returns null when the request or client is missing, or when called on a thread with no task
// runner; otherwise the request starts at once and reports on the creating thread.
CefRefPtr<CefURLRequest> CefURLRequest::Create(
    CefRefPtr<CefRequest> request,
    CefRefPtr<CefURLRequestClient> client,
    CefRefPtr<CefRequestContext> request_context) {
  if (!request || !client)
    return nullptr;
  CefRefPtr<CefTaskRunner> runner = CefTaskRunner::GetForCurrentThread();
  if (!runner) {
    LOG(ERROR) << "urlrequest: Create must be called on an engine thread";
    return nullptr;
  }
  TRACE_EVENT_INSTANT1("net", "CefURLRequest::Create", "url",
                       request->GetURL());
  // The client's request is copied and the copy made read-only, so later changes by the caller do
  // not reach the transfer; GetRequest returns this copy.
  CefRefPtr<CefRequest> copy = cef_internal::CopyRequest(request);
  cef_internal::SetRequestReadOnly(copy, true);
  CefRefPtr<cef_internal::URLRequestImpl> impl =
      new cef_internal::URLRequestImpl(copy, client, runner, request_context);
  impl->Start();
  return impl.get();
}
