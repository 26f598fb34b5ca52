// Frames that Chromium runs in a renderer of their own (a frame of another
// site, a sandboxed frame, and a frame of the page's site inside one of
// another site), end to end: real headless Chromium, pages from
// tests/e2e/test_server.py on 127.0.0.1 and "localhost" (another site), and
// this test program started again as the renderer host. Each such frame
// must get the page bridge (native functions, cefQuery, its own script
// context), its requests must reach the program's request handler, and its
// loads must be reported for its own frame.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "backend/chromium/chromium_backend.h"
#include "backend/chromium/chromium_test_support.h"
#include "cef_browser.h"
#include "cef_client.h"
#include "cef_v8.h"
#include "win32/pump_until.h"

namespace {

using chromium_test::Contains;
using chromium_test::RecordingClient;
using win32::testing::PumpUntil;

// --- The renderer host side (runs in the --type=renderer process) ---------

// "main" or "sub", a space and the frame's URL.
std::string Describe(CefRefPtr<CefFrame> frame) {
  if (!frame)
    return "none";
  return std::string(frame->IsMain() ? "main " : "sub ") +
         frame->GetURL().ToString();
}

class NativeHandler : public CefV8Handler {
 public:
  bool Execute(const CefString& name,
               CefRefPtr<CefV8Value> object,
               const CefV8ValueList& arguments,
               CefRefPtr<CefV8Value>& retval,
               CefString& exception) override {
    if (name == "nativeEcho" && !arguments.empty()) {
      retval = arguments[0];
      return true;
    }
    if (name == "nativeWhere") {
      // The frame the renderer host thinks the calling context belongs to.
      retval = CefV8Value::CreateString(
          Describe(CefV8Context::GetCurrentContext()->GetFrame()));
      return true;
    }
    return false;
  }
  IMPLEMENT_REFCOUNTING(NativeHandler);
};

// Also tells the browser process of each script context made ("context"
// and the frame).
class TestRenderHandler : public chromium_test::RendererHostHandler {
 public:
  TestRenderHandler()
      : RendererHostHandler(
            {"nativeEcho", "nativeWhere"},
            [](CefRefPtr<CefBrowser>) { return new NativeHandler; }) {}
  void OnContextCreated(CefRefPtr<CefBrowser> browser,
                        CefRefPtr<CefFrame> frame,
                        CefRefPtr<CefV8Context> context) override {
    RendererHostHandler::OnContextCreated(browser, frame, context);
    chromium_test::SendToBrowser(browser, "context", {Describe(frame)});
  }
};

CefRefPtr<CefApp> MakeApp() {
  return new chromium_test::RendererHostApp(new TestRenderHandler);
}

// --- The browser process side ---------------------------------------------

// Answers the frames' dialogs; records the end of every frame's load.
class Client : public RecordingClient {
 public:
  Client() : RecordingClient(true) { answer_dialogs = true; }

  void OnLoadEnd(CefRefPtr<CefBrowser> browser,
                 CefRefPtr<CefFrame> frame,
                 int status) override {
    frame_loads.push_back(Describe(frame) + " " + std::to_string(status));
  }

  std::vector<std::string> frame_loads;
};

// The main page holds a frame of another site and a sandboxed frame; the
// frame of the other site holds a frame of the page's own site again.
const char kMainPage[] = R"(<!doctype html><title>main</title>
<iframe src="http://localhost:PORT/child.html?kind=cross"></iframe>
<iframe sandbox="allow-scripts" src="/child.html?kind=sandboxed"></iframe>)";

// Calls native functions, asks for a resource, sends a cefQuery and reports
// what it got in another query.
const char kChildPage[] = R"(<!doctype html><title>child</title>
<script>
var kind = location.search.substr(6);
if (kind == 'cross') {
  var inner = document.createElement('iframe');
  inner.src = 'http://127.0.0.1:' + location.port + '/child.html?kind=inner';
  document.documentElement.appendChild(inner);
}
var echoed, where;
try { echoed = nativeEcho('echo-' + kind); where = nativeWhere(); }
catch (e) { echoed = where = 'threw ' + e; }
fetch('/resource?from=' + kind, {mode: 'no-cors'}).catch(function() {});
window.cefQuery({request: 'ping:' + kind, onSuccess: function(answer) {
  window.cefQuery({request: 'child:' + kind + '|' + echoed + '|' + where +
                   '|' + answer});
}});
</script>)";

// A frame of another site asks a question with a script dialog.
const char kDialogMainPage[] = R"(<!doctype html><title>dialog</title>
<iframe src="http://localhost:PORT/dialog.html"></iframe>)";
const char kDialogPage[] = R"(<!doctype html><title>ask</title>
<script>
var answer = confirm('from the frame');
window.cefQuery({request: 'dialog:' + answer});
</script>)";

class OutOfProcessFrameTest : public chromium_test::EngineFixture<Client> {
 protected:
  static void SetUpTestSuite() {
    ServePages("oopif",
               {{"child.html", kChildPage}, {"dialog.html", kDialogPage}});
    const std::pair<const char*, const char*> pages[] = {
        {"main.html", kMainPage},
        {"dialog_main.html", kDialogMainPage},
    };
    for (const auto& page : pages) {
      std::string text = page.second;
      text.replace(text.find("PORT"), 4, std::to_string(site_->port()));
      site_->Add(page.first, text);
    }
  }

  void SetUp() override { StartEngine({MakeApp()}); }

  // What the program saw, for failure messages.
  std::string Seen() const {
    std::string text = "queries:";
    for (const auto& q : client_->queries.all())
      text += "\n  " + q.request;
    text += "\nrenderer messages:";
    for (const auto& m : client_->renderer_messages)
      text += "\n  " + m.name + (m.args.empty() ? "" : " " + m.args[0]);
    text += "\nloads:";
    for (const std::string& l : client_->frame_loads)
      text += "\n  " + l;
    return text;
  }

  std::string Origin(const std::string& host) const {
    return "http://" + host + ":" + std::to_string(site_->port());
  }
};

TEST_F(OutOfProcessFrameTest, FramesInTheirOwnRendererGetBridgeAndRequests) {
  CefRefPtr<CefBrowser> browser = Open("/main.html");
  ASSERT_TRUE(browser);
  const struct {
    const char* kind;
    const char* host;
  } kFrames[] = {
      {"cross", "localhost"},
      {"sandboxed", "127.0.0.1"},
      {"inner", "127.0.0.1"},
  };
  for (const auto& frame : kFrames) {
    SCOPED_TRACE(frame.kind);
    const std::string url =
        Origin(frame.host) + "/child.html?kind=" + frame.kind;
    const std::string prefix = std::string("child:") + frame.kind + "|";
    EXPECT_TRUE(PumpUntil([&] {
      return !client_->queries.Find(prefix).empty();
    })) << Seen();
    // A native call and a query answered by the program, from a context
    // the renderer host knows as this frame's.
    EXPECT_EQ(
        prefix + "echo-" + frame.kind + "|sub " + url + "|pong:" + frame.kind,
        client_->queries.Find(prefix));
    EXPECT_TRUE(client_->SawRendererMessage("context sub " + url));
    // The frame's own request went through the program's handler.
    const std::string resource =
        Origin(frame.host) + "/resource?from=" + frame.kind;
    EXPECT_TRUE(PumpUntil([&] { return client_->SawRequest(resource); }))
        << resource;
    // Its load ended, reported for its frame.
    EXPECT_TRUE(PumpUntil(
        [&] { return Contains(client_->frame_loads, "sub " + url + " 200"); }));
  }
  EXPECT_TRUE(PumpUntil([&] {
    return Contains(client_->frame_loads,
                    "main " + site_->Url("/main.html") + " 200");
  })) << Seen();
  // Each of the frames ran in a renderer of its own, and every document
  // (the page's and the three frames') announced itself.
  const int view = browser->GetIdentifier();
  EXPECT_EQ(3, backend_->page_bridge()->FrameSessions(view));
  EXPECT_EQ(4, backend_->page_bridge()->AnnouncedDocuments(view));
}

// The frame's dialog reaches the program and its answer the frame; when the
// frame goes, its session goes with it and the page's bridge goes on.
TEST_F(OutOfProcessFrameTest, DialogAnsweredAndFrameSessionEndsWithFrame) {
  CefRefPtr<CefBrowser> browser = Open("/dialog_main.html");
  ASSERT_TRUE(browser);
  EXPECT_TRUE(PumpUntil([&] {
    return !client_->queries.Find("dialog:").empty();
  })) << Seen();
  EXPECT_EQ("dialog:true", client_->queries.Find("dialog:"));
  ASSERT_EQ(1u, client_->dialogs.size());
  EXPECT_EQ("from the frame", client_->dialogs[0].message);
  const int view = browser->GetIdentifier();
  EXPECT_EQ(1, backend_->page_bridge()->FrameSessions(view));

  browser->GetMainFrame()->ExecuteJavaScript(
      "document.querySelector('iframe').remove();"
      "window.cefQuery({request: 'after:' + nativeEcho('still')});",
      "", 0);
  EXPECT_TRUE(
      PumpUntil([&] { return !client_->queries.Find("after:").empty(); }));
  EXPECT_EQ("after:still", client_->queries.Find("after:"));
  EXPECT_TRUE(PumpUntil(
      [&] { return backend_->page_bridge()->FrameSessions(view) == 0; }));
  EXPECT_EQ(1, backend_->page_bridge()->AnnouncedDocuments(view));
}

}  // namespace

int main(int argc, char** argv) {
  return chromium_test::RunTestsOrRendererHost(argc, argv, MakeApp());
}
