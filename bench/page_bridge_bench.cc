// Native calls from a page through the page bridge of the Chromium back end:
// round trips per second (goal: at least 200), for a call that gives its
// argument back and for a call that calls a page function back, each
// against a page-only loop of the same length (what Chromium itself costs).
// This program is started again as the renderer host (--type=renderer).
//
// Run: build/bench/page_bridge_bench [calls]   (default 1000 calls)

#include <cstdio>
#include <cstdlib>
#include <string>

#include "backend/chromium/chromium_test_support.h"
#include "cef_browser.h"
#include "cef_v8.h"
#include "win32/pump_until.h"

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

CefRefPtr<CefApp> MakeApp() {
  return new chromium_test::RendererHostApp(
      new chromium_test::RendererHostHandler(
          {"echo", "callBack"},
          [](CefRefPtr<CefBrowser>) { return new Natives; }));
}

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
  const int code = CefExecuteProcess(args, MakeApp(), nullptr);
  if (code >= 0)
    return code;
  const int calls = argc > 1 ? atoi(argv[1]) : 1000;
  if (calls <= 0) {
    fprintf(stderr, "usage: page_bridge_bench [calls]\n");
    return 2;
  }
  // The page is given as a data URL: no server is needed.
  const std::string url = "data:text/html," + Page(calls);

  if (!chromium_test::StartEngine({MakeApp()})) {
    fprintf(stderr, "page_bridge_bench: the engine did not start\n");
    return 1;
  }
  // Takes the page's result query.
  CefRefPtr<chromium_test::RecordingClient> client =
      new chromium_test::RecordingClient(true);
  CefWindowInfo info;
  info.SetAsWindowless(nullptr);
  CefBrowserHost::CreateBrowser(info, client.get(), url, CefBrowserSettings(),
                                nullptr);
  const bool done =
      PumpUntil([&] { return !client->queries.all().empty(); }, 300);
  chromium_test::StopEngine(client.get(), 10);
  if (!done) {
    fprintf(stderr, "page_bridge_bench: the page did not finish\n");
    return 1;
  }
  double echo_ms = 0, back_ms = 0, plain_ms = 0;
  sscanf(client->queries.all()[0].request.c_str(), "%lf %lf %lf", &echo_ms,
         &back_ms, &plain_ms);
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
