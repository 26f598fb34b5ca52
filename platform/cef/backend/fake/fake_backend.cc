/*
 * Runs an in-process browser back end: views, frame trees, session history, page loads and paints,
 * with pages taken from a table filled through SetPage. A navigation asks the client for a request
 * job through OnBeforeRequest; the job's sink answers from the table, after optional certificate
 * and login questions posted to the UI thread, and carries the outcome back to the UI thread,
 * where Commit or Fail updates the view's frames and per-frame load records. Loads finish
 * bottom-up: a frame ends only once it has committed and all its sub-frame loads have ended, and
 * the main frame's end reports loading done and paints the view in its colour. Every client event
 * is posted to the UI thread through Report, and each load carries the view's generation, so
 * answers of a superseded main-frame navigation are ignored. Input, IME, drag and similar commands
 * only append a line to the call log that a caller reads back, and the Raise methods inject
 * page-side events.
 */
#include "backend/fake/fake_backend.h"

#include <stdio.h>

#include <algorithm>
#include <atomic>
#include <sstream>

#include "cef_task.h"
#include "engine/ssl_impl.h"

namespace cef_internal {

namespace {

// The back end that Start made current; posted tasks compare against it, so a task queued for a
// back end that was replaced or destroyed does nothing.
std::atomic<FakeBackend*> g_current{nullptr};

// Names an error code the way Chromium's net errors print; a code outside the switch gets
// net::ERROR_ followed by the code with its sign flipped, so a code of -N prints as net::ERROR_N.
std::string ErrorText(cef_errorcode_t error) {
  switch (error) {
    case ERR_NAME_NOT_RESOLVED:
      return "net::ERR_NAME_NOT_RESOLVED";
    case ERR_CONNECTION_REFUSED:
      return "net::ERR_CONNECTION_REFUSED";
    case ERR_ABORTED:
      return "net::ERR_ABORTED";
    case ERR_TIMED_OUT:
      return "net::ERR_TIMED_OUT";
    case ERR_CERT_AUTHORITY_INVALID:
      return "net::ERR_CERT_AUTHORITY_INVALID";
    case ERR_UNKNOWN_URL_SCHEME:
      return "net::ERR_UNKNOWN_URL_SCHEME";
    default: {
      std::ostringstream s;
      s << "net::ERROR_" << -static_cast<int>(error);
      return s.str();
    }
  }
}

// Takes the text between the first <title> and the next </title>, matched case-sensitively; with
// either tag missing the URL stands as the title. For "<title>Hi</title>" it gives "Hi".
std::string TitleOf(const std::string& text, const std::string& url) {
  size_t open = text.find("<title>");
  if (open != std::string::npos) {
    // Seven is the length of "<title>", so start is the first character of the title text.
    size_t start = open + 7;
    size_t end = text.find("</title>", start);
    if (end != std::string::npos)
      return text.substr(start, end - start);
  }
  return url;
}

// The URL without its fragment.
std::string WithoutFragment(const std::string& url) {
  size_t hash = url.find('#');
  return hash == std::string::npos ? url : url.substr(0, hash);
}

// Keeps only the characters outside angle brackets, with no entity decoding; a stray '>' in the
// text is dropped as well, since every '>' just ends a tag. "<b>Hi</b> & x" gives "Hi & x".
std::string StripTags(const std::string& html) {
  std::string out;
  bool in_tag = false;
  for (char c : html) {
    if (c == '<')
      in_tag = true;
    else if (c == '>')
      in_tag = false;
    else if (!in_tag)
      out.push_back(c);
  }
  return out;
}

}  // namespace

// Per-view state owned by views_; the main frame's key is MainFrameKey of the view id.
struct FakeBackend::View {
  BackendViewParams params;
  std::string main_key;
  // Frames of the current page: key -> frame (main included).
  std::map<std::string, BackendFrame> frames;
  // Contents by frame key (for GetFrameContent).
  std::map<std::string, std::string> contents;
  // Session history; the current entry's URL and title follow its commit.
  std::vector<BackendHistoryEntry> history;
  // Index of the current history entry, -1 until the first entry; can_back and can_forward
  // everywhere are derived from it against history's size.
  int history_index = -1;
  // Cleared by a crashing page or RaiseCrash and set again by the next successful commit;
  // ExecuteScript and the fragment shortcut in StartNavigation need it set.
  bool renderer_alive = true;
  // ARGB colour the view is painted in, taken from the committed main page; opaque white until
  // then.
  cef_color_t color = 0xFFFFFFFF;
  // Frame loads of the current navigation, by frame key.
  struct Load {
    // Empty for the main frame, which is how BeginLoad, Commit, Fail and MaybeFinish tell
    // main-frame loads apart.
    std::string parent_key;
    std::string name;
    std::string url;
    // Sub-frame loads started under this frame that have not ended; the frame's own end waits for
    // zero.
    int pending_children = 0;
    // Set by Commit; MaybeFinish ends a load only once it has committed.
    bool committed = false;
    int status = 0;
  };
  // Holds only loads in progress: a load is erased when it finishes or fails, so an empty map
  // means the view is idle.
  std::map<std::string, Load> loads;
  // Bumped by every main-frame navigation; answers of older ones are stale.
  uint64_t generation = 0;
};

// Carries the pipeline's outcome of one frame request back to the UI thread.
class FakeBackend::Sink : public RequestSink {
 public:
  // Keeps which view, navigation generation and frame the request belongs to, so the answer can be
  // dropped if any of them went away or was superseded.
  Sink(FakeBackend* backend,
       int view_id,
       uint64_t generation,
       const std::string& frame_key,
       const std::string& url)
      : backend_(backend),
        view_id_(view_id),
        generation_(generation),
        frame_key_(frame_key),
        url_(url) {}

  // Called by BeginLoad once OnBeforeRequest returned the job; a network request the job made
  // before that was stashed and is answered here, outside the lock, so the job's reactions to the
  // answer run unlocked.
  void SetJob(CefRefPtr<RequestJob> job) {
    CefRefPtr<CefRequest> pending;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      job_ = job;
      // Takes the stashed request at most once, leaving network_request_ null.
      pending.swap(network_request_);
    }
    if (pending)
      backend_->AnswerFromTable(view_id_, frame_key_, pending, job);
  }

  // The job's request for the network is answered from the page table instead of any network.
  void OnSendToNetwork(CefRefPtr<CefRequest> request) override {
    CefRefPtr<RequestJob> job;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!job_) {
        // Start() has not returned the job yet: answer once it has.
        network_request_ = request;
        return;
      }
      job = job_;
    }
    backend_->AnswerFromTable(view_id_, frame_key_, request, job);
  }
  // Status, body and redirect gather in these three handlers on the IO thread and are read once
  // OnComplete runs.
  void OnResponseStarted(CefRefPtr<CefResponse> response) override {
    status_ = response->GetStatus();
  }
  void OnResponseData(const void* data, size_t size) override {
    body_.append(static_cast<const char*>(data), size);
  }
  void OnRedirect(const CefString& new_url) override {
    redirect_ = new_url.ToString();
  }
  // Copies the result into locals so the posted task needs nothing of the sink, then drops the
  // job; on the UI thread a redirect restarts the frame's load at the new URL under the same key,
  // an error goes to Fail and anything else to Commit.
  void OnComplete(cef_errorcode_t error) override {
    FakeBackend* backend = backend_;
    const int view_id = view_id_;
    const uint64_t generation = generation_;
    const std::string key = frame_key_;
    const std::string url = url_;
    const std::string redirect = redirect_;
    const int status = status_;
    const std::string body = body_;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      job_ = nullptr;  // The job holds this sink: end the cycle.
    }
    CefPostTask(TID_UI, CefCreateClosureTask([=] {
                  // A task for a back end that is no longer current drops the answer.
                  if (FakeBackend::Current() != backend)
                    return;
                  if (!redirect.empty()) {
                    View* view = backend->FindView(view_id);
                    // A redirect of a superseded navigation, or for a frame whose load already
                    // ended, is dropped like any stale answer.
                    if (!view || view->generation != generation)
                      return;
                    auto load = view->loads.find(key);
                    if (load == view->loads.end())
                      return;
                    load->second.url = redirect;
                    BackendNavigation next;
                    next.url = redirect;
                    // For the main frame BeginLoad clears the loads and bumps the generation, but
                    // as the redirecting load was still there it sends no second loading-started
                    // report; for a sub-frame the existing load is reused, so the parent's pending
                    // count is not raised twice. The history entry keeps the asked URL until
                    // Commit writes the final one.
                    backend->BeginLoad(view, key, load->second.parent_key,
                                       load->second.name, next);
                    return;
                  }
                  // Commit and Fail check the generation and the load themselves.
                  if (error != ERR_NONE)
                    backend->Fail(view_id, generation, key, error, url);
                  else
                    backend->Commit(view_id, generation, key, url, status,
                                    body);
                }));
  }

 private:
  FakeBackend* const backend_;
  const int view_id_;
  const uint64_t generation_;
  const std::string frame_key_;
  const std::string url_;
  std::mutex mutex_;
  CefRefPtr<RequestJob> job_;
  // A request the job sent before SetJob gave the job; SetJob answers it.
  CefRefPtr<CefRequest> network_request_;
  // IO thread only.
  int status_ = 0;
  std::string body_;
  std::string redirect_;
};

FakeBackend::FakeBackend() = default;

// Clears the current pointer only if it still names this back end, so destroying an older back end
// after a newer Start leaves the newer one current.
FakeBackend::~FakeBackend() {
  FakeBackend* self = this;
  g_current.compare_exchange_strong(self, nullptr);
}

FakeBackend* FakeBackend::Current() {
  return g_current.load();
}

// Pages are keyed by URL exactly as navigated; LookUp also tries the URL without its fragment.
void FakeBackend::SetPage(const std::string& url, const FakePage& page) {
  std::lock_guard<std::mutex> lock(mutex_);
  pages_[url] = page;
}

void FakeBackend::ClearPages() {
  std::lock_guard<std::mutex> lock(mutex_);
  pages_.clear();
}

// This accessor and the next two copy under the lock, so the caller gets a snapshot while other
// threads keep appending.
std::vector<FakeBackend::ScriptRun> FakeBackend::scripts() {
  std::lock_guard<std::mutex> lock(mutex_);
  return scripts_;
}

std::vector<FakeBackend::Call> FakeBackend::calls() {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

std::vector<std::string> FakeBackend::navigations() {
  std::lock_guard<std::mutex> lock(mutex_);
  return navigations_;
}

// A view never painted counts zero.
int FakeBackend::paint_count(int view_id) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = paints_.find(view_id);
  return it == paints_.end() ? 0 : it->second;
}

// View 3's main frame is "main-3"; sub-frames get "frame-N" keys from Commit.
std::string FakeBackend::MainFrameKey(int view_id) {
  return "main-" + std::to_string(view_id);
}

// Appends one line to the call log that calls() returns.
void FakeBackend::Record(int view_id, const std::string& what) {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.push_back({view_id, what});
}

// Exact URL first, then the URL without its fragment; about:blank and the empty URL load as a
// default page with status 0, and any other unknown URL gives ERR_NAME_NOT_RESOLVED and returns
// false.
bool FakeBackend::LookUp(const std::string& url, FakePage* page) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = pages_.find(url);
  if (it == pages_.end())
    it = pages_.find(WithoutFragment(url));
  if (it != pages_.end()) {
    *page = it->second;
    return true;
  }
  if (url == "about:blank" || url.empty()) {
    *page = FakePage();
    page->status = 0;
    return true;
  }
  *page = FakePage();
  page->error = ERR_NAME_NOT_RESOLVED;
  return false;
}

FakeBackend::View* FakeBackend::FindView(int view_id) {
  auto it = views_.find(view_id);
  return it == views_.end() ? nullptr : it->second.get();
}

// Posts the report to run on the UI thread in posting order; a view_id of 0 needs only a live
// client.
void FakeBackend::Report(int view_id,
                         std::function<void(BackendClient*)> report) {
  CefPostTask(TID_UI, CefCreateClosureTask([this, view_id, report] {
                // Stop() and CloseView() end every report still queued.
                if (!client_ || (view_id && !FindView(view_id)))
                  return;
                report(client_);
              }));
}

// Always succeeds, and makes this back end the current one that posted tasks check.
bool FakeBackend::Start(BackendClient* client) {
  client_ = client;
  g_current.store(this);
  return true;
}

// Views go at once and Report's check drops every queued report; the page table and the logs stay.
void FakeBackend::Stop() {
  client_ = nullptr;
  views_.clear();
}

// The view is stored before OnViewCreated is posted, and the initial navigation's reports are
// posted after it, so the client hears of the view first.
void FakeBackend::CreateView(const BackendViewParams& params) {
  auto view = std::make_unique<View>();
  view->params = params;
  view->main_key = MainFrameKey(params.view_id);
  View* v = view.get();
  views_[params.view_id] = std::move(view);
  Report(params.view_id,
         [id = params.view_id](BackendClient* c) { c->OnViewCreated(id); });
  if (!params.url.empty()) {
    BackendNavigation navigation;
    navigation.url = params.url;
    StartNavigation(v, navigation, 0);
  }
}

// Loads of a closed view end with it: their answers find no view and are dropped.
void FakeBackend::CloseView(int view_id) {
  Record(view_id, "close");
  views_.erase(view_id);
}

// A history_move of 0 is a new navigation; any other value (GoToOffset's offset, Reload's 2)
// reuses the current history entry. Every call is logged in navigations_, fragment-only ones
// included.
void FakeBackend::StartNavigation(View* view,
                                  const BackendNavigation& navigation,
                                  int history_move) {
  const int id = view->params.view_id;
  const std::string& url = navigation.url;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    navigations_.push_back(std::to_string(id) + " " + url);
  }
  // A fragment change of the current document stays in the document.
  auto main = view->frames.find(view->main_key);
  if (history_move == 0 && !navigation.has_content &&
      main != view->frames.end() && url.find('#') != std::string::npos &&
      WithoutFragment(url) == WithoutFragment(main->second.url) &&
      view->renderer_alive) {
    RaiseInDocumentNavigation(id, url);
    return;
  }
  // History: a new entry drops the forward list.
  if (history_move == 0) {
    // For example, history [A, B, C] at index 0 navigating to D becomes [A, D] at index 1.
    if (view->history_index + 1 < static_cast<int>(view->history.size()))
      view->history.resize(view->history_index + 1);
    BackendHistoryEntry entry;
    entry.url = url;
    entry.original_url = url;
    entry.title = url;
    // The entry starts with its URL as title; Commit replaces it with the page's title.
    entry.transition_type =
        navigation.post_data.empty() ? TT_EXPLICIT : TT_FORM_SUBMIT;
    view->history.push_back(entry);
    view->history_index = static_cast<int>(view->history.size()) - 1;
  }
  BeginLoad(view, view->main_key, "", "", navigation);
}

// Starts or restarts one frame's load under the view's current generation; content given with the
// navigation commits at once with status 0, anything else becomes a request the client must turn
// into a job.
void FakeBackend::BeginLoad(View* view,
                            const std::string& frame_key,
                            const std::string& parent_key,
                            const std::string& name,
                            const BackendNavigation& navigation) {
  const int id = view->params.view_id;
  const bool is_main = parent_key.empty();
  if (is_main) {
    // A new main-frame navigation ends whatever was loading.
    bool was_loading = !view->loads.empty();
    // A main-frame load drops every other load in progress and bumps the generation, which makes
    // their pending answers stale; loading-started is reported only if the view was idle, so a
    // navigation that interrupts another reports nothing new.
    view->loads.clear();
    view->generation++;
    if (!was_loading) {
      const bool can_back = view->history_index > 0;
      const bool can_forward =
          view->history_index + 1 < static_cast<int>(view->history.size());
      Report(id, [=](BackendClient* c) {
        c->OnLoadingStateChanged(id, true, can_back, can_forward);
      });
    }
  }
  auto existing = view->loads.find(frame_key);
  if (existing == view->loads.end()) {
    View::Load load;
    load.parent_key = parent_key;
    load.name = name;
    // A new sub-frame load counts against its parent only while the parent is still loading; one
    // started after the page ended has no parent load and ends through ReportLoadingDone.
    if (!is_main) {
      auto parent = view->loads.find(parent_key);
      if (parent != view->loads.end())
        parent->second.pending_children++;
    }
    existing = view->loads.emplace(frame_key, load).first;
  }
  // A restarted load (a redirect) keeps its record and pending count and only takes the new URL.
  existing->second.url = navigation.url;
  const uint64_t generation = view->generation;

  if (navigation.has_content) {
    Commit(id, generation, frame_key, navigation.url, 0, navigation.content);
    return;
  }
  BackendRequest request;
  request.frame_key = frame_key;
  request.parent_frame_key = parent_key;
  request.frame_name = name;
  request.is_navigation = true;
  request.resource_type = is_main ? RT_MAIN_FRAME : RT_SUB_FRAME;
  request.transition_type = is_main ? TT_EXPLICIT : TT_AUTO_SUBFRAME;
  request.url = navigation.url;
  request.method = navigation.method;
  request.referrer = navigation.referrer;
  request.headers = navigation.headers;
  request.post_data = navigation.post_data;
  auto sink =
      std::make_shared<Sink>(this, id, generation, frame_key, navigation.url);
  // Without a client or without a job the load fails as ERR_ABORTED at once, still reported
  // through Fail.
  CefRefPtr<RequestJob> job =
      client_ ? client_->OnBeforeRequest(id, request, sink) : nullptr;
  if (!job) {
    Fail(id, generation, frame_key, ERR_ABORTED, navigation.url);
    return;
  }
  // Given only after OnBeforeRequest returned, so a network request the job made meanwhile is
  // answered now.
  sink->SetJob(job);
}

// Answers one network request from the page table: the method, URL and each header as name=value
// are logged, a table error or unknown page completes the job with that error, a page with a
// certificate error first asks the client on the UI thread, and any other page goes on to the
// login check.
void FakeBackend::AnswerFromTable(int view_id,
                                  const std::string& frame_key,
                                  CefRefPtr<CefRequest> request,
                                  CefRefPtr<RequestJob> job) {
  const std::string url = request->GetURL().ToString();
  FakePage page;
  // The return value is not needed: an unknown URL leaves ERR_NAME_NOT_RESOLVED in page.error.
  LookUp(url, &page);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    CefRequest::HeaderMap headers;
    request->GetHeaderMap(headers);
    std::string line = "request " + request->GetMethod().ToString() + " " + url;
    for (const auto& h : headers)
      line += " " + h.first.ToString() + "=" + h.second.ToString();
    calls_.push_back({view_id, line});
  }
  if (page.error != ERR_NONE) {
    job->OnNetworkComplete(page.error);
    return;
  }
  if (page.cert_error == ERR_NONE) {
    AskAuthThenServe(view_id, frame_key, url, page, job);
    return;
  }
  // The certificate question is the program's, on the UI thread.
  std::string scheme, host;
  // The generated certificate names the request's host as subject, with the authority status
  // marked invalid.
  SplitSchemeAndHost(url, &scheme, &host);
  CertificateData cert;
  cert.subject.common_name = host;
  cert.issuer.common_name = "Quillon Fake Authority";
  CefRefPtr<CefSSLInfo> ssl_info =
      CreateSSLInfo(CERT_STATUS_AUTHORITY_INVALID, CreateX509Certificate(cert));
  CefPostTask(TID_UI, CefCreateClosureTask([=] {
                // A back end replaced or stopped by the time the task runs aborts the request
                // rather than leaving the job waiting.
                if (Current() != this || !client_) {
                  job->OnNetworkComplete(ERR_ABORTED);
                  return;
                }
                client_->OnCertificateError(
                    view_id, frame_key, page.cert_error, url, ssl_info,
                    [=](bool allow) {
                      Record(view_id, std::string("certificate allow=") +
                                          (allow ? "1" : "0"));
                      // Allowed, the page still goes through the login check; refused, the job
                      // fails with the table's certificate error.
                      if (allow)
                        AskAuthThenServe(view_id, frame_key, url, page, job);
                      else
                        job->OnNetworkComplete(page.cert_error);
                    });
              }));
}

// Serves the page at once unless it has a login realm; then asks the client on the UI thread with
// host, port and realm, and serves the page only if the answer matches the table's user and
// password exactly, a 401 page otherwise.
void FakeBackend::AskAuthThenServe(int view_id,
                                   const std::string& frame_key,
                                   const std::string& url,
                                   const FakePage& page,
                                   CefRefPtr<RequestJob> job) {
  if (page.auth_realm.empty()) {
    Serve(page, job);
    return;
  }
  std::string scheme, host;
  SplitSchemeAndHost(url, &scheme, &host);
  int port = scheme == "https" ? 443 : 80;
  size_t start = url.find("://");
  if (start != std::string::npos) {
    std::string authority = url.substr(
        start + 3, url.find_first_of("/?#", start + 3) - (start + 3));
    size_t colon = authority.rfind(':');
    if (colon != std::string::npos && authority.back() != ']')
      port = atoi(authority.c_str() + colon + 1);
  }
  CefPostTask(
      TID_UI, CefCreateClosureTask([=] {
        if (Current() != this || !client_) {
          job->OnNetworkComplete(ERR_ABORTED);
          return;
        }
        client_->OnAuthRequired(
            view_id, frame_key, false, host, port, page.auth_realm, "basic",
            [=](bool ok, const CefString& user, const CefString& password) {
              const bool match = ok && user.ToString() == page.auth_user &&
                                 password.ToString() == page.auth_password;
              // The user name only: credentials stay out of logs.
              Record(view_id, "auth ok=" + std::to_string(ok) +
                                  " user=" + user.ToString() +
                                  " match=" + std::to_string(match));
              if (match) {
                Serve(page, job);
                return;
              }
              // A failed or cancelled login gets a 401 document; Commit then sees a status the
              // table did not list and drops the page's sub-frames.
              FakePage denied;
              denied.status = 401;
              denied.text = "<title>401 Unauthorized</title>";
              Serve(denied, job);
            });
      }));
}

// Every response is text/html; the status text is "OK" only for 200, the body is sent only when
// non-empty, and the job is completed with ERR_NONE.
void FakeBackend::Serve(const FakePage& page, CefRefPtr<RequestJob> job) {
  CefRefPtr<CefResponse> response = CefResponse::Create();
  response->SetStatus(page.status);
  response->SetStatusText(page.status == 200 ? "OK" : "");
  response->SetMimeType("text/html");
  CefResponse::HeaderMap headers;
  for (const auto& h : page.headers)
    headers.emplace(h.first, h.second);
  response->SetHeaderMap(headers);
  job->OnNetworkResponse(response);
  if (!page.text.empty())
    job->OnNetworkData(page.text.data(), page.text.size());
  job->OnNetworkComplete(ERR_NONE);
}

// Turns a successful answer into a committed frame: the table's entry for the final URL supplies
// colour, sub-frames and crash, the body supplies the text, and after the navigated and title
// reports each listed sub-frame starts its own load under this frame. Closed views, stale
// generations and ended loads are ignored.
void FakeBackend::Commit(int view_id,
                         uint64_t generation,
                         const std::string& frame_key,
                         const std::string& url,
                         int status,
                         const std::string& body) {
  View* view = FindView(view_id);
  if (!view || view->generation != generation)
    return;
  auto load = view->loads.find(frame_key);
  if (load == view->loads.end())
    return;
  const int id = view_id;
  const bool is_main = load->second.parent_key.empty();
  // What the table says about the page beyond its text: colour,
  // sub-frames, crash. A page served by a resource handler has none.
  FakePage page;
  // A URL the table lacks, such as one served by a resource handler, commits with default page
  // settings.
  if (!LookUp(url, &page))
    page = FakePage();
  // An error answer the table did not describe (a refused login) is a
  // document of its own, without the page's sub-frames.
  if (status >= 400 && status != page.status)
    page.subframes.clear();
  // The committed text is the answer's body, so a refused login shows the 401 page even where the
  // table lists the URL as 200 with sub-frames.
  page.text = body;

  const bool can_back = view->history_index > 0;
  const bool can_forward =
      view->history_index + 1 < static_cast<int>(view->history.size());
  // A crashing page ends all of the view's loading: no frame is committed, and the loading-done
  // report follows the renderer-gone one.
  if (page.crash) {
    view->renderer_alive = false;
    view->loads.clear();
    Report(id, [=](BackendClient* c) {
      c->OnRendererGone(id, TS_PROCESS_CRASHED);
      c->OnLoadingStateChanged(id, false, can_back, can_forward);
    });
    return;
  }
  view->renderer_alive = true;

  BackendFrame frame;
  frame.key = frame_key;
  frame.parent_key = load->second.parent_key;
  frame.name = load->second.name;
  frame.url = url;
  if (is_main) {
    // The new document replaces every sub-frame of the old one.
    std::vector<std::string> gone;
    // Keys are collected first because erasing while iterating frames would invalidate the loop.
    for (auto& f : view->frames) {
      if (f.first != view->main_key)
        gone.push_back(f.first);
    }
    for (const std::string& key : gone) {
      view->frames.erase(key);
      view->contents.erase(key);
      Report(id, [=](BackendClient* c) { c->OnFrameDetached(id, key); });
    }
    // Only the main frame's page sets the paint colour.
    view->color = page.color;
  }
  view->frames[frame_key] = frame;
  view->contents[frame_key] = page.text;
  // Committed is set before the sub-frames start, so a child whose load fails at once can end this
  // frame through Fail and MaybeFinish.
  load->second.committed = true;
  load->second.status = status;

  Report(id, [=](BackendClient* c) { c->OnFrameNavigated(id, frame, false); });
  if (is_main) {
    // The title is read from the committed text, "<title>Hi</title>" giving "Hi", and the current
    // history entry takes both it and the final URL.
    const std::string title = TitleOf(page.text, url);
    if (view->history_index >= 0 &&
        view->history_index < static_cast<int>(view->history.size())) {
      // A redirect ends on another URL than the one asked for.
      view->history[view->history_index].url = url;
      view->history[view->history_index].title = title;
    }
    Report(id, [=](BackendClient* c) { c->OnTitleChanged(id, title); });
  }
  for (const auto& sub : page.subframes) {
    std::string key;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Sub-frame keys come from one counter shared by all views, taken under the lock, so each
      // sub-frame gets a new key.
      key = "frame-" + std::to_string(next_frame_++);
    }
    BackendNavigation navigation;
    navigation.url = sub.second;
    BeginLoad(view, key, frame_key, sub.first, navigation);
  }
  // Ends the load here if no sub-frame is pending, as for a page without sub-frames; otherwise the
  // last child's end does it.
  MaybeFinish(view, frame_key);
}

// Reports a load error for one frame; a main-frame failure ends every load of the view and reports
// loading done, and a sub-frame failure counts as one of its parent's children ending.
void FakeBackend::Fail(int view_id,
                       uint64_t generation,
                       const std::string& frame_key,
                       cef_errorcode_t error,
                       const std::string& url) {
  View* view = FindView(view_id);
  if (!view || view->generation != generation)
    return;
  auto load = view->loads.find(frame_key);
  if (load == view->loads.end())
    return;
  const int id = view_id;
  BackendFrame frame;
  frame.key = frame_key;
  frame.parent_key = load->second.parent_key;
  frame.name = load->second.name;
  frame.url = url;
  const std::string parent_key = load->second.parent_key;
  // Erased first, so if no parent load remains an empty map means nothing else is loading.
  view->loads.erase(load);
  Report(id, [=](BackendClient* c) {
    c->OnFrameLoadError(id, frame, error, ErrorText(error), url);
  });
  if (parent_key.empty()) {
    const bool can_back = view->history_index > 0;
    const bool can_forward =
        view->history_index + 1 < static_cast<int>(view->history.size());
    view->loads.clear();
    Report(id, [=](BackendClient* c) {
      c->OnLoadingStateChanged(id, false, can_back, can_forward);
    });
    return;
  }
  auto parent = view->loads.find(parent_key);
  if (parent != view->loads.end()) {
    parent->second.pending_children--;
    MaybeFinish(view, parent_key);
  } else if (view->loads.empty()) {
    // A sub-frame that loaded on its own after the page ended has no parent load; loading is done
    // once nothing else loads.
    ReportLoadingDone(view);
  }
}

// Used where a sub-frame load ends with no parent load left and no other load running.
void FakeBackend::ReportLoadingDone(View* view) {
  const int id = view->params.view_id;
  const bool can_back = view->history_index > 0;
  const bool can_forward =
      view->history_index + 1 < static_cast<int>(view->history.size());
  Report(id, [=](BackendClient* c) {
    c->OnLoadingStateChanged(id, false, can_back, can_forward);
  });
}

// Ends a committed load with no pending children and walks up, each parent losing one pending
// child and being tried in turn. With a main page holding one sub-frame, the main commit leaves
// its count at 1; the sub-frame's commit ends it, dropping the main's count to 0, which ends the
// main, reports loading done and paints.
void FakeBackend::MaybeFinish(View* view, const std::string& frame_key) {
  auto load = view->loads.find(frame_key);
  if (load == view->loads.end() || !load->second.committed ||
      load->second.pending_children > 0) {
    return;
  }
  const int id = view->params.view_id;
  const int status = load->second.status;
  const std::string parent_key = load->second.parent_key;
  view->loads.erase(load);
  Report(id,
         [=](BackendClient* c) { c->OnFrameLoadEnd(id, frame_key, status); });
  if (parent_key.empty()) {
    const bool can_back = view->history_index > 0;
    const bool can_forward =
        view->history_index + 1 < static_cast<int>(view->history.size());
    Report(id, [=](BackendClient* c) {
      c->OnLoadingStateChanged(id, false, can_back, can_forward);
    });
    PaintView(view);
    return;
  }
  auto parent = view->loads.find(parent_key);
  if (parent != view->loads.end()) {
    parent->second.pending_children--;
    MaybeFinish(view, parent_key);
  } else if (view->loads.empty()) {
    ReportLoadingDone(view);
  }
}

// Paints the whole view in its colour on the UI thread; a hidden view is skipped both when posting
// and when the task runs, since it may be hidden in between.
void FakeBackend::PaintView(View* view) {
  const int id = view->params.view_id;
  if (view->params.hidden)
    return;
  Report(id, [this, id](BackendClient* c) {
    View* v = FindView(id);
    if (!v || v->params.hidden)
      return;
    // The buffer size is the logical size times the scale, rounded: 640x480 at 1.5 gives 960x720;
    // a scale of zero or less counts as 1.
    const float scale = v->params.scale > 0 ? v->params.scale : 1.0f;
    const int w = static_cast<int>(v->params.width * scale + 0.5f);
    const int h = static_cast<int>(v->params.height * scale + 0.5f);
    if (w <= 0 || h <= 0)
      return;
    const cef_color_t argb = v->color;
    // BGRA, premultiplied.
    const unsigned a = CefColorGetA(argb);
    // For example 0x80FF0000 (alpha 128, red 255) gives B 0, G 0, R 128, A 128.
    uint8_t px[4] = {static_cast<uint8_t>(CefColorGetB(argb) * a / 255),
                     static_cast<uint8_t>(CefColorGetG(argb) * a / 255),
                     static_cast<uint8_t>(CefColorGetR(argb) * a / 255),
                     static_cast<uint8_t>(a)};
    std::vector<uint8_t> buffer(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < buffer.size(); i += 4)
      std::copy(px, px + 4, buffer.begin() + i);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // paint_count reads this map under the same lock.
      paints_[id]++;
    }
    c->OnPaint(id, PET_VIEW, {CefRect(0, 0, w, h)}, buffer.data(), w, h);
  });
}

// The main frame or an empty key navigates the view with history; a known sub-frame loads on its
// own without a history entry; an unknown frame key is ignored.
void FakeBackend::Navigate(int view_id,
                           const std::string& frame_key,
                           const BackendNavigation& navigation) {
  View* view = FindView(view_id);
  if (!view)
    return;
  if (frame_key.empty() || frame_key == view->main_key) {
    StartNavigation(view, navigation, 0);
    return;
  }
  auto it = view->frames.find(frame_key);
  if (it == view->frames.end())
    return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    navigations_.push_back(std::to_string(view_id) + " " + navigation.url);
  }
  // A sub-frame navigation of its own: the view loads again until it ends.
  if (view->loads.empty()) {
    const int id = view_id;
    const bool can_back = view->history_index > 0;
    const bool can_forward =
        view->history_index + 1 < static_cast<int>(view->history.size());
    Report(id, [=](BackendClient* c) {
      c->OnLoadingStateChanged(id, true, can_back, can_forward);
    });
  }
  // The frame keeps its key, parent and name; a load started after the page ended has no parent
  // load and ends through ReportLoadingDone.
  BeginLoad(view, frame_key, it->second.parent_key, it->second.name,
            navigation);
}

// Reloads the current entry's URL; the nonzero history move keeps history as it is and skips the
// fragment shortcut, so a URL with a fragment loads again too. ignore_cache only changes the
// logged line.
void FakeBackend::Reload(int view_id, bool ignore_cache) {
  View* view = FindView(view_id);
  if (!view || view->history_index < 0)
    return;
  Record(view_id, ignore_cache ? "reload-ignore-cache" : "reload");
  BackendNavigation navigation;
  navigation.url = view->history[view->history_index].url;
  StartNavigation(view, navigation, 2);
}

// Only logged: loads in progress go on.
void FakeBackend::StopLoading(int view_id) {
  Record(view_id, "stop");
}

// An out-of-range target is ignored; a valid move marks the entry's transition as back/forward and
// loads its URL without adding an entry.
void FakeBackend::GoToOffset(int view_id, int offset) {
  View* view = FindView(view_id);
  if (!view)
    return;
  int target = view->history_index + offset;
  if (target < 0 || target >= static_cast<int>(view->history.size()))
    return;
  view->history_index = target;
  BackendHistoryEntry& entry = view->history[target];
  entry.transition_type = static_cast<cef_transition_type_t>(
      entry.transition_type | TT_FORWARD_BACK_FLAG);
  BackendNavigation navigation;
  navigation.url = entry.url;
  StartNavigation(view, navigation, offset);
}

// A view that does not exist answers with known left false.
void FakeBackend::GetHistory(int view_id,
                             std::function<void(const BackendHistory&)> done) {
  BackendHistory history;
  if (View* view = FindView(view_id)) {
    history.known = true;
    history.entries = view->history;
    history.current_index = view->history_index;
  }
  // Answered by task, as a back end with a process behind it would.
  CefPostTask(TID_UI, CefCreateClosureTask([done, history] { done(history); }));
}

// Only logged, together with the frame's current URL, and only for a live renderer and a committed
// frame; the code is never run.
void FakeBackend::ExecuteScript(int view_id,
                                const std::string& frame_key,
                                const std::string& code,
                                const std::string& script_url,
                                int start_line) {
  View* view = FindView(view_id);
  if (!view || !view->renderer_alive)
    return;
  auto it = view->frames.find(frame_key);
  if (it == view->frames.end())
    return;
  std::lock_guard<std::mutex> lock(mutex_);
  scripts_.push_back(
      {view_id, frame_key, it->second.url, code, script_url, start_line});
}

void FakeBackend::EditCommand(int view_id,
                              const std::string& frame_key,
                              BackendEditCommand command) {
  Record(view_id,
         "edit " + frame_key + " " + std::to_string(static_cast<int>(command)));
}

// Answers with the stored document text, tag-stripped when text is asked for, or empty for an
// unknown view or frame.
void FakeBackend::GetFrameContent(
    int view_id,
    const std::string& frame_key,
    bool text,
    std::function<void(const std::string&)> done) {
  std::string content;
  if (View* view = FindView(view_id)) {
    auto it = view->contents.find(frame_key);
    if (it != view->contents.end())
      content = text ? StripTags(it->second) : it->second;
  }
  CefPostTask(TID_UI, CefCreateClosureTask([done, content] { done(content); }));
}

// Logs every call but repaints only when the size or scale changed and some frame has committed.
void FakeBackend::Resize(int view_id, int width, int height, float scale) {
  View* view = FindView(view_id);
  if (!view)
    return;
  std::ostringstream s;
  s << "resize " << width << "x" << height << "@" << scale;
  Record(view_id, s.str());
  bool changed = view->params.width != width || view->params.height != height ||
                 view->params.scale != scale;
  view->params.width = width;
  view->params.height = height;
  view->params.scale = scale;
  if (changed && !view->frames.empty())
    PaintView(view);
}

// Repaints only on the change from hidden to shown, and only after a commit.
void FakeBackend::SetHidden(int view_id, bool hidden) {
  View* view = FindView(view_id);
  if (!view)
    return;
  Record(view_id, std::string("hidden ") + (hidden ? "1" : "0"));
  bool was_hidden = view->params.hidden;
  view->params.hidden = hidden;
  if (was_hidden && !hidden && !view->frames.empty())
    PaintView(view);
}

// Only PET_VIEW repaints; other element types are just logged.
void FakeBackend::Invalidate(int view_id, cef_paint_element_type_t type) {
  View* view = FindView(view_id);
  if (!view)
    return;
  Record(view_id, "invalidate " + std::to_string(type));
  if (type == PET_VIEW)
    PaintView(view);
}

void FakeBackend::SetFrameRate(int view_id, int frame_rate) {
  Record(view_id, "frame-rate " + std::to_string(frame_rate));
}

void FakeBackend::SetZoomLevel(int view_id, double level) {
  std::ostringstream s;
  s << "zoom " << level;
  Record(view_id, s.str());
}

// This and the input, IME and drag calls below only log one line each, in a fixed text form, for
// the caller to compare.
void FakeBackend::SendMouseClick(int view_id,
                                 const CefMouseEvent& event,
                                 cef_mouse_button_type_t button,
                                 bool mouse_up,
                                 int click_count) {
  std::ostringstream s;
  s << "click " << event.x << "," << event.y << " button=" << button
    << " up=" << mouse_up << " count=" << click_count;
  Record(view_id, s.str());
}

void FakeBackend::SendMouseMove(int view_id,
                                const CefMouseEvent& event,
                                bool mouse_leave) {
  std::ostringstream s;
  s << "move " << event.x << "," << event.y << " leave=" << mouse_leave;
  Record(view_id, s.str());
}

void FakeBackend::SendMouseWheel(int view_id,
                                 const CefMouseEvent& event,
                                 int delta_x,
                                 int delta_y) {
  std::ostringstream s;
  s << "wheel " << event.x << "," << event.y << " dx=" << delta_x
    << " dy=" << delta_y;
  Record(view_id, s.str());
}

void FakeBackend::SendKey(int view_id, const CefKeyEvent& event) {
  std::ostringstream s;
  s << "key type=" << event.type << " code=" << event.windows_key_code
    << " char=" << static_cast<int>(event.character);
  Record(view_id, s.str());
}

void FakeBackend::SendFocus(int view_id, bool focus) {
  Record(view_id, std::string("focus ") + (focus ? "1" : "0"));
}

void FakeBackend::SendCaptureLost(int view_id) {
  Record(view_id, "capture-lost");
}

void FakeBackend::ImeSetComposition(
    int view_id,
    const CefString& text,
    const std::vector<CefCompositionUnderline>& underlines,
    const CefRange& replacement_range,
    const CefRange& selection_range) {
  Record(view_id, "ime-composition " + text.ToString());
}

void FakeBackend::ImeCommitText(int view_id,
                                const CefString& text,
                                const CefRange& replacement_range,
                                int relative_cursor_pos) {
  Record(view_id, "ime-commit " + text.ToString());
}

void FakeBackend::ImeFinishComposingText(int view_id, bool keep_selection) {
  Record(view_id, "ime-finish");
}

void FakeBackend::ImeCancelComposition(int view_id) {
  Record(view_id, "ime-cancel");
}

void FakeBackend::DragTargetEnter(int view_id,
                                  CefRefPtr<CefDragData> data,
                                  const CefMouseEvent& event,
                                  cef_drag_operations_mask_t allowed) {
  Record(view_id, "drag-enter " + std::to_string(event.x) + "," +
                      std::to_string(event.y));
}

void FakeBackend::DragTargetOver(int view_id,
                                 const CefMouseEvent& event,
                                 cef_drag_operations_mask_t allowed) {
  Record(view_id, "drag-over " + std::to_string(event.x) + "," +
                      std::to_string(event.y));
}

void FakeBackend::DragTargetLeave(int view_id) {
  Record(view_id, "drag-leave");
}

void FakeBackend::DragTargetDrop(int view_id, const CefMouseEvent& event) {
  Record(view_id, "drag-drop " + std::to_string(event.x) + "," +
                      std::to_string(event.y));
}

void FakeBackend::DragSourceEndedAt(int view_id,
                                    int x,
                                    int y,
                                    cef_drag_operations_mask_t op) {
  Record(view_id,
         "drag-source-ended " + std::to_string(x) + "," + std::to_string(y));
}

void FakeBackend::DragSourceSystemDragEnded(int view_id) {
  Record(view_id, "drag-source-system-ended");
}

// Counts non-overlapping matches in the main document's tag-stripped text, so "aaaa" holds "aa"
// twice; a case-insensitive search lowers both sides, and an empty needle finds nothing. The
// result is reported as final at once, with match 1 active when any match exists.
void FakeBackend::Find(int view_id,
                       int identifier,
                       const CefString& text,
                       bool forward,
                       bool match_case,
                       bool find_next) {
  std::ostringstream s;
  s << "find " << identifier << " " << text.ToString() << " fwd=" << forward
    << " case=" << match_case << " next=" << find_next;
  Record(view_id, s.str());
  View* view = FindView(view_id);
  if (!view)
    return;
  // Count the occurrences in the main document's text.
  std::string haystack = StripTags(view->contents[view->main_key]);
  std::string needle = text.ToString();
  if (!match_case) {
    auto lower = [](std::string v) {
      std::transform(v.begin(), v.end(), v.begin(), ::tolower);
      return v;
    };
    haystack = lower(haystack);
    needle = lower(needle);
  }
  int count = 0;
  if (!needle.empty()) {
    for (size_t pos = haystack.find(needle); pos != std::string::npos;
         pos = haystack.find(needle, pos + needle.size()))
      ++count;
  }
  Report(view_id, [=](BackendClient* c) {
    c->OnFindResult(view_id, identifier, count, CefRect(), count ? 1 : 0, true);
  });
}

void FakeBackend::StopFinding(int view_id, bool clear_selection) {
  Record(view_id, std::string("stop-finding ") + (clear_selection ? "1" : "0"));
}

// An allowed popup becomes a new view built from params, so its id is params.view_id.
void FakeBackend::ResolvePopup(int view_id,
                               int popup_id,
                               bool allow,
                               const BackendViewParams& params) {
  Record(view_id, "popup " + std::to_string(popup_id) +
                      " allow=" + (allow ? "1" : "0") +
                      (allow ? " ->" + std::to_string(params.view_id) : ""));
  if (allow)
    CreateView(params);
}

// Only logged; the page gets no answer.
void FakeBackend::AnswerDialog(int view_id,
                               int dialog_id,
                               bool success,
                               const std::string& user_input) {
  Record(view_id, "dialog " + std::to_string(dialog_id) + " success=" +
                      (success ? "1" : "0") + " input=" + user_input);
}

// Only logged; RaisePageMessage carries messages the other way.
void FakeBackend::SendPageMessage(int view_id, const std::string& json) {
  Record(view_id, "page-message " + json);
}

// Page-side events.

void FakeBackend::RaisePopup(int view_id,
                             const std::string& url,
                             const std::string& target_name,
                             bool user_gesture) {
  // Popup and dialog ids come from counters under the lock, so each raised request gets its own id
  // for ResolvePopup or AnswerDialog to name.
  int popup_id;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    popup_id = next_popup_++;
  }
  Report(view_id, [=](BackendClient* c) {
    CefPopupFeatures features;
    c->OnPopupRequested(view_id, popup_id, MainFrameKey(view_id), url,
                        target_name, WOD_NEW_FOREGROUND_TAB, user_gesture,
                        features);
  });
}

void FakeBackend::RaiseDialog(int view_id,
                              cef_jsdialog_type_t type,
                              const std::string& message,
                              const std::string& default_prompt) {
  int dialog_id;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    dialog_id = next_dialog_++;
  }
  Report(view_id, [=](BackendClient* c) {
    View* v = FindView(view_id);
    // The dialog's origin is the main frame's URL when the report runs, not when it was raised.
    std::string origin = v ? v->frames[v->main_key].url : std::string();
    c->OnJavaScriptDialog(view_id, dialog_id, origin, type, message,
                          default_prompt);
  });
}

void FakeBackend::RaiseFocusedNode(int view_id, bool editable) {
  Report(view_id, [=](BackendClient* c) {
    c->OnFocusedNodeChanged(view_id, MainFrameKey(view_id), editable);
  });
}

void FakeBackend::RaiseContextMenu(int view_id,
                                   const BackendContextMenu& menu) {
  Report(view_id,
         [=](BackendClient* c) { c->OnContextMenuRequested(view_id, menu); });
}

// The renderer is marked dead inside the task, in order with the other reports; ExecuteScript is
// then ignored until a page commits again.
void FakeBackend::RaiseCrash(int view_id) {
  Report(view_id, [this, view_id](BackendClient* c) {
    if (View* v = FindView(view_id))
      v->renderer_alive = false;
    c->OnRendererGone(view_id, TS_PROCESS_CRASHED);
  });
}

void FakeBackend::RaiseInDocumentNavigation(int view_id,
                                            const std::string& url) {
  // Updates the main frame's URL inside the task and reports it as in-document; history keeps its
  // entry.
  Report(view_id, [this, view_id, url](BackendClient* c) {
    View* v = FindView(view_id);
    if (!v)
      return;
    BackendFrame& main = v->frames[v->main_key];
    main.key = v->main_key;
    main.url = url;
    c->OnFrameNavigated(view_id, main, true);
  });
}

// The current history entry takes the new title as well.
void FakeBackend::RaiseTitle(int view_id, const std::string& title) {
  Report(view_id, [this, view_id, title](BackendClient* c) {
    View* v = FindView(view_id);
    if (v && v->history_index >= 0 &&
        v->history_index < static_cast<int>(v->history.size())) {
      v->history[v->history_index].title = title;
    }
    c->OnTitleChanged(view_id, title);
  });
}

void FakeBackend::RaiseFaviconUrls(int view_id,
                                   const std::vector<std::string>& urls) {
  Report(view_id,
         [=](BackendClient* c) { c->OnFaviconURLChanged(view_id, urls); });
}

void FakeBackend::RaiseCursor(int view_id, cef_cursor_type_t type) {
  Report(view_id, [=](BackendClient* c) { c->OnCursorChanged(view_id, type); });
}

void FakeBackend::RaisePageMessage(int view_id, const std::string& json) {
  Report(view_id, [=](BackendClient* c) { c->OnPageMessage(view_id, json); });
}

}  // namespace cef_internal
