// The player's browser against plain headless Chromium, in one run (a noisy
// machine slows both sides alike):
//   - create command to first frame on screen: quillon-player sends the
//     create command for a local page and this program polls the player
//     window's pixels until the page's colour shows; against Chromium's own
//     time until a screencast frame shows the same page's colour, from
//     Target.createTarget with Chromium already running, and from Chromium's
//     launch (quillon starts its Chromium for each create, so the second
//     figure is the like-for-like one);
//   - OnPaint to SwapBuffers of the output window at 1920x1080: a full-view
//     frame handed to OsrWindowWin::OnPaint in this process (engine on the
//     fake back end, so only the upload, draw and swap are timed;
//     frame_paint_bench splits that cost);
//   - resident memory of quillon showing one page (Chromium's processes are
//     its children and are not counted), and how much of it is private and
//     how much is clean pages of shared libraries.
//
// Run under a display of at least 1920x1080, e.g.
//   Xvfb :70 -screen 0 1920x1200x24 -nolisten tcp &
//   DISPLAY=:70 build/bench/player_bench [--rounds N] [--paint-only]

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/command_record.h"
#include "backend/chromium/chromium_process.h"
#include "backend/chromium/frame_decoder.h"
#include "backend/fake/fake_backend.h"
#include "browser/browser_window.h"
#include "browser/browser_window_osr_win.h"
#include "browser/main_message_loop_std.h"
#include "cef_app.h"
#include "cef_browser.h"
#include "cef_task.h"
#include "context.h"
#include "test_server.h"
#include "win32/pump_until.h"
#include "win32/screenshot.h"

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> values) {
  if (values.empty())
    return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double Percentile(std::vector<double> values, double p) {
  if (values.empty())
    return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, size_t(p * values.size()))];
}

// VmRSS of `pid` in MB; 0 when it cannot be read.
// Resident memory of `pid` by kind, in MB, from /proc/<pid>/smaps: what is
// private to the process (anonymous and written pages) and what is a clean
// page of a shared library, which every process using that library maps
// and the kernel can drop and read back at will. The GL driver's LLVM is
// the largest of those.
struct ResidentSplit {
  double anonymous = 0;
  double private_dirty = 0;
  double file_clean = 0;
  double llvm = 0;
};

ResidentSplit ResidentSplitMb(int pid) {
  ResidentSplit split;
  std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
  std::string line;
  bool llvm = false;
  auto kb = [&line](const char* key) {
    const size_t n = strlen(key);
    return line.compare(0, n, key) == 0 ? atof(line.c_str() + n) / 1024.0 : 0.0;
  };
  while (std::getline(smaps, line)) {
    // A mapping's header: "start-end perms offset dev inode [path]".
    if (!line.empty() && isxdigit(static_cast<unsigned char>(line[0])) &&
        line.find('-') < line.find(' ')) {
      llvm = line.find("libLLVM") != std::string::npos;
      continue;
    }
    split.anonymous += kb("Anonymous:");
    split.private_dirty += kb("Private_Dirty:");
    split.file_clean += kb("Shared_Clean:") + kb("Private_Clean:");
    if (llvm)
      split.llvm += kb("Rss:");
  }
  return split;
}

double ResidentMb(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0)
      return atof(line.c_str() + 6) / 1024.0;
  }
  return 0;
}

constexpr uint32_t kPageColor = 0x3060a0;

bool Near(uint32_t a, uint32_t b) {
  for (int shift = 0; shift <= 16; shift += 8) {
    int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
    if (d > 12 || d < -12)
      return false;
  }
  return true;
}

// The local page server of the end-to-end tests.
using Server = e2e::TestServer;

// Plain Chromium
// ---------------------------------------------------------------

// The DevTools client's closures, run on this thread.
class Queue {
 public:
  void Post(std::function<void()> closure) {
    std::lock_guard<std::mutex> lock(lock_);
    closures_.push_back(std::move(closure));
    cv_.notify_one();
  }
  void RunUntil(const std::function<bool()>& done, double seconds) {
    const auto deadline =
        Clock::now() + std::chrono::milliseconds(int(seconds * 1000));
    while (!done()) {
      std::function<void()> closure;
      {
        std::unique_lock<std::mutex> lock(lock_);
        if (!cv_.wait_until(lock, deadline, [&] { return !closures_.empty(); }))
          return;
        closure = std::move(closures_.front());
        closures_.pop_front();
      }
      closure();
    }
  }

 private:
  std::mutex lock_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> closures_;
};

// True when a screencast frame's centre shows the page's colour (the first
// frames of a new target are about:blank's white).
bool FrameShowsPage(const cef_internal::DevToolsEvent& event) {
  auto data = event.params.find("data");
  if (data == event.params.end() || !data->is_string())
    return false;
  std::vector<uint8_t> scratch;
  cef_internal::BgraFrame frame;
  std::string error;
  if (!cef_internal::DecodeScreencastFrame(data->get_ref<const std::string&>(),
                                           &scratch, &frame, &error) ||
      frame.empty())
    return false;
  const uint8_t* p =
      &frame.pixels[(size_t(frame.height / 2) * frame.width + frame.width / 2) *
                    4];
  return Near(uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0], kPageColor);
}

// Median ms until plain Chromium's screencast shows `url` at 800x600: from
// Target.createTarget with Chromium already running, or (`with_launch`) from
// starting Chromium, which is what quillon has to do for every create.
double PlainFirstFrame(const std::string& url, int rounds, bool with_launch) {
  Queue queue;
  std::unique_ptr<cef_internal::ChromiumProcess> process;
  auto start = [&] {
    process = std::make_unique<cef_internal::ChromiumProcess>(
        [&queue](std::function<void()> c) { queue.Post(std::move(c)); });
    return process->Start(cef_internal::ChromiumLaunchOptions(), nullptr);
  };
  if (!with_launch && !start())
    return 0;
  std::vector<double> times;
  for (int i = 0; i < rounds; ++i) {
    const auto started = Clock::now();
    if (with_launch && !start())
      return 0;
    cef_internal::DevToolsClient* client = process->client();
    auto call = [&](const std::string& method, json params,
                    const std::string& session) {
      bool done = false;
      json result;
      client->Send(method, std::move(params), session,
                   [&](const cef_internal::DevToolsResult& r) {
                     result = r.result;
                     done = true;
                   });
      queue.RunUntil([&] { return done; }, 20);
      return result;
    };
    std::string target =
        call("Target.createTarget", {{"url", "about:blank"}}, "")["targetId"];
    std::string session =
        call("Target.attachToTarget", {{"targetId", target}, {"flatten", true}},
             "")["sessionId"];
    bool shown = false;
    auto send = [&](const char* method, json params) {
      client->Send(method, std::move(params), session, nullptr);
    };
    int subscription = client->Subscribe(
        "Page.screencastFrame", session,
        [&](const cef_internal::DevToolsEvent& event) {
          send("Page.screencastFrameAck",
               {{"sessionId", event.params.value("sessionId", 0)}});
          if (FrameShowsPage(event))
            shown = true;
        });
    send("Emulation.setDeviceMetricsOverride", {{"width", 800},
                                                {"height", 600},
                                                {"deviceScaleFactor", 1},
                                                {"mobile", false}});
    send("Page.enable", json::object());
    send("Page.startScreencast", {{"format", "jpeg"},
                                  {"quality", 90},
                                  {"maxWidth", 800},
                                  {"maxHeight", 600}});
    send("Page.navigate", {{"url", url}});
    queue.RunUntil([&] { return shown; }, 20);
    if (shown)
      times.push_back(Ms(Clock::now() - started));
    client->Unsubscribe(subscription);
    call("Target.closeTarget", {{"targetId", target}}, "");
    if (with_launch)
      process->Stop();
  }
  if (!with_launch)
    process->Stop();
  return Median(times);
}

// Quillon through the player
// ---------------------------------------------------

struct PlayerResult {
  double first_frame_ms = 0;  // 0: the page never showed.
  double resident_mb = 0;
  ResidentSplit split;
};

// One player run: create command to the page's colour in the player's
// window, then quillon's resident memory with the page showing.
PlayerResult RunPlayerOnce(const std::string& url) {
  PlayerResult result;
  std::string command = std::string("'") + QUILLON_PLAYER_PATH +
                        "' --quillon '" + QUILLON_PATH +
                        "' --size 800x600 create " + url +
                        " wait 8000 destroy wait-exit 5000 2>/dev/null";
  FILE* player = popen(command.c_str(), "r");
  if (!player)
    return result;
  std::mutex lock;
  std::vector<std::pair<std::string, Clock::time_point>> lines;
  std::atomic<bool> ended{false};
  std::thread reader([&] {
    char buffer[512];
    while (fgets(buffer, sizeof(buffer), player)) {
      std::lock_guard<std::mutex> hold(lock);
      lines.emplace_back(buffer, Clock::now());
    }
    ended = true;
  });
  unsigned long window = 0;
  int quillon_pid = 0;
  Clock::time_point create_sent{};
  bool sent = false;
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  while (!ended && Clock::now() < deadline && !result.first_frame_ms) {
    {
      std::lock_guard<std::mutex> hold(lock);
      for (auto& [line, at] : lines) {
        sscanf(line.c_str(), "player-window 0x%lx", &window);
        sscanf(line.c_str(), "quillon-started %d", &quillon_pid);
        if (!sent && line.rfind("sent create", 0) == 0) {
          sent = true;
          create_sent = at;
        }
      }
    }
    if (!sent || !window) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
    std::string error;
    if (win32::CaptureWindowPixels(reinterpret_cast<HWND>(window), &pixels,
                                   &width, &height, &error) &&
        width > 400 && height > 300 &&
        Near(pixels[size_t(300) * width + 400] & 0xFFFFFF, kPageColor))
      result.first_frame_ms = Ms(Clock::now() - create_sent);
  }
  if (result.first_frame_ms && quillon_pid) {
    // Let the page settle before reading the memory.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    result.resident_mb = ResidentMb(quillon_pid);
    result.split = ResidentSplitMb(quillon_pid);
  }
  reader.join();
  pclose(player);
  return result;
}

// OnPaint to SwapBuffers
// -------------------------------------------------------

class NullDelegate : public client::BrowserWindow::Delegate {
 public:
  void BrowserCreated(CefRefPtr<CefBrowser> browser) override {
    created = true;
  }
  void BrowserWindowGone() override { gone = true; }
  void AddressChanged(const std::string&) override {}
  void TitleChanged(const std::string&) override {}
  void FullscreenChanged(bool) override {}
  void LoadingStateChanged(bool, bool, bool) override {}
  void DraggableRegionsChanged(
      const std::vector<CefDraggableRegion>&) override {}
  bool created = false;
  bool gone = false;
};

using win32::testing::PumpFor;
using win32::testing::PumpUntil;

// OnPaint times (ms) of `frames` full 1920x1080 view frames and of as many
// 200x200 dirty-rectangle frames.
bool PaintTimes(int frames,
                std::vector<double>* full,
                std::vector<double>* small) {
  const int kWidth = 1920, kHeight = 1080;
  cef_internal::SetLaunchRendererHost(false);
  cef_internal::SetBackendFactory([] {
    return std::unique_ptr<cef_internal::Backend>(
        new cef_internal::FakeBackend);
  });
  CefSettings settings;
  settings.windowless_rendering_enabled = 1;
  static char arg0[] = "quillon";
  static char* argv[] = {arg0, nullptr};
  if (!CefInitialize(CefMainArgs(1, argv), settings, nullptr, nullptr))
    return false;
  cef_internal::FakePage page;
  page.color = 0xFF3060A0;
  cef_internal::FakeBackend::Current()->SetPage("http://page.test/", page);
  auto loop = std::make_unique<client::MainMessageLoopStd>();

  WNDCLASSW wc = {};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"PlayerBenchParent";
  RegisterClassW(&wc);
  HWND parent = CreateWindowExW(0, L"PlayerBenchParent", L"player bench",
                                WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0,
                                kWidth, kHeight, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  client::CommandRecord record;
  memset(&record, 0, sizeof(record));
  record.parent_window =
      static_cast<uint32_t>(reinterpret_cast<uintptr_t>(parent));
  record.rect = {0, 0, kWidth, kHeight};
  client::SetRecordString(record.url, u"http://page.test/");
  record.scroll_x = record.scroll_y = -1;
  NullDelegate delegate;
  auto window = std::make_unique<client::BrowserWindowOsrWin>(
      &delegate, &record, client::RendererSettings());
  window->CreateBrowserV2(parent, &record, CefBrowserSettings(), nullptr);
  CefRefPtr<client::OsrWindowWin> osr = window->OutputWindow();
  PumpUntil([&] { return delegate.created && osr && osr->frames_shown() > 0; });
  bool ok = osr && osr->frames_shown() > 0 && osr->browser();
  if (ok) {
    std::vector<uint32_t> buffer(size_t(kWidth) * kHeight);
    for (int i = 0; i < frames * 2; ++i) {
      // Each frame differs from the last, as a moving page's would.
      std::fill(buffer.begin(), buffer.end(),
                0xFF000000u | (i * 0x010305u & 0xFFFFFF));
      CefRenderHandler::RectList dirty;
      const bool whole = i < frames;
      dirty.push_back(whole ? CefRect(0, 0, kWidth, kHeight)
                            : CefRect((i * 37) % (kWidth - 200),
                                      (i * 23) % (kHeight - 200), 200, 200));
      const auto started = Clock::now();
      osr->OnPaint(osr->browser(), PET_VIEW, dirty, buffer.data(), kWidth,
                   kHeight);
      (whole ? full : small)->push_back(Ms(Clock::now() - started));
    }
    osr->browser()->GetHost()->CloseBrowser(true);
    PumpUntil([&] { return delegate.gone; });
  }
  osr = nullptr;
  window.reset();
  DestroyWindow(parent);
  PumpFor(std::chrono::milliseconds(100));
  loop.reset();
  CefShutdown();
  return ok;
}

bool ReportPaintTimes() {
  std::vector<double> full, small;
  if (!PaintTimes(100, &full, &small)) {
    fprintf(stderr, "player_bench: no output window to paint into\n");
    return false;
  }
  printf(
      "OnPaint to SwapBuffers at 1920x1080: full frame median %.2f ms, p90 "
      "%.2f ms "
      "(goal < 5); 200x200 dirty rect median %.2f ms\n",
      Median(full), Percentile(full, 0.9), Median(small));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  bool paint_only = false;
  for (int i = 1; i < argc; ++i) {
    if (!strcmp(argv[i], "--rounds") && i + 1 < argc)
      rounds = std::max(1, atoi(argv[++i]));
    else if (!strcmp(argv[i], "--paint-only"))
      paint_only = true;
  }
  if (paint_only)
    return ReportPaintTimes() ? 0 : 1;
  Server server;
  if (!server.Start()) {
    fprintf(stderr, "player_bench: the test server did not start\n");
    return 1;
  }
  char color[16];
  snprintf(color, sizeof(color), "/color/%06x", kPageColor);
  const std::string url = server.Url(color);

  const double plain_ms = PlainFirstFrame(url, rounds, false);
  const double plain_launch_ms = PlainFirstFrame(url, rounds, true);
  std::vector<double> first, memory, anonymous, dirty, clean, llvm;
  for (int i = 0; i < rounds; ++i) {
    PlayerResult r = RunPlayerOnce(url);
    if (r.first_frame_ms)
      first.push_back(r.first_frame_ms);
    if (r.resident_mb) {
      memory.push_back(r.resident_mb);
      anonymous.push_back(r.split.anonymous);
      dirty.push_back(r.split.private_dirty);
      clean.push_back(r.split.file_clean);
      llvm.push_back(r.split.llvm);
    }
  }
  const double quillon_ms = Median(first);
  printf(
      "first frame: quillon %.1f ms (create command to pixels, %zu of %d "
      "runs), "
      "plain chromium %.1f ms (createTarget to a screencast frame of the "
      "page), ratio "
      "%.2f "
      "(goal <= 1.5)\n",
      quillon_ms, first.size(), rounds, plain_ms,
      plain_ms ? quillon_ms / plain_ms : 0.0);
  // Quillon starts its own Chromium for every create; so does this figure.
  printf("  plain chromium including its launch %.1f ms, ratio %.2f\n",
         plain_launch_ms, plain_launch_ms ? quillon_ms / plain_launch_ms : 0.0);
  printf(
      "resident memory of quillon with one page: %.1f MB median (goal < 80)\n",
      Median(memory));
  printf(
      "  of which private (written) %.1f MB (anonymous %.1f MB), clean "
      "pages of shared libraries %.1f MB (the GL driver's libLLVM: %.1f MB)\n",
      Median(dirty), Median(anonymous), Median(clean), Median(llvm));

  return ReportPaintTimes() ? 0 : 1;
}
