#include "context.h"

#include <stdio.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "backend.h"
#include "backend/chromium/chromium_backend.h"
#include "backend/fake/fake_backend.h"
#include "base/cef_logging.h"
#include "browser_impl.h"
#include "command_line_impl.h"
#include "engine_threads.h"
#include "request_context_impl.h"

namespace cef_internal {

namespace {

void RestartRendererHost();

// Relays the renderer host's reports to the browsers.
class RendererDelegate : public RendererConnection::Delegate {
 public:
  void OnRendererProcessMessage(int browser_id,
                                int64 frame_id,
                                CefRefPtr<CefProcessMessage> message) override {
    CefRefPtr<BrowserImpl> browser = BrowserRegistry::Get()->Find(browser_id);
    if (!browser || browser->stage() == BrowserImpl::Stage::kClosed)
      return;
    if (CefRefPtr<CefClient> client = browser->GetClient())
      client->OnProcessMessageReceived(browser.get(), PID_RENDERER, message);
  }

  void OnRendererFrameCommand(int browser_id,
                              int64 frame_id,
                              const std::string& command,
                              const std::string& argument) override {
    CefRefPtr<BrowserImpl> browser = BrowserRegistry::Get()->Find(browser_id);
    if (!browser || browser->stage() == BrowserImpl::Stage::kClosed)
      return;
    CefRefPtr<CefFrame> frame =
        frame_id ? browser->GetFrame(frame_id) : browser->GetMainFrame();
    if (command == "reload")
      browser->Reload();
    else if (command == "reload_ignore_cache")
      browser->ReloadIgnoreCache();
    else if (command == "stop")
      browser->StopLoad();
    else if (command == "back")
      browser->GoBack();
    else if (command == "forward")
      browser->GoForward();
    if (!frame)
      return;
    if (command == "load_url")
      frame->LoadURL(argument);
    else if (command == "undo")
      frame->Undo();
    else if (command == "redo")
      frame->Redo();
    else if (command == "cut")
      frame->Cut();
    else if (command == "copy")
      frame->Copy();
    else if (command == "paste")
      frame->Paste();
    else if (command == "delete")
      frame->Delete();
    else if (command == "select_all")
      frame->SelectAll();
    else if (command == "view_source")
      frame->ViewSource();
  }

  void OnRendererGone(cef_termination_status_t status) override {
    // Pages blocked in a call of the dead host go on first.
    if (Backend* backend = GetBackend())
      backend->RendererHostGone();
    // The new host is up before the program hears of the end, so a page it
    // loads from OnRenderProcessTerminated gets its native functions.
    RestartRendererHost();
    // The program's renderer side (its delegates, the message router's
    // renderer half) died with the host, as with a real renderer crash:
    // the browser side drops what it kept for it.
    for (auto& browser : BrowserRegistry::Get()->All()) {
      if (browser->stage() == BrowserImpl::Stage::kClosed)
        continue;
      CefRefPtr<CefClient> client = browser->GetClient();
      CefRefPtr<CefRequestHandler> handler =
          client ? client->GetRequestHandler() : nullptr;
      if (handler)
        handler->OnRenderProcessTerminated(browser.get(), status);
    }
  }

  void OnPageMessage(const std::string& json) override {
    // Reader thread: hand it to the back end on the UI thread. The message
    // names its view itself, so the back end routes it (view id 0).
    CefPostTask(TID_UI, CefCreateClosureTask([json] {
                  if (Backend* backend = GetBackend())
                    backend->SendPageMessage(0, json);
                }));
  }
};

struct Context {
  std::mutex mutex;
  bool running = false;
  CefRefPtr<CefApp> app;
  CefSettings settings;
  std::thread::id main_thread;
  // UI thread only, between start and stop.
  std::unique_ptr<Backend> backend;
  std::unique_ptr<RendererConnection> renderer;
  RendererDelegate renderer_delegate;
  bool quit_requested = false;
  // UI thread only. What the first renderer host was started with: a
  // restarted one gets the same switches and extra info.
  RendererConnection::Options renderer_options;
  std::unique_ptr<RestartBudget> restart_budget;
  bool renderer_given_up = false;
  // Documents announced to the current renderer host.
  std::set<int64> renderer_contexts;
};

Context& Ctx() {
  static Context* context = new Context;
  return *context;
}

std::mutex g_options_mutex;
BackendFactory g_backend_factory;
int g_max_restarts = 3;
std::chrono::steady_clock::duration g_restart_window = std::chrono::seconds(60);
RendererLaunch g_launch_renderer = RendererLaunch::kAuto;
RendererHostRunner g_renderer_runner;

// Runs |task| on the UI thread and waits for it.
void RunOnUiAndWait(std::function<void()> task) {
  if (CefCurrentlyOn(TID_UI)) {
    task();
    return;
  }
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  bool posted = CefPostTask(TID_UI, CefCreateClosureTask([&] {
                              task();
                              std::lock_guard<std::mutex> lock(m);
                              done = true;
                              cv.notify_one();
                            }));
  if (!posted)
    return;
  std::unique_lock<std::mutex> lock(m);
  cv.wait(lock, [&] { return done; });
}

CefRefPtr<CefBrowserProcessHandler> BrowserProcessHandler() {
  CefRefPtr<CefApp> app = GetApp();
  return app ? app->GetBrowserProcessHandler() : nullptr;
}

// The command line of this process as CefInitialize/CefExecuteProcess see
// it: |args| when it carries argv, else the process's own.
CefRefPtr<CefCommandLine> CommandLineFromArgs(const CefMainArgs& args) {
  CefRefPtr<CefCommandLine> command_line = CefCommandLine::CreateCommandLine();
  if (args.argc > 0 && args.argv) {
    command_line->InitFromArgv(args.argc, args.argv);
  } else {
    CefRefPtr<CefCommandLine> global = CefCommandLine::GetGlobalCommandLine();
    if (global)
      command_line = global->Copy();
  }
  return command_line;
}

// Starts a renderer host with |ctx.renderer_options|.
void StartRenderer(Context& ctx) {
  ctx.renderer_contexts.clear();
  ctx.renderer =
      RendererConnection::Launch(ctx.renderer_options, &ctx.renderer_delegate);
  if (!ctx.renderer)
    fprintf(stderr, "engine: cannot start the renderer host\n");
}

void LaunchRenderer(Context& ctx) {
  RendererConnection::Options options;
  CefRefPtr<CefBrowserProcessHandler> handler = BrowserProcessHandler();
  // The program may add switches for the renderer host and data for its
  // OnRenderThreadCreated.
  CefRefPtr<CefCommandLine> child = CefCommandLine::CreateCommandLine();
  child->SetProgram(CefCommandLine::GetGlobalCommandLine()->GetProgram());
  child->AppendSwitchWithValue("type", "renderer");
  CefRefPtr<CefListValue> extra_info = CefListValue::Create();
  if (handler) {
    handler->OnBeforeChildProcessLaunch(child);
    handler->OnRenderProcessThreadCreated(extra_info);
  }
  CefCommandLine::SwitchMap switches;
  child->GetSwitches(switches);
  for (const auto& s : switches) {
    if (s.first == "type")
      continue;
    std::string arg = "--" + s.first.ToString();
    if (!s.second.empty())
      arg += "=" + s.second.ToString();
    options.extra_arguments.push_back(arg);
  }
  options.extra_info = extra_info;
  options.post_to_ui = [](std::function<void()> task) {
    CefPostTask(TID_UI, CefCreateClosureTask(std::move(task)));
  };
  ctx.renderer_options = options;
  StartRenderer(ctx);
}

// What the renderer host's OnBrowserCreated needs of |browser|, with its
// frames as they are now.
RendererBrowserInfo BrowserInfoOf(CefRefPtr<BrowserImpl> browser) {
  RendererBrowserInfo info;
  info.browser_id = browser->GetIdentifier();
  info.is_popup = browser->IsPopup();
  CollectRendererFrames(browser.get(), &info.frames);
  return info;
}

// The renderer host died while the engine runs: a new one is started and
// learns of the open browsers as the first did, so every document made from
// now on is announced to it (OnContextCreated, native functions, the
// message router). The documents shown now are left as they are, their
// calls answered as without a host: the program's crash rule
// (OnRenderProcessTerminated) decides whether a page is loaded again, and
// it leaves a crashed start page alone on purpose, so an engine reload
// would override it. Announcing the running documents anew is not done
// either: OnContextCreated promises globals before the document's own
// scripts run, and the page keeps the dead host's functions it took.
void RestartRendererHost() {
  Context& ctx = Ctx();
  if (!ContextRunning() || !ctx.renderer)
    return;  // shutting down, or no host was started
  ctx.renderer.reset();
  ctx.renderer_contexts.clear();
  if (ctx.renderer_given_up)
    return;
  if (!ctx.restart_budget->TakeRestart(std::chrono::steady_clock::now())) {
    ctx.renderer_given_up = true;
    const RestartBudget& budget = *ctx.restart_budget;
    fprintf(
        stderr,
        "engine: the renderer host died %d times within %lld s; it is not "
        "started again, pages get no native functions from now on\n",
        budget.max_restarts() + 1,
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::seconds>(budget.window())
                .count()));
    return;
  }
  fprintf(stderr, "engine: the renderer host died; starting a new one\n");
  StartRenderer(ctx);
  if (!ctx.renderer)
    return;
  for (auto& browser : BrowserRegistry::Get()->All()) {
    if (browser->stage() == BrowserImpl::Stage::kClosed)
      continue;
    ctx.renderer->BrowserCreated(BrowserInfoOf(browser));
    ctx.renderer->LoadingStateChanged(
        browser->GetIdentifier(), browser->IsLoading(), browser->CanGoBack(),
        browser->CanGoForward());
  }
}

}  // namespace

RestartBudget::RestartBudget(int max_restarts, Clock::duration window)
    : max_restarts_(max_restarts), window_(window) {}

bool RestartBudget::TakeRestart(Clock::time_point now) {
  while (!restarts_.empty() && now - restarts_.front() >= window_)
    restarts_.pop_front();
  if (static_cast<int>(restarts_.size()) >= max_restarts_)
    return false;
  restarts_.push_back(now);
  return true;
}

void SetRendererHostRestartLimit(int max_restarts,
                                 std::chrono::steady_clock::duration window) {
  std::lock_guard<std::mutex> lock(g_options_mutex);
  g_max_restarts = max_restarts;
  g_restart_window = window;
}

bool RendererHostGivenUp() {
  return Ctx().renderer_given_up;
}

void NoteRendererContext(int64 context, bool announced) {
  Context& ctx = Ctx();
  if (announced)
    ctx.renderer_contexts.insert(context);
  else
    ctx.renderer_contexts.erase(context);
}

bool RendererKnowsContext(int64 context) {
  return Ctx().renderer_contexts.count(context) != 0;
}

bool ContextRunning() {
  Context& ctx = Ctx();
  std::lock_guard<std::mutex> lock(ctx.mutex);
  return ctx.running;
}

CefRefPtr<CefApp> GetApp() {
  Context& ctx = Ctx();
  std::lock_guard<std::mutex> lock(ctx.mutex);
  return ctx.app;
}

Backend* GetBackend() {
  // UI thread only, so no lock: the pointer changes only on the UI thread
  // (start, stop).
  return Ctx().backend.get();
}

RendererConnection* GetRendererConnection() {
  return Ctx().renderer.get();
}

void SetBackendFactory(BackendFactory factory) {
  std::lock_guard<std::mutex> lock(g_options_mutex);
  g_backend_factory = std::move(factory);
}

void SetLaunchRendererHost(RendererLaunch launch) {
  std::lock_guard<std::mutex> lock(g_options_mutex);
  g_launch_renderer = launch;
}

void SetLaunchRendererHost(bool launch) {
  SetLaunchRendererHost(launch ? RendererLaunch::kAlways
                               : RendererLaunch::kNever);
}

void SetRendererHostRunner(RendererHostRunner runner) {
  std::lock_guard<std::mutex> lock(g_options_mutex);
  g_renderer_runner = std::move(runner);
}

int ExecuteProcess(CefRefPtr<CefCommandLine> command_line,
                   CefRefPtr<CefApp> application) {
  if (!command_line)
    return -1;
  const std::string type = command_line->GetSwitchValue("type").ToString();
  if (type.empty())
    return -1;
  if (type != "renderer") {
    // GPU, utility, plug-in and other roles are not used by this engine:
    // such a process has nothing to do.
    return 0;
  }
  if (application) {
    application->OnBeforeCommandLineProcessing(type, command_line);
    CefRefPtr<CefSchemeRegistrar> registrar = CreateSchemeRegistrar();
    application->OnRegisterCustomSchemes(registrar.get());
  }
  SetGlobalCommandLine(command_line);
  RendererHostRunner runner;
  {
    std::lock_guard<std::mutex> lock(g_options_mutex);
    runner = g_renderer_runner;
  }
  if (runner)
    return runner(command_line, application);
  return RunRendererHost(
      command_line,
      application ? application->GetRenderProcessHandler() : nullptr);
}

}  // namespace cef_internal

using namespace cef_internal;  // NOLINT(build/namespaces): this file's own.

int CefExecuteProcess(const CefMainArgs& args,
                      CefRefPtr<CefApp> application,
                      void* windows_sandbox_info) {
  return ExecuteProcess(CommandLineFromArgs(args), application);
}

bool CefInitialize(const CefMainArgs& args,
                   const CefSettings& settings,
                   CefRefPtr<CefApp> application,
                   void* windows_sandbox_info) {
  Context& ctx = Ctx();
  {
    std::lock_guard<std::mutex> lock(ctx.mutex);
    if (ctx.running)
      return false;
  }

  // The command line: the process's own (unless disabled), then whatever
  // the application adds.
  CefRefPtr<CefCommandLine> command_line = CommandLineFromArgs(args);
  if (settings.command_line_args_disabled) {
    CefRefPtr<CefCommandLine> bare = CefCommandLine::CreateCommandLine();
    bare->SetProgram(command_line->GetProgram());
    command_line = bare;
  }
  // The engine's own records follow the level the program asked for.
  cef_logging::SetLogSeverity(settings.log_severity);
  {
    // The global request context keeps its storage where the settings say.
    CefRequestContextSettings context_settings;
    context_settings.cache_path = settings.cache_path;
    SetGlobalContextSettings(context_settings);
  }
  if (application) {
    application->OnBeforeCommandLineProcessing(CefString(), command_line);
    CefRefPtr<CefSchemeRegistrar> registrar = CreateSchemeRegistrar();
    application->OnRegisterCustomSchemes(registrar.get());
  }
  SetGlobalCommandLine(command_line);

  {
    std::lock_guard<std::mutex> lock(ctx.mutex);
    ctx.app = application;
    ctx.settings = settings;
    ctx.main_thread = std::this_thread::get_id();
    ctx.quit_requested = false;
  }
  {
    std::lock_guard<std::mutex> lock(g_options_mutex);
    ctx.restart_budget =
        std::make_unique<RestartBudget>(g_max_restarts, g_restart_window);
  }
  ctx.renderer_given_up = false;

  UiThread::Mode mode = UiThread::Mode::kMessageLoop;
  if (settings.multi_threaded_message_loop)
    mode = UiThread::Mode::kOwnThread;
  else if (settings.external_message_pump)
    mode = UiThread::Mode::kExternalPump;
  auto ui = std::make_shared<UiThread>(mode, [](int64_t delay_ms) {
    if (CefRefPtr<CefBrowserProcessHandler> handler = BrowserProcessHandler())
      handler->OnScheduleMessagePumpWork(delay_ms);
  });
  if (!ui->Start()) {
    std::lock_guard<std::mutex> lock(ctx.mutex);
    ctx.app = nullptr;
    return false;
  }
  InstallEngineThreads(ui);

  BackendFactory factory;
  bool launch_renderer;
  bool auto_launch;
  {
    std::lock_guard<std::mutex> lock(g_options_mutex);
    factory = g_backend_factory;
    auto_launch = g_launch_renderer == RendererLaunch::kAuto;
    launch_renderer =
        g_launch_renderer == RendererLaunch::kAlways || auto_launch;
  }
  if (command_line->HasSwitch("type"))
    launch_renderer = false;
  bool started = false;
  RunOnUiAndWait([&] {
    // The product's back end is Chromium; tests name theirs.
    ctx.backend = factory ? factory() : std::make_unique<ChromiumBackend>();
    started = ctx.backend && ctx.backend->Start(BrowserRegistry::Get());
    if (!started) {
      ctx.backend.reset();
      return;
    }
    if (auto_launch && dynamic_cast<FakeBackend*>(ctx.backend.get())) {
      launch_renderer = false;
    }
    if (launch_renderer)
      LaunchRenderer(ctx);
  });
  if (!started) {
    fprintf(stderr, "engine: the web back end did not start\n");
    UninstallEngineThreads();
    std::lock_guard<std::mutex> lock(ctx.mutex);
    ctx.app = nullptr;
    return false;
  }

  {
    std::lock_guard<std::mutex> lock(ctx.mutex);
    ctx.running = true;
  }
  CefPostTask(TID_UI, CefCreateClosureTask([] {
                if (CefRefPtr<CefBrowserProcessHandler> handler =
                        BrowserProcessHandler())
                  handler->OnContextInitialized();
              }));
  return true;
}

void CefShutdown() {
  Context& ctx = Ctx();
  decltype(ctx.backend) backend;
  {
    std::lock_guard<std::mutex> lock(ctx.mutex);
    if (!ctx.running)
      return;
    ctx.running = false;
  }
  RunOnUiAndWait([&] {
    // Browsers still open now end without asking their handlers whether they
    // may; they still hear OnBeforeClose.
    for (auto& browser : BrowserRegistry::Get()->All()) {
      if (browser->stage() != BrowserImpl::Stage::kClosed) {
        fprintf(stderr, "engine: browser %d still open at shut-down\n",
                browser->GetIdentifier());
        browser->FinishClose(true);
      }
    }
    ctx.renderer.reset();
    ctx.renderer_contexts.clear();
    if (ctx.backend)
      ctx.backend->Stop();
    backend = std::move(ctx.backend);
  });
  UninstallEngineThreads();
  // Destroyed only now: a task the IO thread was running (a request of a
  // browser that just closed) may still have reached the back end.
  backend.reset();
  ResetGlobalContext();
  std::lock_guard<std::mutex> lock(ctx.mutex);
  ctx.app = nullptr;
}

void CefRunMessageLoop() {
  if (!CefCurrentlyOn(TID_UI)) {
    fprintf(stderr, "engine: CefRunMessageLoop called off the UI thread\n");
    return;
  }
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

void CefQuitMessageLoop() {
  if (CefCurrentlyOn(TID_UI)) {
    PostQuitMessage(0);
    return;
  }
  CefPostTask(TID_UI, CefCreateClosureTask([] { PostQuitMessage(0); }));
}

void CefDoMessageLoopWork() {
  std::shared_ptr<UiThread> ui = GetUiThread();
  if (!ui || !ui->BelongsToCurrentThread())
    return;
  ui->DoWork();
}

void CefSetOSModalLoop(bool osModalLoop) {
  // Engine work reaches the UI thread as window messages, which a modal
  // loop of the program (a menu) dispatches like any other: nothing to do.
}

void CefEnableHighDPISupport() {
  // The platform layer reports the X screen's real DPI to every process
  // already; there is no per-process awareness to switch on.
}
