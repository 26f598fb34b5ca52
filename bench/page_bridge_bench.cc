// Native calls from a page through the page bridge of the Chromium back end:
// round trips per second (goal: at least 200), for a call that gives its
// argument back and for a call that calls a page function back, each
// against a page-only loop of the same length (what Chromium itself costs).
// This program is started again as the renderer host (--type=renderer).
//
// Run: build/bench/page_bridge_bench [calls]   (default 1000 calls)

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "backend/chromium/chromium_backend.h"
#include "cef_app.h"
#include "cef_browser.h"
#include "cef_client.h"
#include "cef_render_process_handler.h"
#include "cef_v8.h"
#include "context.h"
#include "win32/pump_until.h"
#include "wrapper/cef_message_router.h"

namespace {

// Renderer host: "echo" gives its argument back, "callBack" calls the page
// function it is given.
class Natives : public CefV8Handler {
 public:
  bool Execute(const CefString& name,
               CefRefPtr<CefV8Value> object,
               const CefV8ValueList& arguments,
               CefRefPtr<CefV8Value>& retval,
               CefString& exception) override {
    if (arguments.empty())
      return false;
    if (name == "callBack") {
      retval = arguments[0]->ExecuteFunction(nullptr, {});
      return true;
    }
    retval = arguments[0];
    return true;
  }
  IMPLEMENT_REFCOUNTING(Natives);
};

class RenderHandler : public CefRenderProcessHandler {
 public:
  void OnWebKitInitialized() override {
    router_ = CefMessageRouterRendererSide::Create(CefMessageRouterConfig());
  }
  void OnContextCreated(CefRefPtr<CefBrowser> browser,
                        CefRefPtr<CefFrame> frame,
                        CefRefPtr<CefV8Context> context) override {
    router_->OnContextCreated(browser, frame, context);
    CefRefPtr<CefV8Handler> natives = new Natives;
    for (const char* name : {"echo", "callBack"}) {
      context->GetGlobal()->SetValue(name,
                                     CefV8Value::CreateFunction(name, natives),
                                     V8_PROPERTY_ATTRIBUTE_READONLY);
    }
  }
  void OnContextReleased(CefRefPtr<CefBrowser> browser,
                         CefRefPtr<CefFrame> frame,
                         CefRefPtr<CefV8Context> context) override {
    router_->OnContextReleased(browser, frame, context);
  }
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser,
                                CefProcessId source,
                                CefRefPtr<CefProcessMessage> message) override {
    return router_->OnProcessMessageReceived(browser, source, message);
  }

 private:
  CefRefPtr<CefMessageRouterRendererSide> router_;
  IMPLEMENT_REFCOUNTING(RenderHandler);
};

class App : public CefApp {
 public:
  CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override {
    return new RenderHandler;
  }
  IMPLEMENT_REFCOUNTING(App);
};

// Browser process: takes the page's result query.
class Results : public CefMessageRouterBrowserSide::Handler {
 public:
  bool OnQuery(CefRefPtr<CefBrowser> browser,
               CefRefPtr<CefFrame> frame,
               int64 query_id,
               const CefString& request,
               bool persistent,
               CefRefPtr<Callback> callback) override {
    result = request.ToString();
    callback->Success("");
    return true;
  }
  std::string result;
};

class Client : public CefClient,
               public CefLifeSpanHandler,
               public CefRenderHandler,
               public CefRequestHandler {
 public:
  Client() {
    router_ = CefMessageRouterBrowserSide::Create(CefMessageRouterConfig());
    router_->AddHandler(&results, false);
  }
  ~Client() override { router_->RemoveHandler(&results); }
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  CefRefPtr<CefRenderHandler> GetRenderHandler() override { return this; }
  CefRefPtr<CefRequestHandler> GetRequestHandler() override { return this; }
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser,
                                CefProcessId source,
                                CefRefPtr<CefProcessMessage> message) override {
    return router_->OnProcessMessageReceived(browser, source, message);
  }
  void OnAfterCreated(CefRefPtr<CefBrowser> b) override { browser = b; }
  void OnBeforeClose(CefRefPtr<CefBrowser> b) override {
    router_->OnBeforeClose(b);
    closed = true;
  }
  bool GetViewRect(CefRefPtr<CefBrowser>, CefRect& rect) override {
    rect = CefRect(0, 0, 800, 600);
    return true;
  }
  void OnPaint(CefRefPtr<CefBrowser>,
               PaintElementType,
               const RectList&,
               const void*,
               int,
               int) override {}
  bool OnBeforeBrowse(CefRefPtr<CefBrowser> b,
                      CefRefPtr<CefFrame> frame,
                      CefRefPtr<CefRequest>,
                      bool) override {
    router_->OnBeforeBrowse(b, frame);
    return false;
  }

  Results results;
  CefRefPtr<CefBrowser> browser;
  bool closed = false;

 private:
  CefRefPtr<CefMessageRouterBrowserSide> router_;
  IMPLEMENT_REFCOUNTING(Client);
};

using win32::testing::PumpUntil;

// The page: times |calls| calls of each kind and a plain loop, and sends
// "ms-echo ms-callback ms-plain" to the browser.
std::string Page(int calls) {
  return "<!doctype html><script>\n"
         "var n = " +
         std::to_string(calls) +
         ";\n"
         "function time(f) { var t = performance.now();\n"
         "  for (var i = 0; i < n; i++) f(i);\n"
         "  return performance.now() - t; }\n"
         "var sink = 0;\n"
         "var echoMs = time(function(i) { sink += echo(i); });\n"
         "var backMs = time(function(i) {\n"
         "  sink += callBack(function() { return i; }); });\n"
         "var plainMs = time(function(i) { sink += (function(x) { return x; "
         "})(i); });\n"
         "window.cefQuery({request: echoMs + ' ' + backMs + ' ' + plainMs});\n"
         "</script>";
}

}  // namespace

int main(int argc, char** argv) {
  CefMainArgs args(argc, argv);
  const int code = CefExecuteProcess(args, new App, nullptr);
  if (code >= 0)
    return code;
  const int calls = argc > 1 ? atoi(argv[1]) : 1000;
  if (calls <= 0) {
    fprintf(stderr, "usage: page_bridge_bench [calls]\n");
    return 2;
  }
  // The page is given as a data URL: no server is needed.
  const std::string url = "data:text/html," + Page(calls);

  cef_internal::SetLaunchRendererHost(cef_internal::RendererLaunch::kAlways);
  CefSettings settings;
  settings.windowless_rendering_enabled = 1;
  if (!CefInitialize(args, settings, new App, nullptr)) {
    fprintf(stderr, "page_bridge_bench: the engine did not start\n");
    return 1;
  }
  CefRefPtr<Client> client = new Client;
  CefWindowInfo info;
  info.SetAsWindowless(nullptr);
  CefBrowserHost::CreateBrowser(info, client.get(), url, CefBrowserSettings(),
                                nullptr);
  const bool done =
      PumpUntil([&] { return !client->results.result.empty(); }, 300);
  if (client->browser) {
    client->browser->GetHost()->CloseBrowser(true);
    PumpUntil([&] { return client->closed; }, 10);
    client->browser = nullptr;
  }
  CefShutdown();
  if (!done) {
    fprintf(stderr, "page_bridge_bench: the page did not finish\n");
    return 1;
  }
  double echo_ms = 0, back_ms = 0, plain_ms = 0;
  sscanf(client->results.result.c_str(), "%lf %lf %lf", &echo_ms, &back_ms,
         &plain_ms);
  auto rate = [calls](double ms) { return ms > 0 ? calls * 1000.0 / ms : 0; };
  printf("native calls (%d each):\n", calls);
  printf("  echo(i):                 %8.1f ms  %8.0f round trips/s\n", echo_ms,
         rate(echo_ms));
  printf("  callBack(page function): %8.1f ms  %8.0f round trips/s\n", back_ms,
         rate(back_ms));
  printf("  page-only loop:          %8.3f ms\n", plain_ms);
  printf("goal: at least 200 round trips/s: %s\n",
         rate(echo_ms) >= 200 ? "met" : "NOT met");
  return 0;
}
