// Quillon's windowless browsers on the Chromium back end, side by side with
// plain headless Chromium driven over the same DevTools pipe doing the same
// work, in one run (a noisy machine slows both):
//   - time from CreateBrowser to the first OnPaint of a local page, against
//     Chromium's own time from Target.createTarget to the first screencast
//     frame of that page;
//   - frames per second of a CSS animation at 1920x1080 (OnPaint calls,
//     against screencast frames acknowledged at once);
//   - the cost of one paint, from the frame's arrival to the return of
//     OnPaint, at 800x600 and 1920x1080 (the plain side: decoding the same
//     frames only);
//   - CPU of the browser process while a static page shows, over 10 s;
//   - resident memory of the browser process (Chromium excluded).
// The plain side runs first, in a child process of its own, so that its
// memory and CPU are its own. Pages come from tests/e2e/test_server.py.
//
// Run: build/bench/chromium_backend_bench [--quick]
// (--quick: fewer rounds and 2 s instead of 10 s of CPU measuring.)

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "test_server.h"
#include "backend/chromium/chromium_backend.h"
#include "backend/chromium/chromium_process.h"
#include "backend/chromium/frame_decoder.h"
#include "cef_app.h"
#include "cef_browser.h"
#include "cef_client.h"
#include "context.h"
#include "win32/pump_until.h"

namespace {

using Clock = std::chrono::steady_clock;
using cef_internal::ChromiumBackend;
using cef_internal::DevToolsClient;
using cef_internal::DevToolsEvent;
using cef_internal::DevToolsResult;
using nlohmann::json;

// Converts a duration to fractional milliseconds, e.g. 1500 µs gives 1.5.
double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// Sorts a copy and takes the element at size/2, so for an even count it is the upper of the two
// middle values: {1, 2, 3, 4} gives 3. An empty list gives 0.
double Median(std::vector<double> values) {
  if (values.empty())
    return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// User plus system CPU of the whole calling process, all threads together, in seconds.
double CpuSeconds() {
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 +
         usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

// CPU time of the calling thread only, in ms; time spent waiting does not count.
double ThreadCpuMs() {
  timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// Reads this process's VmRSS line, e.g. "VmRSS:   51200 kB": atof skips the spaces, stops at " kB"
// and reads 51200, which /1024 turns into 50 MB. It returns 0 when no such line is found.
double ResidentMb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0)
      return atof(line.c_str() + 6) / 1024.0;
  }
  return 0;
}

// Both the background colour and the moving, rotating square change continuously, so the page
// never stops producing frames.
const char kAnimation[] = R"(<!doctype html>
<html><head><title>spin</title><style>
html, body { margin: 0; height: 100% }
@keyframes shift { from { background: #102040 } to { background: #f0e0c0 } }
body { animation: shift 1s linear infinite alternate }
div { width: 200px; height: 200px; background: #c03030;
      animation: move 2s linear infinite alternate }
@keyframes move { from { transform: translate(0, 0) }
                  to { transform: translate(1500px, 700px) rotate(180deg) } }
</style></head><body><div></div></body></html>)";

// The local page server of the end-to-end tests.
using Server = e2e::TestServer;

// Defaults of a full run; --quick lowers all three.
struct Options {
  int rounds = 5;
  int animation_seconds = 5;
  int cpu_seconds = 10;
};

using Results = std::map<std::string, double>;

// Plain Chromium -------------------------------------------------------------

// The DevTools client's closures, run on the main thread.
class Queue {
 public:
  // Any thread may post here; notify_one wakes the single RunUntil waiter.
  void Post(std::function<void()> closure) {
    std::lock_guard<std::mutex> lock(lock_);
    closures_.push_back(std::move(closure));
    cv_.notify_one();
  }
  // Runs closures until |done| or |seconds| passed.
  bool RunUntil(const std::function<bool()>& done, double seconds) {
    // Seconds become whole milliseconds, e.g. 0.5 gives 500 ms.
    const auto deadline =
        Clock::now() + std::chrono::milliseconds(int(seconds * 1000));
    while (!done()) {
      std::function<void()> closure;
      {
        std::unique_lock<std::mutex> lock(lock_);
        // On timeout it returns done(), not false, so a condition that the last closure met still
        // counts as reached.
        if (!cv_.wait_until(lock, deadline, [&] { return !closures_.empty(); }))
          return done();
        closure = std::move(closures_.front());
        closures_.pop_front();
      }
      // Runs outside the lock, so a closure may Post more without deadlocking.
      closure();
    }
    return true;
  }

 private:
  std::mutex lock_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> closures_;
};

class Plain {
 public:
  bool Start() {
    // The process gets a poster that queues its closures, so they run only while some RunUntil
    // runs on this thread.
    process_ = std::make_unique<cef_internal::ChromiumProcess>(
        [this](std::function<void()> c) { queue_.Post(std::move(c)); });
    return process_->Start(cef_internal::ChromiumLaunchOptions(), nullptr);
  }
  ~Plain() {
    if (process_)
      process_->Stop();
  }

  // Sends and waits for the answer.
  json Call(const std::string& method,
            json params,
            const std::string& session = std::string()) {
    // done and result live on this frame; the answer's callback runs inside RunUntil below. If no
    // answer comes within 20 s, result stays a default json.
    bool done = false;
    json result;
    process_->client()->Send(method, std::move(params), session,
                             [&](const DevToolsResult& r) {
                               result = r.result;
                               done = true;
                             });
    queue_.RunUntil([&] { return done; }, 20);
    return result;
  }

  // A page target of width x height with a screencast running; |on_frame|
  // gets each frame's params (acknowledged at once). Navigates to |url|.
  // Returns the session.
  std::string Open(const std::string& url,
                   int width,
                   int height,
                   std::function<void(const json&)> on_frame) {
    // The target opens on about:blank, so the subscription and the screencast are in place before
    // the page loads and its first frame is seen.
    target_ = Call("Target.createTarget", {{"url", "about:blank"}})["targetId"];
    std::string session =
        Call("Target.attachToTarget", {{"targetId", target_}, {"flatten", true}})
            ["sessionId"];
    // Each frame is acknowledged before on_frame runs; the sessionId in the frame's params is the
    // frame's own number, which the ack sends back.
    subscription_ = process_->client()->Subscribe(
        "Page.screencastFrame", session,
        [this, session, on_frame](const DevToolsEvent& event) {
          process_->client()->Send(
              "Page.screencastFrameAck",
              {{"sessionId", event.params.value("sessionId", 0)}}, session,
              nullptr);
          on_frame(event.params);
        });
    // Sent one after the other without waiting, as the engine does.
    auto send = [this, &session](const char* method, json params) {
      process_->client()->Send(method, std::move(params), session, nullptr);
    };
    // The viewport becomes width x height at scale 1, so frames match the size the engine side
    // renders.
    send("Emulation.setDeviceMetricsOverride", {{"width", width},
                                                {"height", height},
                                                {"deviceScaleFactor", 1},
                                                {"mobile", false}});
    send("Page.enable", json::object());
    send("Page.startScreencast", {{"format", "jpeg"},
                                  {"quality", 90},
                                  {"maxWidth", width},
                                  {"maxHeight", height}});
    send("Page.navigate", {{"url", url}});
    return session;
  }
  // Unsubscribing first keeps late frames from reaching an on_frame whose captures may be gone.
  void Close() {
    process_->client()->Unsubscribe(subscription_);
    Call("Target.closeTarget", {{"targetId", target_}});
  }
  Queue& queue() { return queue_; }

 private:
  Queue queue_;
  std::unique_ptr<cef_internal::ChromiumProcess> process_;
  std::string target_;
  int subscription_ = 0;
};

Results RunPlain(const Server& server, const Options& options) {
  Results results;
  Plain plain;
  if (!plain.Start())
    return results;
  std::vector<double> first;
  for (int i = 0; i < options.rounds; ++i) {
    int frames = 0;
    // Started before Open, so the createTarget and attach round trips count towards the time to
    // the first frame.
    const auto started = Clock::now();
    plain.Open(server.Url("/color/3060a0"), 800, 600,
               [&](const json&) { frames++; });
    // If no frame comes, the loop gives up after 20 s and about 20000 ms is recorded for this
    // round.
    plain.queue().RunUntil([&] { return frames > 0; }, 20);
    first.push_back(Ms(Clock::now() - started));
    plain.Close();
  }
  results["first_paint_ms"] = Median(first);

  for (int size : {800, 1920}) {
    const int height = size == 800 ? 600 : 1080;
    int frames = 0;
    std::vector<double> decode;
    std::vector<double> decode_cpu;
    std::vector<uint8_t> scratch;
    cef_internal::BgraFrame frame;
    // Each frame is decoded on this thread inside RunUntil and timed both by wall clock and by
    // thread CPU.
    plain.Open(server.Url("/spin.html"), size, height, [&](const json& p) {
      frames++;
      const auto started = Clock::now();
      const double cpu = ThreadCpuMs();
      std::string error;
      cef_internal::DecodeScreencastFrame(
          p.contains("data") ? p["data"].get_ref<const std::string&>()
                             : std::string(),
          &scratch, &frame, &error);
      decode.push_back(Ms(Clock::now() - started));
      decode_cpu.push_back(ThreadCpuMs() - cpu);
    });
    // The first second is run and discarded, then the counters are reset so that only steady
    // frames count.
    plain.queue().RunUntil([] { return false; }, 1);
    frames = 0;
    decode.clear();
    decode_cpu.clear();
    // A condition that is never true makes RunUntil run closures for the full period.
    plain.queue().RunUntil([] { return false; }, options.animation_seconds);
    // For example, 150 frames in 5 s give 30 fps.
    results["fps_" + std::to_string(size)] =
        double(frames) / options.animation_seconds;
    results["paint_ms_" + std::to_string(size)] = Median(decode);
    results["paint_cpu_ms_" + std::to_string(size)] = Median(decode_cpu);
    plain.Close();
  }

  plain.Open(server.Url("/color/3060a0"), 1920, 1080, [](const json&) {});
  plain.queue().RunUntil([] { return false; }, 2);
  // CpuSeconds and ResidentMb here measure this child process only, not the Chromium it drives.
  const double cpu = CpuSeconds();
  plain.queue().RunUntil([] { return false; }, options.cpu_seconds);
  // For example, 0.05 s of CPU over 10 s gives 0.5 (percent of one core).
  results["cpu_percent"] = (CpuSeconds() - cpu) * 100 / options.cpu_seconds;
  results["rss_mb"] = ResidentMb();
  plain.Close();
  return results;
}

// Quillon --------------------------------------------------------------------

class Client : public CefClient,
               public CefLifeSpanHandler,
               public CefRenderHandler {
 public:
  Client(int width, int height) : width_(width), height_(height) {}
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  CefRefPtr<CefRenderHandler> GetRenderHandler() override { return this; }
  // The browser arrives here asynchronously after CreateBrowser; CloseBrowser waits for it.
  void OnAfterCreated(CefRefPtr<CefBrowser> b) override { browser = b; }
  void OnBeforeClose(CefRefPtr<CefBrowser>) override { closed = true; }
  bool GetViewRect(CefRefPtr<CefBrowser>, CefRect& rect) override {
    rect = CefRect(0, 0, width_, height_);
    return true;
  }
  // Copies the dirty rectangles, as a program's upload reads them.
  void OnPaint(CefRefPtr<CefBrowser>,
               PaintElementType,
               const RectList& dirty,
               const void* buffer,
               int width,
               int height) override {
    // copy keeps a full frame; each dirty row is copied to the same offset it has in buffer. For
    // x=10, y=2, width 100 in an 800-wide frame, that is 400 bytes at (2*800+10)*4 = 6440.
    paints++;
    copy.resize(size_t(width) * height * 4);
    const uint8_t* in = static_cast<const uint8_t*>(buffer);
    for (const CefRect& r : dirty) {
      for (int y = r.y; y < r.y + r.height; ++y) {
        const size_t at = (size_t(y) * width + r.x) * 4;
        memcpy(&copy[at], in + at, size_t(r.width) * 4);
      }
    }
  }
  CefRefPtr<CefBrowser> browser;
  bool closed = false;
  int paints = 0;
  std::vector<uint8_t> copy;

 private:
  int width_, height_;
  IMPLEMENT_REFCOUNTING(Client);
};

using win32::testing::PumpFor;
using win32::testing::PumpUntil;

CefRefPtr<Client> OpenBrowser(const std::string& url,
                              int width,
                              int height,
                              int frame_rate) {
  // Creation is asynchronous: the client is returned before its browser exists.
  CefRefPtr<Client> client = new Client(width, height);
  CefWindowInfo info;
  info.SetAsWindowless(nullptr);
  CefBrowserSettings settings;
  settings.windowless_frame_rate = frame_rate;
  CefBrowserHost::CreateBrowser(info, client.get(), url, settings, nullptr);
  return client;
}

void CloseBrowser(CefRefPtr<Client> client) {
  // If the browser is still null after pumping, there is nothing to close.
  PumpUntil([&] { return client->browser != nullptr; });
  if (!client->browser)
    return;
  // true forces the close; OnBeforeClose then sets closed.
  client->browser->GetHost()->CloseBrowser(true);
  PumpUntil([&] { return client->closed; });
  client->browser = nullptr;
}

Results RunQuillon(const Server& server, const Options& options) {
  Results results;
  cef_internal::SetLaunchRendererHost(false);
  CefSettings settings;
  settings.windowless_rendering_enabled = 1;
  // Static, so the argument storage outlives this function.
  static char arg0[] = "chromium_backend_bench";
  static char* argv[] = {arg0, nullptr};
  if (!CefInitialize(CefMainArgs(1, argv), settings, nullptr, nullptr))
    return results;
  // The cast is null when the backend is not a ChromiumBackend; paint figures are then skipped and
  // their rows show -1.
  ChromiumBackend* backend =
      dynamic_cast<ChromiumBackend*>(cef_internal::GetBackend());

  std::vector<double> first;
  for (int i = 0; i < options.rounds; ++i) {
    const auto started = Clock::now();
    CefRefPtr<Client> client =
        OpenBrowser(server.Url("/color/3060a0"), 800, 600, 30);
    PumpUntil([&] { return client->paints > 0; });
    first.push_back(Ms(Clock::now() - started));
    CloseBrowser(client);
  }
  results["first_paint_ms"] = Median(first);

  for (int size : {800, 1920}) {
    const int height = size == 800 ? 600 : 1080;
    // 60: as fast as Chromium goes, as the plain side.
    CefRefPtr<Client> client =
        OpenBrowser(server.Url("/spin.html"), size, height, 60);
    // One second of warm-up; before and costs_before mark where the measured period starts.
    PumpFor(std::chrono::seconds(1));
    const int before = client->paints;
    const size_t costs_before =
        backend ? backend->paint_costs_us().size() : 0;
    PumpFor(std::chrono::seconds(options.animation_seconds));
    results["fps_" + std::to_string(size)] =
        double(client->paints - before) / options.animation_seconds;
    if (backend) {
      const std::vector<int64_t>& costs = backend->paint_costs_us();
      const std::vector<int64_t>& cpu = backend->paint_cpu_us();
      std::vector<double> ms, cpu_ms;
      // Only entries recorded during the measured seconds are used; std::min keeps the start
      // within the vector.
      for (size_t i = std::min(costs_before, costs.size()); i < costs.size();
           ++i) {
        // Microseconds to milliseconds.
        ms.push_back(costs[i] / 1000.0);
        cpu_ms.push_back(cpu[i] / 1000.0);
      }
      results["paint_ms_" + std::to_string(size)] = Median(ms);
      results["paint_cpu_ms_" + std::to_string(size)] = Median(cpu_ms);
    }
    CloseBrowser(client);
  }

  CefRefPtr<Client> client =
      OpenBrowser(server.Url("/color/3060a0"), 1920, 1080, 30);
  PumpFor(std::chrono::seconds(2));
  const double cpu = CpuSeconds();
  // The program's loop waits for messages; it does not spin.
  // A thread timer wakes it now and then to look at the clock.
  const auto until = Clock::now() + std::chrono::seconds(options.cpu_seconds);
  // A thread timer with no window posts WM_TIMER to this thread every 100 ms, so the blocking
  // GetMessageW returns and the clock is checked at least that often.
  const UINT_PTR timer = SetTimer(nullptr, 0, 100, nullptr);
  while (Clock::now() < until) {
    MSG msg;
    // GetMessageW gives 0 for WM_QUIT and -1 on error; such messages are not dispatched and the
    // loop keeps waiting.
    if (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  KillTimer(nullptr, timer);
  results["cpu_percent"] = (CpuSeconds() - cpu) * 100 / options.cpu_seconds;
  results["rss_mb"] = ResidentMb();
  CloseBrowser(client);
  // Shutdown comes after the last browser has closed.
  CefShutdown();
  return results;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  // Only the first argument is looked at.
  if (argc > 1 && strcmp(argv[1], "--quick") == 0) {
    options.rounds = 3;
    options.animation_seconds = 3;
    options.cpu_seconds = 2;
  }
  // mkdtemp replaces the XXXXXX in place, so root_pattern then holds the created directory.
  char root_pattern[] = "/tmp/quillon-bench-XXXXXX";
  if (!mkdtemp(root_pattern))
    return 1;
  const std::string root = root_pattern;
  {
    // The temporary stream is flushed and closed at the end of this statement, before the server
    // starts.
    std::ofstream(root + "/spin.html") << kAnimation;
  }
  Server server;
  if (!server.Start({"--root", root})) {
    fprintf(stderr, "bench: the test server did not start\n");
    return 1;
  }

  // The plain side in a child of its own; its figures come back as text.
  int results_pipe[2];
  if (pipe(results_pipe) != 0)
    return 1;
  // The fork comes before the engine is initialised in this process; the parent reads to EOF and
  // reaps the child before RunQuillon, so the two sides never run at once.
  const pid_t child = fork();
  if (child == 0) {
    close(results_pipe[0]);
    Results plain = RunPlain(server, options);
    std::string text;
    for (const auto& r : plain)
      text += r.first + " " + std::to_string(r.second) + "\n";
    // One write of all lines; on failure the child exits with 1 and the parent parses whatever
    // arrived.
    if (write(results_pipe[1], text.data(), text.size()) < 0)
      _exit(1);
    _exit(0);
  }
  close(results_pipe[1]);
  std::string text;
  char buffer[4096];
  ssize_t got;
  // EOF comes when the child's write end closes at its exit.
  while ((got = read(results_pipe[0], buffer, sizeof(buffer))) > 0)
    text.append(buffer, got);
  close(results_pipe[0]);
  waitpid(child, nullptr, 0);
  Results plain;
  {
    size_t at = 0;
    // Each "key value" line becomes an entry, e.g. "fps_800 29.800000" sets plain["fps_800"] to
    // 29.8; lines without a space are skipped, and a last line without a newline is still read.
    while (at < text.size()) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos)
        end = text.size();
      const std::string line = text.substr(at, end - at);
      const size_t space = line.find(' ');
      if (space != std::string::npos)
        plain[line.substr(0, space)] = atof(line.c_str() + space + 1);
      at = end + 1;
    }
  }

  Results quillon = RunQuillon(server, options);

  struct Row {
    const char* key;
    const char* what;
    const char* goal;
  };
  // The goal texts are only printed; nothing checks them.
  const Row rows[] = {
      {"first_paint_ms", "create to first paint (ms)", "ratio <= 1.3"},
      {"paint_ms_800", "one paint 800x600 (ms, median)", "-"},
      {"paint_ms_1920", "one paint 1920x1080 (ms, median)", "< 8 ms"},
      {"paint_cpu_ms_800", "  its CPU time 800x600 (ms, median)", "-"},
      {"paint_cpu_ms_1920", "  its CPU time 1920x1080 (ms, median)", "-"},
      {"fps_800", "animation fps 800x600", "-"},
      {"fps_1920", "animation fps 1920x1080", ">= 30"},
      {"cpu_percent", "CPU, static page (% of a core)", "< 1%"},
      {"rss_mb", "resident memory (MB, Chromium excluded)", "< 60 MB"},
  };
  printf("%-42s %10s %10s %7s  %s\n", "measure", "quillon", "plain", "ratio",
         "goal");
  for (const Row& row : rows) {
    // A missing figure prints as -1; the ratio is q/p when p > 0 (q=12, p=10 gives 1.20),
    // otherwise 0.
    const double q = quillon.count(row.key) ? quillon[row.key] : -1;
    const double p = plain.count(row.key) ? plain[row.key] : -1;
    printf("%-42s %10.2f %10.2f %7.2f  %s\n", row.what, q, p,
           p > 0 ? q / p : 0.0, row.goal);
  }
  printf("(plain: Chromium driven directly; its paint is the decode only)\n");
  std::filesystem::remove_all(root);
  return 0;
}
