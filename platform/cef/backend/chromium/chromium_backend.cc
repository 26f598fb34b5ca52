#include "backend/chromium/chromium_backend.h"

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

#include "backend/chromium/chromium_editing.h"
#include "backend/chromium/chromium_fetch.h"
#include "backend/chromium/chromium_tracing.h"
#include "backend/chromium/dom_key_map.h"
#include "backend/chromium/frame_diff.h"
#include "backend/chromium/net_errors.h"
#include "base/cef_logging.h"
#include "cef_command_line.h"
#include "cef_request_context.h"
#include "cef_task.h"
#include "win32/text.h"

namespace cef_internal {

using json = nlohmann::json;

namespace {

// The longest wait before another start of a Chromium that keeps ending.
constexpr int kMaxRestartDelayS = 60;

// The error page Chromium commits after a failed navigation; the engine
// reports the error itself, never this page.
bool IsErrorPage(const std::string& url) {
  return url.rfind("chrome-error:", 0) == 0;
}

// Readers of DevTools messages. The build has no exceptions, so json's
// throwing accessors (and const operator[] on a missing key) would end the
// process on a message of an unexpected shape; these give a fallback.
const json& Member(const json& object, const char* key) {
  static const json* const kNull = new json();
  if (!object.is_object())
    return *kNull;
  auto it = object.find(key);
  return it == object.end() ? *kNull : *it;
}

const json& Item(const json& array, size_t index) {
  static const json* const kNull = new json();
  return array.is_array() && index < array.size() ? array[index] : *kNull;
}

std::string StringOf(const json& object, const char* key) {
  const json& value = Member(object, key);
  return value.is_string() ? value.get<std::string>() : std::string();
}

int IntOf(const json& object, const char* key, int fallback) {
  const json& value = Member(object, key);
  return value.is_number() ? static_cast<int>(value.get<double>()) : fallback;
}

bool BoolOf(const json& object, const char* key) {
  const json& value = Member(object, key);
  return value.is_boolean() && value.get<bool>();
}

// Switches of the engine's command line that Chromium understands itself
// and that change what pages get (network route, language, media policy).
const char* const kPassedSwitches[] = {
    "proxy-server", "proxy-bypass-list", "proxy-pac-url", "no-proxy-server",
    "lang",         "autoplay-policy",
    // The scale Chromium renders at; frames of views with a larger device
    // scale factor are scaled up (see ScaleToDeviceSize).
    "force-device-scale-factor",
};

// The binding through which the observer of every main document says that
// its title or icons may have changed. The page can call it too, which only
// makes the engine read them once more.
const char kTitleBinding[] = "__quillonTitleMayHaveChanged";

// A function giving the absolute URLs of the document's icon links ("icon"
// among the rel tokens, as in "shortcut icon"), in document order.
const char kIconLinks[] = R"((function() {
  var out = [];
  var links = document.getElementsByTagName('link');
  for (var i = 0; i < links.length; ++i) {
    var href = links[i].getAttribute('href');
    if (!href || !href.trim())
      continue;
    var rel = (links[i].getAttribute('rel') || '').toLowerCase()
        .split(/[\t\n\f\r ]+/);
    for (var j = 0; j < rel.length; ++j) {
      if (rel[j] === 'icon') {
        out.push(links[i].href);
        break;
      }
    }
  }
  return out;
}))";

// Runs in every new document before its own scripts. Chromium reports no
// title change after the load (Target.targetInfoChanged is not re-sent) and
// no icons at all, so the main document watches its title and icon links
// itself.
std::string PageObserverSource() {
  return std::string(R"(
(function() {
  if (window !== window.top)
    return;
  var report = window.__quillonTitleMayHaveChanged;
  if (typeof report !== 'function')
    return;
  try { delete window.__quillonTitleMayHaveChanged; } catch (e) {}
  var iconLinks = )") +
         kIconLinks + R"(;
  var last;
  new MutationObserver(function() {
    var state = document.title + '\n' + iconLinks().join('\n');
    if (state === last)
      return;
    last = state;
    report('');
  }).observe(document, {subtree: true, childList: true, characterData: true,
                        attributes: true, attributeFilter: ['href', 'rel']});
})();
)";
}

// The lower-case scheme of |url| ("" when it has none).
std::string SchemeOf(const std::string& url) {
  std::string scheme;
  for (char c : url) {
    if (c == ':')
      return scheme;
    if (!isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' &&
        c != '.') {
      return std::string();
    }
    scheme.push_back(static_cast<char>(tolower(static_cast<unsigned char>(c))));
  }
  return std::string();
}

// How long a view's renderer may leave a sign of life unanswered while a
// navigation of its page waits to commit before it is taken as hung.
constexpr int64_t kRendererAnswerMs = 3000;

// CPU time of the calling thread.
int64_t ThreadCpuMicroseconds() {
  timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// Nearest-neighbour scaling of |in| to width x height.
void ScaleFrame(const BgraFrame& in, int width, int height, BgraFrame* out) {
  out->width = width;
  out->height = height;
  out->pixels.resize(static_cast<size_t>(width) * height * 4);
  std::vector<int> source_x(width);
  for (int x = 0; x < width; ++x)
    source_x[x] = std::min(in.width - 1, static_cast<int>(
                                             static_cast<int64_t>(x) *
                                             in.width / width));
  const uint32_t* source =
      reinterpret_cast<const uint32_t*>(in.pixels.data());
  uint32_t* target = reinterpret_cast<uint32_t*>(out->pixels.data());
  for (int y = 0; y < height; ++y) {
    const int sy = std::min(
        in.height - 1,
        static_cast<int>(static_cast<int64_t>(y) * in.height / height));
    const uint32_t* row = source + static_cast<size_t>(sy) * in.width;
    uint32_t* out_row = target + static_cast<size_t>(y) * width;
    for (int x = 0; x < width; ++x)
      out_row[x] = row[source_x[x]];
  }
}

}  // namespace

struct ChromiumBackend::View {
  BackendViewParams params;
  std::string target_id;
  std::string session_id;
  std::string main_frame_id;
  bool created = false;
  // The renderer has run the set-up commands; the first navigation (the
  // view's URL, or the program's newer one) has gone out.
  bool set_up = false;
  bool first_navigation_sent = false;
  // Frames of the blank page a target starts with are not painted while
  // the view's first page is on its way: a browser made with a URL paints
  // that page first. The last one is kept (JPEG) for when none commits.
  bool hold_paints = false;
  std::string held_frame;
  // While paints are held: when the response of each main-frame document
  // came (Chromium's monotonic seconds, by loader id). Once one commits,
  // frames rendered before its response are still the blank page's, and
  // may reach us after the commit; they are not painted either.
  std::map<std::string, double> held_responses;
  double paints_from = 0;
  // When the frame painted last was rendered (Chromium's monotonic seconds).
  double last_rendered = 0;
  // The main frame is loading (between frameStartedLoading and
  // frameStoppedLoading).
  bool loading = false;
  bool screencasting = false;
  // History as Page.getNavigationHistory last gave it.
  bool can_go_back = false;
  bool can_go_forward = false;
  // The history entry of the blank page the target was created with; it is
  // no part of the view's history.
  int blank_entry_id = -1;
  std::string title;
  // The icon URLs last reported (none yet: not |icons_reported|).
  std::vector<std::string> icon_urls;
  bool icons_reported = false;
  // Per frame id: the status of its current document's response, and whether
  // it committed a document (not an error page) in the current load.
  std::map<std::string, int> status;
  std::map<std::string, bool> committed;
  // Frames whose navigation failed: their load end is not reported.
  std::map<std::string, bool> failed;
  // Failed document requests by loader id (Network.loadingFailed): the net
  // error Chromium ended them with, for the error page that commits next.
  std::map<std::string, int> document_errors;
  // Loader ids whose failure was reported, by the answer of the program's
  // navigation or by Chromium's error page, whichever came first; the other
  // one finds it here. Both are bounded: a failure may have only one.
  std::deque<std::string> failures_reported;
  // Per frame id: its default execution context.
  std::map<std::string, int> contexts;
  std::vector<int> subscriptions;
  // The last painted frame, for diffs and Invalidate(), and the one before
  // it, whose buffer the next frame reuses.
  BgraFrame frame;
  BgraFrame spare;
  // Input: the buttons pressed through this back end (DevTools "buttons"
  // bits), where the mouse last was, and the first half of a character
  // outside the BMP, which comes as two char events.
  // When the last screencast frame was acknowledged (or is due to be).
  std::chrono::steady_clock::time_point last_ack;
  int held_buttons = 0;
  // Held buttons whose capture was lost; let go once the calls under way
  // have run (SendCaptureLost).
  int capture_lost_buttons = 0;
  // The main frame's URL; and, for a view that got a new target after
  // Chromium ended, the URL a reload goes to until the new page commits.
  std::string main_url;
  std::string reload_url;
  // The view got a new target after a restart of Chromium, or in place of
  // a hung page: the core knows it already.
  bool recreated = false;
  // Main-frame commits so far (a new document or a same-document move),
  // and their count when the last main-frame navigation was asked.
  int commits = 0;
  int commits_at_navigation = 0;
  // The last main-frame navigation asked for (its URL; empty for a
  // reload) and its serial: only the newest one is watched. Chromium
  // answered the command that started it; it failed or became a download
  // (nothing to commit then).
  std::string asked_url;
  int navigation_serial = 0;
  bool navigation_answered = false;
  bool navigation_ended = false;
  // The renderer check running (0: none): whether its sign of life came
  // back, and whether Chromium had answered the navigation when it was
  // asked for.
  int renderer_check = 0;
  bool renderer_answered = false;
  bool asked_after_answer = false;
  // A script dialog of the page is open: its renderer answers nothing
  // until the dialog is closed, and that is no hang.
  bool dialog_open = false;
  int mouse_x = 0;
  int mouse_y = 0;
  char16_t high_surrogate = 0;
  // The program gave the view the focus (and took it not since); a new
  // target of the view gets it too.
  bool focused = false;
};

ChromiumBackend::ChromiumBackend(ChromiumLaunchOptions options)
    : options_(std::move(options)) {}

ChromiumBackend::~ChromiumBackend() {
  Stop();
}

pid_t ChromiumBackend::chromium_pid() const {
  return process_ && process_->running() ? process_->pid() : 0;
}

std::string ChromiumBackend::profile_dir() const {
  return process_ ? process_->profile_dir() : std::string();
}

DevToolsClient* ChromiumBackend::client() {
  return process_ ? process_->client() : nullptr;
}

bool ChromiumBackend::Start(BackendClient* client) {
  DCHECK(CefCurrentlyOn(TID_UI));
  if (process_)
    return false;
  ChromiumLaunchOptions options = options_;
  if (options.profile_dir.empty()) {
    if (CefRefPtr<CefRequestContext> context =
            CefRequestContext::GetGlobalContext()) {
      options.profile_dir = context->GetCachePath().ToString();
    }
  }
  if (CefRefPtr<CefCommandLine> command_line =
          CefCommandLine::GetGlobalCommandLine()) {
    for (const char* name : kPassedSwitches) {
      if (!command_line->HasSwitch(name))
        continue;
      const std::string value = command_line->GetSwitchValue(name).ToString();
      options.extra_switches.push_back(std::string("--") + name +
                                       (value.empty() ? "" : "=" + value));
    }
  }
  // A page restored from the back-forward cache commits without the load
  // events of a navigation (or after them), which the load reports need.
  options.extra_switches.push_back("--disable-features=BackForwardCache");
  chromium_scale_ = 1.0f;
  if (CefRefPtr<CefCommandLine> command_line =
          CefCommandLine::GetGlobalCommandLine()) {
    const float scale = strtof(
        command_line->GetSwitchValue("force-device-scale-factor")
            .ToString()
            .c_str(),
        nullptr);
    if (scale > 0)
      chromium_scale_ = scale;
  }
  generation_ = std::make_shared<int>(0);
  std::weak_ptr<int> alive = generation_;
  process_ =
      std::make_unique<ChromiumProcess>([](std::function<void()> closure) {
        CefPostTask(TID_UI, CefCreateClosureTask(std::move(closure)));
      });
  if (!process_->Start(options, [this, alive](const ChromiumExit& exit) {
        if (!alive.expired())
          OnChromiumExit(exit);
      })) {
    process_.reset();
    generation_.reset();
    return false;
  }
  client_ = client;
  fetch_ = std::make_unique<ChromiumFetch>(client, process_->client(),
                                           process_->instance_dir());
  bridge_ = std::make_unique<ChromiumPageBridge>(
      client, process_->client(),
      [this](const BackendViewParams& params) { CreateView(params); });
  bridge_->SetFrameSessionHooks(
      [this](int view_id, const std::string& session) {
        AttachFrameSession(view_id, session);
      },
      [this](int view_id, const std::string& session) {
        DetachFrameSession(view_id, session);
      });
  ChromiumEditing::Host editing_host;
  editing_host.send = [this](int view_id, const std::string& method,
                             json params,
                             std::function<void(const DevToolsResult&)> done) {
    SendToView(view_id, method, std::move(params),
               [done](View*, const DevToolsResult& result) {
                 if (done)
                   done(result);
               });
  };
  editing_host.main_context = [this](int view_id) {
    View* view = FindView(view_id);
    if (!view)
      return -1;
    auto context = view->contexts.find(view->main_frame_id);
    return context == view->contexts.end() ? -1 : context->second;
  };
  editing_host.pointer = [this](int view_id) {
    View* view = FindView(view_id);
    return view ? CefPoint(view->mouse_x, view->mouse_y) : CefPoint();
  };
  editing_host.size = [this](int view_id) {
    View* view = FindView(view_id);
    return view ? CefSize(view->params.width, view->params.height) : CefSize();
  };
  editing_host.relayout = [this](int view_id) {
    View* view = FindView(view_id);
    if (!view || !view->created)
      return;
    ApplyMetrics(view);
    if (view->screencasting) {
      StopScreencast(view);
      StartScreencast(view);
    }
  };
  editing_ = std::make_unique<ChromiumEditing>(std::move(editing_host), client);
  bridge_->SetEditingReportHook([this](int view_id, const json& report) {
    if (editing_)
      editing_->OnPageReport(view_id, report);
  });
  InstallChromiumTracing(process_->client());
  ping_outstanding_ = false;
  chromium_answered_ = false;
  SchedulePing();
  return true;
}

void ChromiumBackend::Stop() {
  restart_token_.reset();
  StopChromium();
}

void ChromiumBackend::StopChromium() {
  RemoveChromiumTracing();
  client_ = nullptr;
  editing_.reset();
  bridge_.reset();
  fetch_.reset();
  views_.clear();
  generation_.reset();
  if (process_) {
    process_->Stop();
    process_.reset();
  }
}

void ChromiumBackend::OnChromiumExit(const ChromiumExit& exit) {
  fprintf(stderr, "chromium: the browser ended (code %d, signal %d)\n",
          exit.exit_code, exit.signal);
  // Every page went with it. The views stay, each with what the program
  // gave it (size, visibility, focus), and a fresh Chromium gives each a new
  // page target with the page it showed (no second OnViewCreated). Until
  // that page paints, the last frame stays on screen. Each renderer is also
  // reported gone, so the program's own recovery runs too.
  BackendClient* client = client_;
  // The renderer host forgets the documents of the pages that went.
  if (bridge_)
    bridge_->ReleaseAllDocuments();
  std::vector<std::unique_ptr<View>> kept;
  for (const auto& entry : views_) {
    const View& old = *entry.second;
    auto view = std::make_unique<View>();
    view->params = old.params;
    if (old.created) {
      // The page shown, or the one the program asked for last when it has
      // not committed yet.
      const bool asked_pending =
          !old.asked_url.empty() && old.commits == old.commits_at_navigation;
      const std::string& shown =
          !old.reload_url.empty() ? old.reload_url : old.main_url;
      view->params.url = asked_pending ? old.asked_url : shown;
      view->reload_url = view->params.url;
    }
    view->recreated = old.created;
    view->focused = old.focused;
    view->frame = old.frame;
    kept.push_back(std::move(view));
  }
  StopChromium();
  if (!client)
    return;
  client_ = client;
  for (auto& view : kept) {
    const int view_id = view->params.view_id;
    views_[view_id] = std::move(view);
  }
  RestartChromium();
  std::vector<int> gone;
  for (const auto& entry : views_) {
    if (entry.second->recreated)
      gone.push_back(entry.first);
  }
  for (int view_id : gone) {
    // The view may have gone meanwhile (the program closed it).
    if (FindView(view_id) && client_)
      client_->OnRendererGone(view_id, TS_PROCESS_CRASHED);
  }
}

void ChromiumBackend::RestartChromium() {
  const auto now = std::chrono::steady_clock::now();
  quick_restarts_ =
      now - last_restart_ < std::chrono::seconds(10) ? quick_restarts_ + 1 : 0;
  last_restart_ = now;
  if (quick_restarts_ <= 3) {
    if (StartChromiumForViews())
      return;
    fprintf(stderr, "chromium: the browser could not be started again\n");
    ScheduleRestart(1);
    return;
  }
  // One that ends again and again is given more and more time before the
  // next try; a screen left alone must come back once whatever killed it
  // is over.
  fprintf(stderr, "chromium: the browser ends again and again\n");
  ScheduleRestart(
      std::min(kMaxRestartDelayS, 1 << std::min(quick_restarts_ - 3, 6)));
}

bool ChromiumBackend::StartChromiumForViews() {
  if (process_ || !client_ || !Start(client_))
    return false;
  for (const auto& entry : views_)
    RequestTarget(entry.second.get());
  return true;
}

void ChromiumBackend::ScheduleRestart(int delay_s) {
  fprintf(stderr, "chromium: next start in %d s\n", delay_s);
  // Commands meanwhile are kept in the views (Navigate notes the URL).
  restart_token_ = std::make_shared<int>(0);
  std::weak_ptr<int> token = restart_token_;
  BackendClient* client = client_;
  CefPostDelayedTask(
      TID_UI, CefCreateClosureTask([this, token, client, delay_s] {
        if (token.expired() || process_)
          return;
        client_ = client;
        last_restart_ = std::chrono::steady_clock::now();
        if (!StartChromiumForViews())
          ScheduleRestart(std::min(kMaxRestartDelayS, delay_s * 2));
      }),
      delay_s * 1000);
}

void ChromiumBackend::OnChromiumHung() {
  fprintf(stderr, "chromium: the browser does not answer; ending it\n");
  if (process_)
    process_->Stop(0);
  OnChromiumExit(ChromiumExit());
}

void ChromiumBackend::SchedulePing() {
  std::weak_ptr<int> alive = generation_;
  CefPostDelayedTask(TID_UI, CefCreateClosureTask([this, alive] {
                       if (!alive.expired())
                         Ping();
                     }),
                     kPingIntervalMs);
}

bool ChromiumPingIsHung(const ChromiumPingWait& wait) {
  // Our own checks count only when this process got to run: on a machine
  // busy enough to starve us, the wall time alone says nothing.
  if (wait.waited_ms < kPingAnswerMs || wait.checks < kPingChecks)
    return false;
  // A Chromium that keeps running is slow, not stuck, until it has had far
  // longer (a browser spinning in a loop answers nothing either).
  return !wait.chromium_ran || wait.waited_ms >= kPingBusyAnswerMs;
}

namespace {

// CPU time (user and system, in clock ticks) of process |pid| so far; -1
// when it cannot be read.
int64_t ProcessCpuTicks(pid_t pid) {
  if (pid <= 0)
    return -1;
  char path[64];
  snprintf(path, sizeof(path), "/proc/%d/stat", static_cast<int>(pid));
  FILE* file = fopen(path, "r");
  if (!file)
    return -1;
  char buffer[1024];
  const size_t size = fread(buffer, 1, sizeof(buffer) - 1, file);
  fclose(file);
  buffer[size] = 0;
  // The command name may hold spaces and parentheses: fields count from
  // the last ')'. utime and stime are fields 14 and 15, the 12th and 13th
  // after it.
  const char* rest = strrchr(buffer, ')');
  if (!rest)
    return -1;
  unsigned long long utime = 0, stime = 0;
  if (sscanf(rest + 1,
             " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime,
             &stime) != 2) {
    return -1;
  }
  return static_cast<int64_t>(utime + stime);
}

}  // namespace

void ChromiumBackend::Ping() {
  DevToolsClient* devtools = client();
  if (!devtools)
    return;
  const auto now = std::chrono::steady_clock::now();
  if (ping_outstanding_) {
    ++ping_checks_;
    ChromiumPingWait wait;
    wait.waited_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now - ping_sent_)
            .count();
    wait.checks = ping_checks_;
    // Whether Chromium ran during about the last second (our last few
    // checks).
    const int64_t cpu = ProcessCpuTicks(chromium_pid());
    ping_cpu_ticks_.push_back(cpu);
    if (ping_cpu_ticks_.size() > static_cast<size_t>(kPingChecks) + 1)
      ping_cpu_ticks_.pop_front();
    wait.chromium_ran = cpu >= 0 && ping_cpu_ticks_.front() >= 0 &&
                        cpu > ping_cpu_ticks_.front();
    // Only a Chromium that has answered once can hang: a starting one
    // (slow on a busy machine) is not judged.
    if (chromium_answered_ && ChromiumPingIsHung(wait)) {
      // The answer may be waiting in the UI thread's queue (the thread was
      // busy): a task posted now runs after it, and judges then.
      std::weak_ptr<int> alive = generation_;
      const auto sent = ping_sent_;
      CefPostTask(TID_UI, CefCreateClosureTask([this, alive, sent] {
                    if (alive.expired())
                      return;
                    if (ping_outstanding_ && ping_sent_ == sent)
                      return OnChromiumHung();
                    SchedulePing();
                  }));
      return;
    }
  } else {
    ping_outstanding_ = true;
    ping_sent_ = now;
    ping_checks_ = 0;
    ping_cpu_ticks_.assign(1, ProcessCpuTicks(chromium_pid()));
    std::weak_ptr<int> alive = generation_;
    devtools->Send("Browser.getVersion", json::object(), "",
                   [this, alive](const DevToolsResult& result) {
                     if (alive.expired())
                       return;
                     ping_outstanding_ = false;
                     chromium_answered_ = chromium_answered_ || result.ok;
                   });
  }
  SchedulePing();
}

ChromiumBackend::View* ChromiumBackend::FindView(int view_id) {
  auto it = views_.find(view_id);
  return it == views_.end() ? nullptr : it->second.get();
}

std::string ChromiumBackend::FrameKeyFor(View* view,
                                         const std::string& frame_key) const {
  return frame_key.empty() ? view->main_frame_id : frame_key;
}

void ChromiumBackend::SendToView(
    int view_id,
    const std::string& method,
    json params,
    std::function<void(View*, const DevToolsResult&)> callback) {
  View* view = FindView(view_id);
  DevToolsClient* devtools = client();
  if (!view || !devtools)
    return;
  std::weak_ptr<int> alive = generation_;
  DevToolsClient::ResultCallback done;
  if (callback) {
    done = [this, alive, view_id, callback](const DevToolsResult& result) {
      if (alive.expired())
        return;
      if (View* v = FindView(view_id))
        callback(v, result);
    };
  }
  devtools->Send(method, std::move(params), view->session_id, std::move(done));
}

void ChromiumBackend::Subscribe(View* view,
                                const std::string& method,
                                void (ChromiumBackend::*handler)(View*,
                                                                 const json&)) {
  std::weak_ptr<int> alive = generation_;
  const int view_id = view->params.view_id;
  view->subscriptions.push_back(client()->Subscribe(
      method, view->session_id,
      [this, alive, view_id, handler](const DevToolsEvent& event) {
        if (alive.expired())
          return;
        if (View* v = FindView(view_id))
          (this->*handler)(v, event.params);
      }));
}

// Views ----------------------------------------------------------------------

void ChromiumBackend::CreateView(const BackendViewParams& params) {
  DCHECK(CefCurrentlyOn(TID_UI));
  if (FindView(params.view_id))
    return;
  auto view = std::make_unique<View>();
  view->params = params;
  View* made = view.get();
  views_[params.view_id] = std::move(view);
  // Without a Chromium (one is being started again) the view gets its
  // target once there is one.
  RequestTarget(made);
}

void ChromiumBackend::RequestTarget(View* view) {
  DevToolsClient* devtools = client();
  if (!devtools || !view->target_id.empty())
    return;
  std::weak_ptr<int> alive = generation_;
  const int view_id = view->params.view_id;
  devtools->Send("Target.createTarget", {{"url", "about:blank"}}, "",
                 [this, alive, view_id](const DevToolsResult& result) {
                   if (!alive.expired())
                     OnTargetCreated(view_id, result);
                 });
}

void ChromiumBackend::FailCreate(int view_id, const std::string& why) {
  fprintf(stderr, "chromium: view %d not created: %s\n", view_id, why.c_str());
  View* view = FindView(view_id);
  if (view && !view->target_id.empty() && client()) {
    client()->Send("Target.closeTarget", {{"targetId", view->target_id}}, "",
                   nullptr);
  }
  views_.erase(view_id);
  if (client_)
    client_->OnViewCreateFailed(view_id);
}

void ChromiumBackend::OnTargetCreated(int view_id,
                                      const DevToolsResult& result) {
  View* view = FindView(view_id);
  if (!view) {
    // Closed meanwhile: the target is of no use.
    std::string target = StringOf(result.result, "targetId");
    if (result.ok && !target.empty() && client()) {
      client()->Send("Target.closeTarget", {{"targetId", target}}, "", nullptr);
    }
    return;
  }
  if (!result.ok)
    return FailCreate(view_id, result.error_message);
  view->target_id = StringOf(result.result, "targetId");
  std::weak_ptr<int> alive = generation_;
  client()->Send("Target.attachToTarget",
                 {{"targetId", view->target_id}, {"flatten", true}}, "",
                 [this, alive, view_id](const DevToolsResult& result) {
                   if (!alive.expired())
                     OnAttached(view_id, result);
                 });
}

void ChromiumBackend::OnAttached(int view_id, const DevToolsResult& result) {
  View* view = FindView(view_id);
  if (!view)
    return;
  if (!result.ok)
    return FailCreate(view_id, result.error_message);
  view->session_id = StringOf(result.result, "sessionId");

  // Subscribed before the domains are enabled, so no event is missed.
  Subscribe(view, "Page.frameStartedLoading",
            &ChromiumBackend::OnFrameStartedLoading);
  Subscribe(view, "Page.frameNavigated", &ChromiumBackend::OnFrameNavigated);
  Subscribe(view, "Page.navigatedWithinDocument",
            &ChromiumBackend::OnNavigatedWithinDocument);
  Subscribe(view, "Page.frameStoppedLoading",
            &ChromiumBackend::OnFrameStoppedLoading);
  Subscribe(view, "Page.frameDetached", &ChromiumBackend::OnFrameDetached);
  Subscribe(view, "Network.responseReceived",
            &ChromiumBackend::OnResponseReceived);
  Subscribe(view, "Network.loadingFailed", &ChromiumBackend::OnLoadingFailed);
  Subscribe(view, "Runtime.executionContextCreated",
            &ChromiumBackend::OnContextCreated);
  Subscribe(view, "Runtime.executionContextDestroyed",
            &ChromiumBackend::OnContextDestroyed);
  Subscribe(view, "Runtime.executionContextsCleared",
            &ChromiumBackend::OnContextsCleared);
  Subscribe(view, "Page.screencastFrame", &ChromiumBackend::OnScreencastFrame);
  Subscribe(view, "Page.domContentEventFired",
            &ChromiumBackend::OnDocumentReady);
  Subscribe(view, "Page.loadEventFired", &ChromiumBackend::OnDocumentReady);
  Subscribe(view, "Inspector.targetCrashed", &ChromiumBackend::OnTargetCrashed);
  Subscribe(view, "Runtime.bindingCalled", &ChromiumBackend::OnBindingCalled);
  Subscribe(view, "Input.dragIntercepted",
            &ChromiumBackend::OnDragIntercepted);
  Subscribe(view, "Page.javascriptDialogOpening",
            &ChromiumBackend::OnDialogOpening);
  Subscribe(view, "Page.javascriptDialogClosed",
            &ChromiumBackend::OnDialogClosed);
  if (fetch_)
    fetch_->AttachView(view_id, view->session_id);
  if (bridge_)
    bridge_->AttachView(view_id, view->target_id, view->session_id);
  if (editing_)
    editing_->AttachView(view_id);

  ApplyMetrics(view);
  SendToView(view_id, "Page.enable", json::object(), nullptr);
  SendToView(view_id, "Runtime.enable", json::object(), nullptr);
  SendToView(view_id, "Network.enable", json::object(), nullptr);
  SendToView(view_id, "Runtime.addBinding", {{"name", kTitleBinding}},
             nullptr);
  // Answered by the browser at once, while the target's renderer may still
  // be starting: the view is reported created meanwhile.
  SendToView(view_id, "Page.getNavigationHistory", json::object(),
             [this](View* v, const DevToolsResult&) { FinishCreate(v); });
  // A page target's main frame has the target's id.
  view->main_frame_id = view->target_id;
  // The frames of the blank page the target starts with are held back
  // while the first page is on its way (one of an external protocol never
  // commits a document).
  view->hold_paints = !view->params.url.empty() &&
                      IsChromiumScheme(SchemeOf(view->params.url));
  if (!view->params.hidden && view->hold_paints)
    StartScreencast(view);
  // The renderer runs the set-up in order, and answers this last: the
  // bootstrap scripts and the domains are on in it, so the first navigation
  // may go (sent earlier, it may commit in a renderer still starting before
  // the set-up reaches it, and the page's scripts would run first).
  SendToView(view_id, "Page.addScriptToEvaluateOnNewDocument",
             {{"source", PageObserverSource()}},
             [this](View* v, const DevToolsResult&) {
               v->set_up = true;
               SendFirstNavigation(v);
             });
}

void ChromiumBackend::SendFirstNavigation(View* view) {
  if (!view->created || !view->set_up || view->first_navigation_sent)
    return;
  view->first_navigation_sent = true;
  // The blank page has committed its entry by now (not so when the
  // renderer was still starting); answered before the navigation starts.
  SendToView(view->params.view_id, "Page.getNavigationHistory",
             json::object(), [](View* v, const DevToolsResult& history) {
               const json& entries = Member(history.result, "entries");
               if (history.ok && entries.is_array() && !entries.empty())
                 v->blank_entry_id = IntOf(entries[0], "id", -1);
             });
  if (view->params.url.empty())
    return;
  BackendNavigation navigation;
  navigation.url = view->params.url;
  Navigate(view->params.view_id, std::string(), navigation);
}

void ChromiumBackend::FinishCreate(View* view) {
  view->created = true;
  const int view_id = view->params.view_id;
  if (client_ && !view->recreated)
    client_->OnViewCreated(view_id);
  view = FindView(view_id);
  if (!view)
    return;
  if (!view->params.hidden && !view->screencasting)
    StartScreencast(view);
  if (view->recreated && view->focused)
    SendFocus(view_id, true);
  SendFirstNavigation(view);
}

void ChromiumBackend::CloseView(int view_id) {
  View* view = FindView(view_id);
  if (!view)
    return;
  if (fetch_)
    fetch_->DetachView(view_id);
  if (bridge_)
    bridge_->DetachView(view_id);
  if (editing_)
    editing_->DetachView(view_id);
  if (DevToolsClient* devtools = client()) {
    for (int subscription : view->subscriptions)
      devtools->Unsubscribe(subscription);
    if (!view->target_id.empty()) {
      devtools->Send("Target.closeTarget", {{"targetId", view->target_id}}, "",
                     nullptr);
    }
  }
  views_.erase(view_id);
}

void ChromiumBackend::ApplyMetrics(View* view) {
  const float scale = view->params.scale > 0 ? view->params.scale : 1.0f;
  // A zoomed page is laid out in fewer, larger CSS pixels, as a browser's
  // zoom does (chromium_editing.h).
  const double zoom = editing_ ? editing_->ZoomFactor(view->params.view_id) : 1;
  SendToView(view->params.view_id, "Emulation.setDeviceMetricsOverride",
             {{"width", static_cast<int>(std::lround(view->params.width / zoom))},
              {"height",
               static_cast<int>(std::lround(view->params.height / zoom))},
              {"deviceScaleFactor", scale * zoom},
              {"mobile", false}},
             nullptr);
}

void ChromiumBackend::StartScreencast(View* view) {
  const float scale = view->params.scale > 0 ? view->params.scale : 1.0f;
  const int width = static_cast<int>(std::lround(view->params.width * scale));
  const int height = static_cast<int>(std::lround(view->params.height * scale));
  if (width <= 0 || height <= 0)
    return;
  view->screencasting = true;
  SendToView(view->params.view_id, "Page.startScreencast",
             {{"format", "jpeg"},
              {"quality", 90},
              {"maxWidth", width},
              {"maxHeight", height},
              {"everyNthFrame", 1}},
             nullptr);
}

void ChromiumBackend::StopScreencast(View* view) {
  if (!view->screencasting)
    return;
  view->screencasting = false;
  SendToView(view->params.view_id, "Page.stopScreencast", json::object(),
             nullptr);
}

void ChromiumBackend::Resize(int view_id, int width, int height, float scale) {
  View* view = FindView(view_id);
  if (!view)
    return;
  view->params.width = width;
  view->params.height = height;
  view->params.scale = scale;
  // A view whose set-up is under way may have its screencast started
  // already (OnAttached).
  if (view->session_id.empty())
    return;
  ApplyMetrics(view);
  // The screencast keeps its size limits: start it again with the new ones.
  if (view->screencasting) {
    StopScreencast(view);
    StartScreencast(view);
  }
}

void ChromiumBackend::SetHidden(int view_id, bool hidden) {
  View* view = FindView(view_id);
  if (!view || view->params.hidden == hidden)
    return;
  view->params.hidden = hidden;
  if (view->session_id.empty())
    return;
  if (hidden) {
    StopScreencast(view);
  } else {
    // The first frame after showing is painted whole.
    view->frame = BgraFrame();
    StartScreencast(view);
  }
}

void ChromiumBackend::Invalidate(int view_id, cef_paint_element_type_t type) {
  View* view = FindView(view_id);
  if (!view || type != PET_VIEW || view->frame.empty() || !client_ ||
      view->params.hidden) {
    return;
  }
  client_->OnPaint(
      view_id, PET_VIEW, {CefRect(0, 0, view->frame.width, view->frame.height)},
      view->frame.pixels.data(), view->frame.width, view->frame.height);
}

// Navigation -----------------------------------------------------------------

void ChromiumBackend::Navigate(int view_id,
                               const std::string& frame_key,
                               const BackendNavigation& navigation) {
  DCHECK(CefCurrentlyOn(TID_UI));
  View* view = FindView(view_id);
  if (view && (!view->created || !view->set_up) &&
      !view->first_navigation_sent && frame_key.empty()) {
    // The view's target is still being made or set up (also after a
    // restart of Chromium): it goes there once it is.
    view->params.url = navigation.url;
    return;
  }
  if (!view || !view->created)
    return;
  SendNavigation(view, FrameKeyFor(view, frame_key), navigation);
}

void ChromiumBackend::SendNavigation(View* view,
                                     const std::string& key,
                                     const BackendNavigation& navigation) {
  const int view_id = view->params.view_id;
  std::string target = navigation.url;
  if (fetch_ && fetch_->InterceptNavigation(view_id, key, &target))
    return;
  json params = {{"url", target}};
  if (key != view->main_frame_id)
    params["frameId"] = key;
  if (!navigation.referrer.empty())
    params["referrer"] = navigation.referrer;
  view->failed.erase(key);
  const std::string url = navigation.url;
  const int serial =
      key == view->main_frame_id ? AskedMainNavigation(view, url) : 0;
  SendToView(view_id, "Page.navigate", std::move(params),
             [this, key, url, serial](View* v, const DevToolsResult& result) {
               OnNavigateAnswer(v, key, url, result);
               if (serial) {
                 NavigationAnswered(
                     v, serial,
                     !result.ok ||
                         !StringOf(result.result, "errorText").empty() ||
                         BoolOf(result.result, "isDownload"));
               }
             });
  if (serial)
    WatchRenderer(view, serial);
}

int ChromiumBackend::AskedMainNavigation(View* view, const std::string& url) {
  // The page shown must not replace the asked one with navigations of its own.
  if (fetch_)
    fetch_->MainNavigationAsked(view->params.view_id, url);
  view->asked_url = url;
  view->commits_at_navigation = view->commits;
  view->navigation_answered = false;
  view->navigation_ended = false;
  return ++view->navigation_serial;
}

void ChromiumBackend::NavigationAnswered(View* view, int serial, bool ended) {
  if (serial != view->navigation_serial)
    return;
  view->navigation_answered = true;
  view->navigation_ended = ended;
  if (ended)
    ReleasePaints(view);
}

void ChromiumBackend::WatchRenderer(View* view, int serial) {
  // A navigation commits in a renderer; a same-site one in the renderer of
  // the page shown, which may be stuck in a script for ever (or blocked
  // otherwise), and then the navigation waits for ever too. Such a
  // renderer leaves a plain script unanswered as well.
  if (serial != view->navigation_serial || view->navigation_ended ||
      view->commits != view->commits_at_navigation || view->renderer_check) {
    return;
  }
  const int check = serial;
  view->renderer_check = check;
  view->renderer_answered = false;
  view->asked_after_answer = view->navigation_answered;
  const int view_id = view->params.view_id;
  SendToView(view_id, "Runtime.evaluate",
             {{"expression", "1"}, {"returnByValue", true}},
             [check](View* v, const DevToolsResult&) {
               if (v->renderer_check == check)
                 v->renderer_answered = true;
             });
  ScheduleRendererJudgement(view_id, check);
}

void ChromiumBackend::ScheduleRendererJudgement(int view_id, int check) {
  std::weak_ptr<int> alive = generation_;
  CefPostDelayedTask(
      TID_UI, CefCreateClosureTask([this, alive, view_id, check] {
        if (alive.expired())
          return;
        // An answer may wait in the UI thread's queue (the thread was
        // busy): a task posted now runs after it, and judges then.
        CefPostTask(TID_UI, CefCreateClosureTask([this, alive, view_id,
                                                  check] {
                      if (!alive.expired())
                        JudgeRenderer(view_id, check);
                    }));
      }),
      kRendererAnswerMs);
}

void ChromiumBackend::JudgeRenderer(int view_id, int check) {
  View* view = FindView(view_id);
  if (!view || view->renderer_check != check)
    return;
  const bool committed = view->commits != view->commits_at_navigation;
  if (committed || view->navigation_ended) {
    view->renderer_check = 0;
    return;
  }
  if (view->renderer_answered) {
    view->renderer_check = 0;
    // The renderer lives, but may still come to a stop before the
    // navigation gets to it: a newer navigation, or one that Chromium had
    // not answered when the renderer was asked, is watched again. Once
    // Chromium has handed it on, a live renderer commits it.
    if (view->navigation_serial != check || !view->asked_after_answer)
      WatchRenderer(view, view->navigation_serial);
    return;
  }
  if (view->dialog_open) {
    // The renderer waits for the program's answer to a dialog.
    ScheduleRendererJudgement(view_id, check);
    return;
  }
  view->renderer_check = 0;
  ReplaceHungPage(view_id);
}

void ChromiumBackend::ReplaceHungPage(int view_id) {
  View* view = FindView(view_id);
  if (!view || !view->created)
    return;
  fprintf(stderr,
          "chromium: the page of view %d does not answer; a new page takes "
          "its place\n",
          view_id);
  // A navigation that moves the view to another renderer, as a cross-site
  // one does: the program asked for a page and gets it, and hears of no
  // renderer end (its recovery would load another page over the asked
  // one). The old target is closed, which ends its renderer unless other
  // pages share it.
  BackendViewParams params = view->params;
  params.url = view->asked_url.empty() ? view->main_url : view->asked_url;
  // The frames below the main frame went with the old page.
  std::vector<std::string> subframes;
  for (const auto& entry : view->contexts) {
    if (entry.first != view->main_frame_id)
      subframes.push_back(entry.first);
  }
  for (const auto& entry : view->status) {
    if (entry.first != view->main_frame_id &&
        std::find(subframes.begin(), subframes.end(), entry.first) ==
            subframes.end()) {
      subframes.push_back(entry.first);
    }
  }
  if (fetch_)
    fetch_->DetachView(view_id);
  if (bridge_)
    bridge_->DetachView(view_id);
  // Editing keeps its state of the view (the zoom) for the new target.
  if (DevToolsClient* devtools = client()) {
    for (int subscription : view->subscriptions)
      devtools->Unsubscribe(subscription);
    devtools->Send("Target.closeTarget", {{"targetId", view->target_id}}, "",
                   nullptr);
  }
  const bool was_loading = view->loading;
  const bool focused = view->focused;
  views_.erase(view_id);
  for (const std::string& frame : subframes) {
    if (client_)
      client_->OnFrameDetached(view_id, frame);
  }
  if (was_loading && client_) {
    client_->OnLoadingStateChanged(view_id, false, false, false);
  }
  CreateView(params);
  if (View* fresh = FindView(view_id)) {
    fresh->recreated = true;
    fresh->reload_url = params.url;
    fresh->focused = focused;
  }
}

void ChromiumBackend::OnNavigateAnswer(View* view,
                                       const std::string& frame_key,
                                       const std::string& url,
                                       const DevToolsResult& result) {
  std::string error_text;
  if (!result.ok)
    error_text = result.error_message;
  else
    error_text = StringOf(result.result, "errorText");
  if (error_text.empty() || !client_)
    return;
  view->failed[frame_key] = true;
  if (!TakeFailureReport(view, StringOf(result.result, "loaderId")))
    return;
  int code = result.ok ? NetErrorFromName(error_text) : ERR_FAILED;
  if (int exact = fetch_ ? fetch_->TakeNavigationError(view->params.view_id,
                                                       frame_key)
                         : 0) {
    code = exact;
  }
  BackendFrame frame;
  frame.key = frame_key;
  frame.url = url;
  client_->OnFrameLoadError(view->params.view_id, frame,
                            static_cast<cef_errorcode_t>(code), error_text,
                            url);
}

bool ChromiumBackend::TakeFailureReport(View* view,
                                        const std::string& loader_id) {
  if (loader_id.empty())
    return true;
  auto& reported = view->failures_reported;
  auto it = std::find(reported.begin(), reported.end(), loader_id);
  if (it != reported.end()) {
    reported.erase(it);
    return false;
  }
  reported.push_back(loader_id);
  constexpr size_t kMaxKept = 32;
  if (reported.size() > kMaxKept)
    reported.pop_front();
  return true;
}

void ChromiumBackend::OnLoadingFailed(View* view, const json& params) {
  if (StringOf(params, "type") != "Document")
    return;
  const bool canceled = Member(params, "canceled").is_boolean() &&
                        Member(params, "canceled").get<bool>();
  // A document request's id is its loader id.
  view->document_errors[StringOf(params, "requestId")] =
      canceled ? ERR_ABORTED : NetErrorFromName(StringOf(params, "errorText"));
  constexpr size_t kMaxKept = 32;
  if (view->document_errors.size() > kMaxKept)
    view->document_errors.erase(view->document_errors.begin());
}

void ChromiumBackend::ReportErrorPage(View* view,
                                      const BackendFrame& frame,
                                      const json& params) {
  // Chromium put up its error page: some navigation of the frame failed,
  // whoever started it (the program, the page's script, a form, a meta
  // refresh, a link, a redirect). The program's own navigation may have been
  // reported by its answer already.
  view->failed[frame.key] = true;
  const json& committed = Member(params, "frame");
  const std::string loader_id = StringOf(committed, "loaderId");
  if (!client_ || !TakeFailureReport(view, loader_id))
    return;
  int code = fetch_ ? fetch_->TakeNavigationError(view->params.view_id,
                                                  frame.key)
                    : 0;
  auto known = view->document_errors.find(loader_id);
  if (known != view->document_errors.end()) {
    if (!code)
      code = known->second;
    view->document_errors.erase(known);
  }
  if (!code)
    code = ERR_FAILED;
  BackendFrame failed = frame;
  failed.url = InternalToCustomSchemeUrl(StringOf(committed, "unreachableUrl"));
  client_->OnFrameLoadError(view->params.view_id, failed,
                            static_cast<cef_errorcode_t>(code),
                            NetErrorFullName(static_cast<cef_errorcode_t>(code)),
                            failed.url);
}

void ChromiumBackend::OnFrameStartedLoading(View* view, const json& params) {
  const std::string frame_id = StringOf(params, "frameId");
  view->committed.erase(frame_id);
  if (frame_id != view->main_frame_id || view->loading)
    return;
  view->loading = true;
  if (client_)
    client_->OnLoadingStateChanged(view->params.view_id, true,
                                   view->can_go_back, view->can_go_forward);
}

void ChromiumBackend::OnFrameNavigated(View* view, const json& params) {
  const json& frame = Member(params, "frame");
  BackendFrame reported;
  reported.key = StringOf(frame, "id");
  reported.parent_key = StringOf(frame, "parentId");
  reported.name = StringOf(frame, "name");
  reported.url = InternalToCustomSchemeUrl(StringOf(frame, "url") +
                                          StringOf(frame, "urlFragment"));
  if (reported.parent_key.empty()) {
    ++view->commits;
    // The new document paints itself; the blank one is not shown.
    if (view->hold_paints) {
      auto response = view->held_responses.find(StringOf(frame, "loaderId"));
      if (response != view->held_responses.end())
        view->paints_from = response->second;
    }
    view->hold_paints = false;
    view->held_frame.clear();
    view->held_responses.clear();
  }
  if (IsErrorPage(reported.url)) {
    ReportErrorPage(view, reported, params);
    return;
  }
  if (reported.parent_key.empty() && reported.key != view->main_frame_id) {
    // A cross-process navigation may give the main frame a new id.
    view->main_frame_id = reported.key;
  }
  view->committed[reported.key] = true;
  if (reported.parent_key.empty()) {
    view->main_url = reported.url;
    view->reload_url.clear();
  }
  view->failed.erase(reported.key);
  if (client_)
    client_->OnFrameNavigated(view->params.view_id, reported, false);
}

void ChromiumBackend::OnNavigatedWithinDocument(View* view,
                                                const json& params) {
  BackendFrame reported;
  reported.key = StringOf(params, "frameId");
  reported.url = InternalToCustomSchemeUrl(StringOf(params, "url"));
  if (reported.key == view->main_frame_id)
    ++view->commits;
  if (client_)
    client_->OnFrameNavigated(view->params.view_id, reported, true);
}

void ChromiumBackend::OnFrameStoppedLoading(View* view, const json& params) {
  const std::string frame_id = StringOf(params, "frameId");
  const int view_id = view->params.view_id;
  const bool report_end =
      view->committed.count(frame_id) && !view->failed.count(frame_id);
  view->committed.erase(frame_id);
  if (report_end && client_) {
    auto status = view->status.find(frame_id);
    client_->OnFrameLoadEnd(view_id, frame_id,
                            status == view->status.end() ? 0 : status->second);
  }
  view = FindView(view_id);
  if (!view || frame_id != view->main_frame_id || !view->loading)
    return;
  view->loading = false;
  // The history flags of the finished load come with the report; a load
  // that started meanwhile has reported itself and this one is left out.
  SendToView(view_id, "Page.getNavigationHistory", json::object(),
             [this](View* v, const DevToolsResult& result) {
               if (result.ok)
                 SetHistoryFlags(v, result.result);
               if (v->loading || !client_)
                 return;
               client_->OnLoadingStateChanged(
                   v->params.view_id, false, v->can_go_back, v->can_go_forward);
             });
}

int ChromiumBackend::FirstHistoryIndex(View* view, const json& entries) {
  return entries.is_array() && !entries.empty() &&
                 IntOf(entries[0], "id", -2) == view->blank_entry_id
             ? 1
             : 0;
}

namespace {

// The engine's transition type of a DevTools history entry's.
cef_transition_type_t TransitionOf(const std::string& type) {
  static const struct {
    const char* name;
    cef_transition_type_t type;
  } kTypes[] = {
      {"link", TT_LINK},
      {"auto_subframe", TT_AUTO_SUBFRAME},
      {"manual_subframe", TT_MANUAL_SUBFRAME},
      {"form_submit", TT_FORM_SUBMIT},
      {"reload", TT_RELOAD},
  };
  for (const auto& known : kTypes) {
    if (type == known.name)
      return known.type;
  }
  return TT_EXPLICIT;
}

}  // namespace

void ChromiumBackend::GetHistory(
    int view_id,
    std::function<void(const BackendHistory&)> done) {
  View* view = FindView(view_id);
  if (!view || !view->created) {
    done(BackendHistory());
    return;
  }
  // Answered however it ends: SendToView drops the answer of a view that
  // went meanwhile (and a Chromium that ends drops every callback), so the
  // answer left unsent when the callback goes is "unknown".
  struct Answer {
    std::function<void(const BackendHistory&)> done;
    ~Answer() {
      if (done)
        done(BackendHistory());
    }
  };
  auto pending = std::make_shared<Answer>();
  pending->done = std::move(done);
  SendToView(view_id, "Page.getNavigationHistory", json::object(),
             [pending](View* v, const DevToolsResult& result) {
               BackendHistory history;
               const json& entries = Member(result.result, "entries");
               if (result.ok && entries.is_array()) {
                 const int first = FirstHistoryIndex(v, entries);
                 const int current =
                     IntOf(result.result, "currentIndex", -1) - first;
                 for (size_t i = static_cast<size_t>(first); i < entries.size(); ++i) {
                   const json& entry = entries[i];
                   BackendHistoryEntry out;
                   out.url = InternalToCustomSchemeUrl(StringOf(entry, "url"));
                   std::string typed = StringOf(entry, "userTypedURL");
                   typed = InternalToCustomSchemeUrl(typed);
                   if (!typed.empty() && typed != out.url)
                     out.original_url = typed;
                   out.title = StringOf(entry, "title");
                   out.transition_type =
                       TransitionOf(StringOf(entry, "transitionType"));
                   history.entries.push_back(std::move(out));
                 }
                 history.known = true;
                 history.current_index =
                     current >= 0 &&
                             current < static_cast<int>(history.entries.size())
                         ? current
                         : -1;
               }
               auto answer = std::move(pending->done);
               pending->done = nullptr;
               answer(history);
             });
}

void ChromiumBackend::SetHistoryFlags(View* view, const json& history) {
  const json& entries = Member(history, "entries");
  const int index = IntOf(history, "currentIndex", 0);
  const int count = entries.is_array() ? static_cast<int>(entries.size()) : 0;
  view->can_go_back = index > FirstHistoryIndex(view, entries);
  view->can_go_forward = index + 1 < count;
}

void ChromiumBackend::OnFrameDetached(View* view, const json& params) {
  const std::string frame_id = StringOf(params, "frameId");
  // A frame that moves to another process detaches and comes back.
  if (StringOf(params, "reason") == "swap")
    return;
  view->status.erase(frame_id);
  view->committed.erase(frame_id);
  view->contexts.erase(frame_id);
  if (client_)
    client_->OnFrameDetached(view->params.view_id, frame_id);
}

void ChromiumBackend::OnResponseReceived(View* view, const json& params) {
  if (StringOf(params, "type") != "Document")
    return;
  const std::string frame_id = StringOf(params, "frameId");
  const int status = IntOf(Member(params, "response"), "status", -1);
  if (status >= 0)
    view->status[frame_id] = status;
  const json& timestamp = Member(params, "timestamp");
  if (view->hold_paints && frame_id == view->main_frame_id &&
      timestamp.is_number()) {
    view->held_responses[StringOf(params, "loaderId")] =
        timestamp.get<double>();
  }
}

void ChromiumBackend::OnContextCreated(View* view, const json& params) {
  const json& context = Member(params, "context");
  const json& aux = Member(context, "auxData");
  if (!BoolOf(aux, "isDefault"))
    return;
  view->contexts[StringOf(aux, "frameId")] = IntOf(context, "id", 0);
}

void ChromiumBackend::OnContextDestroyed(View* view, const json& params) {
  const int id = IntOf(params, "executionContextId", 0);
  for (auto it = view->contexts.begin(); it != view->contexts.end(); ++it) {
    if (it->second == id) {
      view->contexts.erase(it);
      return;
    }
  }
}

void ChromiumBackend::OnContextsCleared(View* view, const json& params) {
  view->contexts.clear();
}

void ChromiumBackend::OnTargetCrashed(View* view, const json& params) {
  view->hold_paints = false;
  view->held_frame.clear();
  view->held_responses.clear();
  view->paints_from = 0;
  view->loading = false;
  view->dialog_open = false;
  view->contexts.clear();
  if (client_)
    client_->OnRendererGone(view->params.view_id, TS_PROCESS_CRASHED);
}

void ChromiumBackend::OnDialogOpening(View* view, const json& params) {
  view->dialog_open = true;
}

void ChromiumBackend::OnDialogClosed(View* view, const json& params) {
  view->dialog_open = false;
}

void ChromiumBackend::OnDocumentReady(View* view, const json& params) {
  // Chromium's target info carries the URL as the title until the page sets
  // one and is not re-sent when it does, so the document is asked instead.
  auto context = view->contexts.find(view->main_frame_id);
  if (context == view->contexts.end())
    return;
  SendToView(
      view->params.view_id, "Runtime.evaluate",
      {{"expression", std::string("[document.title, location.href, ") +
                          kIconLinks +
                          "(), location.origin, document.readyState]"},
       {"contextId", context->second},
       {"returnByValue", true}},
      [this](View* v, const DevToolsResult& result) {
        const json& value = Member(Member(result.result, "result"), "value");
        const json& title_value = Item(value, 0);
        const json& url_value = Item(value, 1);
        if (!result.ok || !title_value.is_string() || !url_value.is_string()) {
          return;
        }
        std::string title = title_value.get<std::string>();
        const std::string url =
            InternalToCustomSchemeUrl(url_value.get<std::string>());
        if (url == "about:blank" || IsErrorPage(url) || !client_)
          return;
        std::vector<std::string> icons;
        for (const json& icon : Item(value, 2)) {
          if (icon.is_string())
            icons.push_back(InternalToCustomSchemeUrl(icon.get<std::string>()));
        }
        // Without icon links a browser tries the site's /favicon.ico.
        const json& origin = Item(value, 3);
        const std::string scheme = SchemeOf(url);
        if (icons.empty() && (scheme == "http" || scheme == "https") &&
            origin.is_string() && origin.get<std::string>() != "null") {
          icons.push_back(origin.get<std::string>() + "/favicon.ico");
        }
        const int view_id = v->params.view_id;
        // A page without a title is shown by its address.
        if (title.empty())
          title = url;
        if (title != v->title) {
          v->title = title;
          client_->OnTitleChanged(view_id, title);
          // The program may have closed the view.
          v = FindView(view_id);
          if (!v || !client_)
            return;
        }
        // Icons count once the document is parsed: until then a link
        // may be missing or the site's icon stand in for one.
        const json& state = Item(value, 4);
        if (!state.is_string() || state.get<std::string>() == "loading")
          return;
        if (v->icons_reported && icons == v->icon_urls)
          return;
        v->icons_reported = true;
        v->icon_urls = icons;
        client_->OnFaviconURLChanged(view_id, icons);
      });
}

void ChromiumBackend::Reload(int view_id, bool ignore_cache) {
  View* view = FindView(view_id);
  if (view && !view->reload_url.empty()) {
    // A view that lost its page with Chromium: the page is loaded anew.
    BackendNavigation navigation;
    navigation.url = view->reload_url;
    Navigate(view_id, std::string(), navigation);
    return;
  }
  if (!view || !view->created)
    return;
  const int serial = AskedMainNavigation(view, std::string());
  SendToView(view_id, "Page.reload", {{"ignoreCache", ignore_cache}},
             [this, serial](View* v, const DevToolsResult& result) {
               NavigationAnswered(v, serial, !result.ok);
             });
  WatchRenderer(view, serial);
}

void ChromiumBackend::StopLoading(int view_id) {
  View* view = FindView(view_id);
  if (!view || !view->created)
    return;
  SendToView(view_id, "Page.stopLoading", json::object(), nullptr);
}

void ChromiumBackend::GoToOffset(int view_id, int offset) {
  View* view = FindView(view_id);
  if (!view || !view->created)
    return;
  // Entries are named by id, so the history is read first; a move past
  // either end does nothing.
  SendToView(
      view_id, "Page.getNavigationHistory", json::object(),
      [this, offset](View* v, const DevToolsResult& result) {
        if (!result.ok)
          return;
        const json& entries = Member(result.result, "entries");
        const int index = IntOf(result.result, "currentIndex", 0) + offset;
        if (!entries.is_array() || index < FirstHistoryIndex(v, entries) ||
            index >= static_cast<int>(entries.size())) {
          return;
        }
        // Guarded like any navigation the program asks for: the page shown
        // may start navigations of its own while the entry commits.
        const int serial = AskedMainNavigation(
            v, InternalToCustomSchemeUrl(StringOf(entries[index], "url")));
        SendToView(v->params.view_id, "Page.navigateToHistoryEntry",
                   {{"entryId", IntOf(entries[index], "id", 0)}},
                   [this, serial](View* view, const DevToolsResult& result) {
                     NavigationAnswered(view, serial, !result.ok);
                   });
        WatchRenderer(v, serial);
      });
}

// Scripts --------------------------------------------------------------------

void ChromiumBackend::ExecuteScript(int view_id,
                                    const std::string& frame_key,
                                    const std::string& code,
                                    const std::string& script_url,
                                    int start_line) {
  DCHECK(CefCurrentlyOn(TID_UI));
  View* view = FindView(view_id);
  if (!view || !view->created)
    return;
  std::string expression = code;
  if (!script_url.empty())
    expression += "\n//# sourceURL=" + script_url;
  json params = {{"expression", expression}};
  auto context = view->contexts.find(FrameKeyFor(view, frame_key));
  if (context != view->contexts.end())
    params["contextId"] = context->second;
  else if (!frame_key.empty() && frame_key != view->main_frame_id)
    return;  // the frame has no document to run in
  SendToView(view_id, "Runtime.evaluate", std::move(params),
             [](View*, const DevToolsResult& result) {
               if (!result.ok) {
                 fprintf(stderr, "chromium: script not run: %s\n",
                         result.error_message.c_str());
               }
             });
}

void ChromiumBackend::GetFrameContent(
    int view_id,
    const std::string& frame_key,
    bool text,
    std::function<void(const std::string&)> done) {
  View* view = FindView(view_id);
  auto context = view ? view->contexts.find(FrameKeyFor(view, frame_key))
                      : std::map<std::string, int>::iterator();
  if (!view || context == view->contexts.end()) {
    CefPostTask(TID_UI, CefCreateClosureTask([done] { done(std::string()); }));
    return;
  }
  json params = {
      {"expression", text ? "document.documentElement ? "
                            "document.documentElement.innerText : ''"
                          : "document.documentElement ? "
                            "document.documentElement.outerHTML : ''"},
      {"contextId", context->second},
      {"returnByValue", true}};
  SendToView(view_id, "Runtime.evaluate", std::move(params),
             [done](View*, const DevToolsResult& result) {
               std::string value;
               if (result.ok)
                 value = StringOf(Member(result.result, "result"), "value");
               done(value);
             });
}

// Paint ----------------------------------------------------------------------

void ChromiumBackend::OnScreencastFrame(View* view, const json& params) {
  const auto arrived = std::chrono::steady_clock::now();
  const int64_t cpu_at_arrival = ThreadCpuMicroseconds();
  AckScreencastFrame(view, IntOf(params, "sessionId", 0));
  if (!view->screencasting)
    return;
  auto data = params.find("data");
  if (data == params.end() || !data->is_string()) {
    fprintf(stderr, "chromium: screencast frame without data\n");
    return;
  }
  if (view->hold_paints || !view->created) {
    // The blank page the target started with: a browser made with a URL
    // shows that page first. Kept in case none commits.
    view->held_frame = data->get<std::string>();
    return;
  }
  const json& rendered_at =
      Member(Member(params, "metadata"), "monotonicTimestamp");
  const double rendered =
      rendered_at.is_number() ? rendered_at.get<double>() : 0;
  if (view->paints_from > 0) {
    if (rendered > 0 && rendered < view->paints_from)
      return;  // the blank page's, sent before the first page's commit
    view->paints_from = 0;
  }
  // Chromium may deliver a frame after a newer one (seen when a page
  // changes its layout right after its load: the frame with the old layout
  // came last and stayed on screen). An older picture never replaces the
  // one shown.
  if (rendered > 0 && rendered < view->last_rendered)
    return;
  if (rendered > 0)
    view->last_rendered = rendered;
  PaintFrame(view, data->get_ref<const std::string&>(), arrived,
             cpu_at_arrival);
}

void ChromiumBackend::ReleasePaints(View* view) {
  if (!view->hold_paints)
    return;
  view->hold_paints = false;
  view->held_responses.clear();
  std::string held = std::move(view->held_frame);
  view->held_frame.clear();
  if (!held.empty() && view->screencasting) {
    PaintFrame(view, held, std::chrono::steady_clock::now(),
               ThreadCpuMicroseconds());
  }
}

void ChromiumBackend::PaintFrame(View* view,
                                 const std::string& jpeg,
                                 std::chrono::steady_clock::time_point arrived,
                                 int64_t cpu_at_arrival) {
  const int view_id = view->params.view_id;
  // Decoded into the buffer of the frame before last, so that a frame
  // costs no fresh allocation (and no page faults on it).
  BgraFrame frame = std::move(view->spare);
  std::string error;
  if (!DecodeScreencastFrame(jpeg, &scratch_, &frame, &error)) {
    fprintf(stderr, "chromium: bad screencast frame: %s\n", error.c_str());
    return;
  }
  // Chromium renders at its own scale and sends frames of the view's
  // logical size times that; a view of a larger scale gets them scaled up
  // to its device size.
  // A zoomed view is laid out in fewer CSS pixels (ApplyMetrics), and
  // Chromium renders those at its own scale too.
  const float scale = view->params.scale > 0 ? view->params.scale : 1.0f;
  const double zoom = editing_ ? editing_->ZoomFactor(view_id) : 1.0;
  if (scale > chromium_scale_ + 0.01f || zoom > 1.0) {
    const int width = static_cast<int>(std::lround(view->params.width * scale));
    const int height =
        static_cast<int>(std::lround(view->params.height * scale));
    const int rendered_width = static_cast<int>(
        std::lround(std::lround(view->params.width / zoom) * chromium_scale_));
    const int rendered_height = static_cast<int>(std::lround(
        std::lround(view->params.height / zoom) * chromium_scale_));
    if ((frame.width != width || frame.height != height) &&
        std::abs(frame.width - rendered_width) <= 1 &&
        std::abs(frame.height - rendered_height) <= 1 && width > 0 &&
        height > 0) {
      BgraFrame scaled;
      ScaleFrame(frame, width, height, &scaled);
      frame = std::move(scaled);
    }
  }
  std::vector<CefRect> dirty = ComputeDirtyRects(view->frame, frame);
  std::swap(view->frame, frame);
  view->spare = std::move(frame);
  if (dirty.empty() || !client_)
    return;
  client_->OnPaint(view_id, PET_VIEW, dirty, view->frame.pixels.data(),
                   view->frame.width, view->frame.height);
  if (paint_costs_us_.size() >= 1024) {
    paint_costs_us_.erase(paint_costs_us_.begin());
    paint_cpu_us_.erase(paint_cpu_us_.begin());
  }
  paint_costs_us_.push_back(
      std::chrono::duration_cast<std::chrono::microseconds>(
          std::chrono::steady_clock::now() - arrived)
          .count());
  paint_cpu_us_.push_back(ThreadCpuMicroseconds() - cpu_at_arrival);
}

// Input ----------------------------------------------------------------------

namespace {

// The DevTools "buttons" bit of a button.
int ButtonBit(cef_mouse_button_type_t button) {
  switch (button) {
    case MBT_LEFT:
      return 1;
    case MBT_RIGHT:
      return 2;
    case MBT_MIDDLE:
      return 4;
  }
  return 0;
}

bool IsHighSurrogate(char16_t c) {
  return c >= 0xD800 && c <= 0xDBFF;
}

bool IsLowSurrogate(char16_t c) {
  return c >= 0xDC00 && c <= 0xDFFF;
}

}  // namespace

CefMouseEvent ChromiumBackend::PageEvent(int view_id,
                                        const CefMouseEvent& event) const {
  const double zoom = editing_ ? editing_->ZoomFactor(view_id) : 1.0;
  if (zoom == 1.0)
    return event;
  CefMouseEvent out = event;
  out.x = static_cast<int>(std::lround(event.x / zoom));
  out.y = static_cast<int>(std::lround(event.y / zoom));
  return out;
}

void ChromiumBackend::SendInput(View* view,
                                const std::string& method,
                                json params) {
  SendToView(view->params.view_id, method, std::move(params),
             [method](View*, const DevToolsResult& result) {
               if (!result.ok) {
                 fprintf(stderr, "chromium: %s failed: %s\n", method.c_str(),
                         result.error_message.c_str());
               }
             });
}

void ChromiumBackend::SendMouseClick(int view_id,
                                     const CefMouseEvent& event,
                                     cef_mouse_button_type_t button,
                                     bool mouse_up,
                                     int click_count) {
  DCHECK(CefCurrentlyOn(TID_UI));
  View* view = FindView(view_id);
  if (!view || !view->created)
    return;
  view->mouse_x = event.x;
  view->mouse_y = event.y;
  // A release, or a new press, settles the button: a capture loss just
  // before it no longer lets it go.
  view->capture_lost_buttons &= ~ButtonBit(button);
  if (mouse_up) {
    view->held_buttons &= ~ButtonBit(button);
  } else {
    view->held_buttons |= ButtonBit(button);
    if (editing_)
      editing_->OnPointerDown(view_id);
  }
  SendInput(view, "Input.dispatchMouseEvent",
            DevToolsMouseClickParams(PageEvent(view_id, event), button,
                                     mouse_up, click_count));
}

void ChromiumBackend::SendMouseMove(int view_id,
                                    const CefMouseEvent& event,
                                    bool mouse_leave) {
  DCHECK(CefCurrentlyOn(TID_UI));
  View* view = FindView(view_id);
  if (!view || !view->created)
    return;
  if (!mouse_leave) {
    view->mouse_x = event.x;
    view->mouse_y = event.y;
  }
  SendInput(view, "Input.dispatchMouseEvent",
            DevToolsMouseMoveParams(PageEvent(view_id, event), mouse_leave));
}

void ChromiumBackend::SendMouseWheel(int view_id,
                                     const CefMouseEvent& event,
                                     int delta_x,
                                     int delta_y) {
  DCHECK(CefCurrentlyOn(TID_UI));
  View* view = FindView(view_id);
  if (!view || !view->created || (delta_x == 0 && delta_y == 0))
    return;
  view->mouse_x = event.x;
  view->mouse_y = event.y;
  SendInput(view, "Input.dispatchMouseEvent",
            DevToolsMouseWheelParams(PageEvent(view_id, event), delta_x,
                                     delta_y));
}

void ChromiumBackend::SendKey(int view_id, const CefKeyEvent& event) {
  DCHECK(CefCurrentlyOn(TID_UI));
  View* view = FindView(view_id);
  if (!view || !view->created)
    return;
  if (event.type == KEYEVENT_CHAR) {
    // A character outside the BMP arrives as two char events, one per
    // UTF-16 half; the page gets it once, whole.
    if (IsHighSurrogate(event.character)) {
      view->high_surrogate = event.character;
      return;
    }
    if (IsLowSurrogate(event.character)) {
      const char16_t high = view->high_surrogate;
      view->high_surrogate = 0;
      if (!high)
        return;  // a lone second half stands for no character
      const char16_t pair[] = {high, event.character};
      std::string text;
      if (win32::Utf16ToUtf8(pair, 2, &text))
        SendInput(view, "Input.insertText", {{"text", text}});
      return;
    }
  }
  // A first half not followed by its second is dropped.
  view->high_surrogate = 0;
  SendInput(view, "Input.dispatchKeyEvent",
            DevToolsKeyEventParams(DevToolsKeyEventFromCef(event)));
}

void ChromiumBackend::SendFocus(int view_id, bool focus) {
  DCHECK(CefCurrentlyOn(TID_UI));
  View* view = FindView(view_id);
  if (!view || !view->created)
    return;
  view->focused = focus;
  // Headless Chromium gives focus to one page target at a time (the one
  // made or activated last). Focus emulation lets every view that has the
  // program's focus keep it, whatever other views do; without it a view
  // that is not the active target is blurred.
  SendInput(view, "Emulation.setFocusEmulationEnabled", {{"enabled", focus}});
  if (focus && client()) {
    client()->Send("Target.activateTarget", {{"targetId", view->target_id}},
                   "", nullptr);
  }
}

void ChromiumBackend::SendCaptureLost(int view_id) {
  DCHECK(CefCurrentlyOn(TID_UI));
  View* view = FindView(view_id);
  if (!view || !view->created || !view->held_buttons)
    return;
  // A window gives up the capture before it passes on the button release
  // that ended it (ReleaseCapture raises the capture loss first), so the
  // buttons are let go only after the calls already under way: a release
  // that follows at once is the end of an ordinary click, not a lost one.
  view->capture_lost_buttons |= view->held_buttons;
  std::weak_ptr<int> alive = generation_;
  CefPostTask(TID_UI, CefCreateClosureTask([this, alive, view_id] {
                if (!alive.expired())
                  ReleaseLostButtons(view_id);
              }));
}

void ChromiumBackend::ReleaseLostButtons(int view_id) {
  View* view = FindView(view_id);
  if (!view || !view->created)
    return;
  const int lost = view->capture_lost_buttons & view->held_buttons;
  view->capture_lost_buttons = 0;
  // The view no longer gets the mouse: the buttons it still holds are let
  // go outside the view, where no element is (so no click follows), and a
  // drag or a pressed button in the page ends instead of sticking.
  const cef_mouse_button_type_t buttons[] = {MBT_LEFT, MBT_RIGHT, MBT_MIDDLE};
  for (cef_mouse_button_type_t button : buttons) {
    if (!(lost & ButtonBit(button)))
      continue;
    view->held_buttons &= ~ButtonBit(button);
    CefMouseEvent event;
    event.x = -1;
    event.y = -1;
    SendInput(view, "Input.dispatchMouseEvent",
              DevToolsMouseClickParams(event, button, true, 0));
  }
}

// Frame rate and titles ------------------------------------------------------

void ChromiumBackend::SetFrameRate(int view_id, int frame_rate) {
  if (View* view = FindView(view_id))
    view->params.frame_rate = frame_rate;
}

void ChromiumBackend::AckScreencastFrame(View* view, int session) {
  const int rate = std::clamp(
      view->params.frame_rate > 0 ? view->params.frame_rate : 30, 1, 60);
  const auto interval = std::chrono::microseconds(1000000 / rate);
  const auto now = std::chrono::steady_clock::now();
  const auto due = view->last_ack + interval;
  const int view_id = view->params.view_id;
  if (due <= now) {
    view->last_ack = now;
    SendToView(view_id, "Page.screencastFrameAck", {{"sessionId", session}},
               nullptr);
    return;
  }
  view->last_ack = due;
  const int64_t delay_ms =
      std::chrono::duration_cast<std::chrono::microseconds>(due - now).count() /
          1000 +
      1;
  std::weak_ptr<int> alive = generation_;
  CefPostDelayedTask(TID_UI, CefCreateClosureTask([this, alive, view_id,
                                                   session] {
                       if (alive.expired())
                         return;
                       SendToView(view_id, "Page.screencastFrameAck",
                                  {{"sessionId", session}}, nullptr);
                     }),
                     delay_ms);
}

void ChromiumBackend::OnBindingCalled(View* view, const json& params) {
  if (StringOf(params, "name") != kTitleBinding)
    return;
  auto context = view->contexts.find(view->main_frame_id);
  if (context == view->contexts.end() ||
      context->second != IntOf(params, "executionContextId", -1)) {
    return;
  }
  OnDocumentReady(view, params);
}

// Editing, IME, drag and drop, find, zoom, PDF (chromium_editing.h) -----------

void ChromiumBackend::EditCommand(int view_id,
                                  const std::string& frame_key,
                                  BackendEditCommand command) {
  View* view = FindView(view_id);
  if (view && view->created && editing_)
    editing_->EditCommand(view_id, command);
}

void ChromiumBackend::SetZoomLevel(int view_id, double level) {
  if (FindView(view_id) && editing_)
    editing_->SetZoomLevel(view_id, level);
}

void ChromiumBackend::ImeSetComposition(
    int view_id,
    const CefString& text,
    const std::vector<CefCompositionUnderline>& underlines,
    const CefRange& replacement_range,
    const CefRange& selection_range) {
  // DevTools takes no underlines: Chromium draws its own.
  View* view = FindView(view_id);
  if (view && view->created && editing_) {
    editing_->ImeSetComposition(view_id, text, replacement_range,
                                selection_range);
  }
}

void ChromiumBackend::ImeCommitText(int view_id,
                                    const CefString& text,
                                    const CefRange& replacement_range,
                                    int relative_cursor_pos) {
  View* view = FindView(view_id);
  if (view && view->created && editing_)
    editing_->ImeCommitText(view_id, text, replacement_range);
}

void ChromiumBackend::ImeFinishComposingText(int view_id,
                                             bool keep_selection) {
  View* view = FindView(view_id);
  if (view && view->created && editing_)
    editing_->ImeFinishComposingText(view_id);
}

void ChromiumBackend::ImeCancelComposition(int view_id) {
  View* view = FindView(view_id);
  if (view && view->created && editing_)
    editing_->ImeCancelComposition(view_id);
}

void ChromiumBackend::DragTargetEnter(int view_id,
                                      CefRefPtr<CefDragData> data,
                                      const CefMouseEvent& event,
                                      cef_drag_operations_mask_t allowed) {
  View* view = FindView(view_id);
  if (!view || !view->created || !editing_)
    return;
  view->mouse_x = event.x;
  view->mouse_y = event.y;
  editing_->DragTargetEnter(view_id, data, event, allowed);
}

void ChromiumBackend::DragTargetOver(int view_id,
                                     const CefMouseEvent& event,
                                     cef_drag_operations_mask_t allowed) {
  View* view = FindView(view_id);
  if (!view || !view->created || !editing_)
    return;
  view->mouse_x = event.x;
  view->mouse_y = event.y;
  editing_->DragTargetOver(view_id, event, allowed);
}

void ChromiumBackend::DragTargetLeave(int view_id) {
  View* view = FindView(view_id);
  if (view && view->created && editing_)
    editing_->DragTargetLeave(view_id);
}

void ChromiumBackend::DragTargetDrop(int view_id, const CefMouseEvent& event) {
  View* view = FindView(view_id);
  if (!view || !view->created || !editing_)
    return;
  view->mouse_x = event.x;
  view->mouse_y = event.y;
  editing_->DragTargetDrop(view_id, event);
}

void ChromiumBackend::DragSourceEndedAt(int view_id,
                                        int x,
                                        int y,
                                        cef_drag_operations_mask_t op) {
  if (editing_)
    editing_->DragSourceEndedAt(view_id, x, y);
}

void ChromiumBackend::DragSourceSystemDragEnded(int view_id) {
  View* view = FindView(view_id);
  if (view && view->created && editing_)
    editing_->DragSourceSystemDragEnded(view_id);
}

void ChromiumBackend::OnDragIntercepted(View* view, const json& params) {
  if (editing_)
    editing_->OnDragIntercepted(view->params.view_id, params);
}

void ChromiumBackend::Find(int view_id,
                           int identifier,
                           const CefString& text,
                           bool forward,
                           bool match_case,
                           bool find_next) {
  View* view = FindView(view_id);
  if (view && view->created && editing_) {
    editing_->Find(view_id, identifier, text.ToString(), forward, match_case,
                   find_next);
  }
}

void ChromiumBackend::StopFinding(int view_id, bool clear_selection) {
  if (editing_)
    editing_->StopFinding(view_id, clear_selection);
}

void ChromiumBackend::PrintToPDF(int view_id,
                                 const std::string& path,
                                 const CefPdfPrintSettings& settings,
                                 std::function<void(bool ok)> done) {
  View* view = FindView(view_id);
  if (!view || !view->created || !editing_) {
    CefPostTask(TID_UI, CefCreateClosureTask([done] { done(false); }));
    return;
  }
  editing_->PrintToPDF(view_id, path, settings, std::move(done));
}

}  // namespace cef_internal
