// The page bridge, dialogs, pop-ups, context menus, focus reports and
// renderer crashes of the Chromium back end, end to end: real headless
// Chromium, pages from tests/e2e/test_server.py, and this test program
// started again as the renderer host (--type=renderer) with native
// functions and the message router's renderer side.

#include "backend/chromium/chromium_page_bridge.h"

#include <stdlib.h>
#include <unistd.h>
#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "backend/chromium/chromium_backend.h"
#include "backend/chromium/chromium_test_support.h"
#include "cef_browser.h"
#include "cef_client.h"
#include "cef_keyboard_handler.h"
#include "cef_menu_model.h"
#include "cef_task.h"
#include "cef_v8.h"
#include "win32/pump_until.h"

namespace {

using cef_internal::DevToolsResult;
using chromium_test::Contains;
using chromium_test::RecordingClient;
using chromium_test::SendToBrowser;
using win32::testing::PumpUntil;

// --- The renderer host side (runs in the --type=renderer process) ---------

const char* TypeName(CefRefPtr<CefV8Value> v) {
  if (v->IsUndefined())
    return "undefined";
  if (v->IsNull())
    return "null";
  if (v->IsBool())
    return "bool";
  if (v->IsInt())
    return "int";
  if (v->IsDouble())
    return "double";
  if (v->IsString())
    return "string";
  if (v->IsDate())
    return "date";
  if (v->IsArray())
    return "array";
  if (v->IsFunction())
    return "function";
  if (v->IsObject())
    return "object";
  return "?";
}

class NativeHandler : public CefV8Handler {
 public:
  explicit NativeHandler(CefRefPtr<CefBrowser> browser) : browser_(browser) {}

  bool Execute(const CefString& name,
               CefRefPtr<CefV8Value> object,
               const CefV8ValueList& arguments,
               CefRefPtr<CefV8Value>& retval,
               CefString& exception) override {
    if (name == "nativeEcho") {
      if (!arguments.empty() && arguments[0]->IsString() &&
          arguments[0]->GetStringValue() == "forged") {
        SendToBrowser(browser_, "forged", {});
      }
      retval = arguments.empty() ? CefV8Value::CreateUndefined() : arguments[0];
      return true;
    }
    if (name == "nativeDie") {
      // The renderer host ends in the middle of the page's call.
      _exit(3);
    }
    if (name == "nativeThrow") {
      exception = "refused: " + arguments[0]->GetStringValue().ToString();
      return true;
    }
    if (name == "nativeCall") {
      // Calls the page's function back and adds one to what it gives.
      CefRefPtr<CefV8Value> result =
          arguments[0]->ExecuteFunction(nullptr, {arguments[1], arguments[2]});
      retval = CefV8Value::CreateInt(result ? result->GetIntValue() + 1 : -1);
      return true;
    }
    if (name == "nativeMake") {
      CefRefPtr<CefV8Value> made = CefV8Value::CreateObject(nullptr, nullptr);
      made->SetValue("a", CefV8Value::CreateInt(1), V8_PROPERTY_ATTRIBUTE_NONE);
      made->SetValue("b", CefV8Value::CreateString("two"),
                     V8_PROPERTY_ATTRIBUTE_NONE);
      CefRefPtr<CefV8Value> list = CefV8Value::CreateArray(2);
      list->SetValue(0, CefV8Value::CreateBool(true));
      list->SetValue(1, CefV8Value::CreateNull());
      made->SetValue("c", list, V8_PROPERTY_ATTRIBUTE_NONE);
      made->SetValue("f", CefV8Value::CreateFunction("nativeEcho", this),
                     V8_PROPERTY_ATTRIBUTE_NONE);
      retval = made;
      return true;
    }
    if (name == "nativeTypes") {
      std::string types;
      for (size_t i = 0; i < arguments.size(); ++i)
        types += std::string(i ? "," : "") + TypeName(arguments[i]);
      retval = CefV8Value::CreateString(types);
      return true;
    }
    return false;
  }

 private:
  CefRefPtr<CefBrowser> browser_;
  IMPLEMENT_REFCOUNTING(NativeHandler);
};

// Also reports uncaught exceptions and focus changes to the browser process.
class TestRenderHandler : public chromium_test::RendererHostHandler {
 public:
  TestRenderHandler()
      : RendererHostHandler({"nativeEcho", "nativeThrow", "nativeCall",
                             "nativeMake", "nativeTypes", "nativeDie"},
                            [](CefRefPtr<CefBrowser> browser) {
                              return new NativeHandler(browser);
                            }) {}
  void OnUncaughtException(CefRefPtr<CefBrowser> browser,
                           CefRefPtr<CefFrame> frame,
                           CefRefPtr<CefV8Context> context,
                           CefRefPtr<CefV8Exception> exception,
                           CefRefPtr<CefV8StackTrace> stack) override {
    SendToBrowser(browser, "uncaught", {exception->GetMessage().ToString()});
  }
  void OnFocusedNodeChanged(CefRefPtr<CefBrowser> browser,
                            CefRefPtr<CefFrame> frame,
                            CefRefPtr<CefDOMNode> node) override {
    SendToBrowser(browser, "focus",
                  {node ? node->GetElementTagName().ToString() : "",
                   node && node->IsEditable() ? "editable" : "plain"});
  }
};

CefRefPtr<CefApp> MakeApp() {
  return new chromium_test::RendererHostApp(new TestRenderHandler);
}

// --- The browser process side ---------------------------------------------

// Also asked about pop-ups, storage quota, context menus and keys.
class Client : public RecordingClient,
               public CefContextMenuHandler,
               public CefKeyboardHandler {
 public:
  Client() : RecordingClient(true) {}

  CefRefPtr<CefContextMenuHandler> GetContextMenuHandler() override {
    return this;
  }
  CefRefPtr<CefKeyboardHandler> GetKeyboardHandler() override { return this; }

  // CefLifeSpanHandler:
  bool OnBeforePopup(CefRefPtr<CefBrowser> browser,
                     CefRefPtr<CefFrame> frame,
                     const CefString& target_url,
                     const CefString& target_frame_name,
                     CefLifeSpanHandler::WindowOpenDisposition disposition,
                     bool user_gesture,
                     const CefPopupFeatures& features,
                     CefWindowInfo& window_info,
                     CefRefPtr<CefClient>& client,
                     CefBrowserSettings& settings,
                     bool* no_javascript_access) override {
    ++popups_asked;
    popup_url = target_url.ToString();
    popup_name = target_frame_name.ToString();
    popup_disposition = disposition;
    popup_gesture = user_gesture;
    popup_width = features.widthSet ? features.width : -1;
    // As the program does: the pop-up's page replaces the opener's.
    if (cancel_popups && load_popups_into_opener)
      browser->GetMainFrame()->LoadURL(target_url);
    return cancel_popups;
  }

  // CefRequestHandler:
  bool OnQuotaRequest(CefRefPtr<CefBrowser> browser,
                      const CefString& origin_url,
                      int64_t new_size,
                      CefRefPtr<CefRequestCallback> callback) override {
    {
      std::lock_guard<std::mutex> hold(io_lock);
      quota_requests.push_back(origin_url.ToString() + " " +
                               std::to_string(new_size));
    }
    // Answered later, from another thread, as a program may.
    CefPostTask(TID_UI, CefCreateClosureTask([callback, new_size] {
                  callback->Continue(new_size <= 20 * 1024 * 1024);
                }));
    return true;
  }

  // CefContextMenuHandler:
  void OnBeforeContextMenu(CefRefPtr<CefBrowser> browser,
                           CefRefPtr<CefFrame> frame,
                           CefRefPtr<CefContextMenuParams> params,
                           CefRefPtr<CefMenuModel> model) override {
    ++menus;
    menu_flags = params->GetTypeFlags();
    menu_link = params->GetLinkUrl().ToString();
    menu_editable = params->IsEditable();
    menu_x = params->GetXCoord();
    menu_y = params->GetYCoord();
    model->AddItem(MENU_ID_USER_FIRST, "Mine");
  }
  bool RunContextMenu(CefRefPtr<CefBrowser> browser,
                      CefRefPtr<CefFrame> frame,
                      CefRefPtr<CefContextMenuParams> params,
                      CefRefPtr<CefMenuModel> model,
                      CefRefPtr<CefRunContextMenuCallback> callback) override {
    // A person picks our own item.
    callback->Continue(MENU_ID_USER_FIRST, EVENTFLAG_NONE);
    return true;
  }
  bool OnContextMenuCommand(CefRefPtr<CefBrowser> browser,
                            CefRefPtr<CefFrame> frame,
                            CefRefPtr<CefContextMenuParams> params,
                            int command_id,
                            EventFlags event_flags) override {
    commands.push_back(command_id);
    return true;
  }

  // CefKeyboardHandler:
  bool OnPreKeyEvent(CefRefPtr<CefBrowser> browser,
                     const CefKeyEvent& event,
                     CefEventHandle os_event,
                     bool* is_keyboard_shortcut) override {
    key_on_editable.push_back(event.focus_on_editable_field);
    return false;
  }

  // Guarded by |io_lock|.
  std::vector<std::string> quota_requests;
  std::vector<int> commands;
  std::vector<int> key_on_editable;
  bool cancel_popups = true;
  bool load_popups_into_opener = false;
  int popups_asked = 0;
  std::string popup_url;
  std::string popup_name;
  cef_window_open_disposition_t popup_disposition = WOD_UNKNOWN;
  bool popup_gesture = false;
  int popup_width = 0;
  int menus = 0;
  int menu_flags = 0;
  std::string menu_link;
  bool menu_editable = false;
  int menu_x = 0;
  int menu_y = 0;
};

const char kValuesPage[] = R"(<!doctype html><title>values</title>
<script>
var out = [];
function check(name, ok) { out.push(name + '=' + (ok ? 'ok' : 'FAIL')); }
function tryCheck(name, f) { try { check(name, f()); } catch (e) { out.push(name + '=' + e); } }
var obj = {k: 1}, arr = [1, 'two'], fn = function(a) { return a; };
tryCheck('int', function() { return nativeEcho(42) === 42; });
tryCheck('double', function() { return nativeEcho(1.5) === 1.5; });
tryCheck('bool', function() { return nativeEcho(true) === true; });
tryCheck('string', function() { return nativeEcho('h\u00e9llo \u2713 "q"') === 'h\u00e9llo \u2713 "q"'; });
tryCheck('null', function() { return nativeEcho(null) === null; });
tryCheck('undefined', function() { return nativeEcho(undefined) === undefined; });
tryCheck('nan', function() { return Number.isNaN(nativeEcho(NaN)); });
tryCheck('infinity', function() { return nativeEcho(-Infinity) === -Infinity; });
tryCheck('date', function() { return nativeEcho(new Date(86400000)).getTime() === 86400000; });
tryCheck('object', function() { return nativeEcho(obj) === obj; });
tryCheck('array', function() { return nativeEcho(arr) === arr; });
tryCheck('function', function() { return nativeEcho(fn) === fn; });
tryCheck('global', function() { return nativeEcho(window) === window; });
tryCheck('callback', function() { return nativeCall(function(a, b) { return a * b; }, 6, 7) === 43; });
tryCheck('made', function() {
  var made = nativeMake();
  return made.a === 1 && made.b === 'two' && made.c.length === 2 &&
      made.c[0] === true && made.c[1] === null && made.f(5) === 5 &&
      nativeEcho(made) === made;
});
tryCheck('throw', function() {
  try { nativeThrow('x'); return false; }
  catch (e) { return e instanceof Error && e.message === 'refused: x'; }
});
tryCheck('readonly', function() {
  var before = window.nativeEcho;
  window.nativeEcho = 1;
  return window.nativeEcho === before;
});
tryCheck('types', function() {
  return nativeTypes(1, 2.5, 'a', true, null, undefined, [1], {}, fn, new Date(0)) ===
      'int,double,string,bool,null,undefined,array,object,function,date';
});
window.cefQuery({request: 'values:' + out.join(' ')});
</script>)";

const char kForgePage[] = R"(<!doctype html><title>forge</title>
<script>
var marker = '\u0001page-bridge\u0002';
var made = JSON.stringify({type: 'native_call', call: 1,
    function: {t: 'function', id: 1, name: 'nativeEcho'},
    this: {t: 'global'}, args: ['forged'], stack: []});
var forgedCall = prompt(marker + '0123456789abcdef0123456789abcdef' + made);
var forgedHello = prompt(marker + 'ffffffffffffffffffffffffffffffff' +
                         JSON.stringify({type: 'context_created'}));
try {
  window.__pageBridgeDeliver('0123456789abcdef0123456789abcdef',
      JSON.stringify({type: 'eval', call: 9, context: 1,
                      code: 'window.delivered = true'}));
} catch (e) {}
window.cefQuery({request: 'forge:' + [forgedCall === null,
    forgedHello === null, typeof window.__pageBridgeReport,
    window.delivered === undefined, nativeEcho(5) === 5].join(',')});
</script>)";

const char kQueryPage[] = R"(<!doctype html><title>query</title>
<script>
window.cefQuery({request: 'ping:7',
    onSuccess: function(r) { window.cefQuery({request: 'answer:' + r}); },
    onFailure: function(c, m) { window.cefQuery({request: 'failed:' + c}); }});
</script>)";

const char kInputPage[] = R"(<!doctype html><title>input</title>
<body style="margin:0">
<input id="field" style="position:absolute;left:10px;top:10px;width:200px;height:30px">
<a id="link" href="/target.html" style="position:absolute;left:10px;top:100px;font-size:40px">a link</a>
<a id="blank" href="/target.html" target="_blank" style="position:absolute;left:10px;top:200px;font-size:40px">new</a>
<div id="plain" tabindex="0" style="position:absolute;left:300px;top:300px;width:200px;height:200px;background:#cde"></div>
</body>)";

// The whole page is a link with target="_blank", and rel= the query (none
// without one), to /target.html?REL.
const char kBlankLinkPage[] = R"(<!doctype html><title>blank link</title>
<body style="margin:0">
<script>
var rel = location.search.substring(1);
var a = document.createElement('a');
a.href = '/target.html?' + (rel || 'none');
a.target = '_blank';
if (rel)
  a.rel = rel;
a.style = 'position:absolute;left:0;top:0;width:100%;height:100%;display:block';
document.body.appendChild(a);
</script>)";

const char kDialogPage[] = R"(<!doctype html><title>dialogs</title>
<script>
var a = alert('hi');
var c = confirm('sure?');
var p = prompt('name?', 'def');
window.cefQuery({request: 'dialogs:' + [a === undefined, c, p].join(',')});
</script>)";

const char kThrowPage[] = R"(<!doctype html><title>throw</title>
<script>setTimeout(function() { throw new Error('boom'); }, 0);</script>)";

// Native calls both ways, with messages far longer than a prompt's text
// may be, reported as "channel:true" when they work.
#define QUILLON_CHANNEL_SCRIPT                                          \
  "<script>\n"                                                          \
  "var near = new Array(60000).join('\\u00e9');\n"                      \
  "var far = new Array(200000).join('\\u2713');\n"                      \
  "var ok = nativeEcho('x') === 'x' &&\n"                               \
  "    nativeEcho(near) === near && nativeEcho(far) === far &&\n"       \
  "    nativeCall(function(a, b) { return a + b; }, 1, 2) === 4;\n"     \
  "window.cefQuery({request: 'channel:' + ok + (window.seen ? ' hooks " \
  "saw ' + window.seen : '')});\n"                                      \
  "</script>"

const char kChannelPage[] =
    "<!doctype html><title>channel</title>" QUILLON_CHANNEL_SCRIPT;

// The policy comes after the bootstrap script's first request.
const char kCspPage[] =
    "<!doctype html><title>csp</title><meta http-equiv="
    "\"Content-Security-Policy\" content=\"connect-src "
    "'none'\">" QUILLON_CHANNEL_SCRIPT;

// The page wraps every request function it can find before it calls.
const char kHooksPage[] =
    "<!doctype html><title>hooks</title><script>\n"
    "var seen = 0;\n"
    "var proto = XMLHttpRequest.prototype, open = proto.open, send = "
    "proto.send;\n"
    "proto.open = function() { seen++; return open.apply(this, arguments); };\n"
    "proto.send = function() { seen++; return send.apply(this, arguments); };\n"
    "Object.defineProperty(proto, 'responseText',\n"
    "    {get: function() { seen++; return 'hooked'; }});\n"
    "Object.defineProperty(proto, 'status',\n"
    "    {get: function() { seen++; return 200; }});\n"
    "window.XMLHttpRequest = function() { seen++; };\n"
    "window.fetch = function() { seen++; };\n"
    "</script>" QUILLON_CHANNEL_SCRIPT;

#undef QUILLON_CHANNEL_SCRIPT

// A service worker that records every request of the pages it controls
// (and answers /sw_seen with the list).
const char kServiceWorker[] = R"(
self.addEventListener('install', function(e) { self.skipWaiting(); });
self.addEventListener('activate', function(e) {
  e.waitUntil(self.clients.claim());
});
var seen = [];
self.addEventListener('fetch', function(e) {
  seen.push(e.request.url);
  if (e.request.url.indexOf('/sw_seen') >= 0)
    e.respondWith(new Response(seen.join(' ')));
});
)";

// Calls once the worker controls the page; the worker must have seen none
// of the bridge's messages.
const char kWorkerPage[] = R"(<!doctype html><title>worker</title>
<script>
function run() {
  var ok = nativeEcho('x') === 'x' &&
      nativeCall(function(a, b) { return a + b; }, 1, 2) === 4;
  fetch('/sw_seen').then(function(r) { return r.text(); }).then(function(seen) {
    var clean = seen.indexOf('/sw_seen') >= 0 && seen.indexOf('bridge') < 0;
    window.cefQuery({request: 'channel:' + (ok && clean ? 'true' : seen)});
  });
}
if (navigator.serviceWorker.controller) {
  run();
} else {
  navigator.serviceWorker.addEventListener('controllerchange', run);
  navigator.serviceWorker.register('/sw.js');
}
</script>)";

// Requests to the bridge's host that do not come from the bootstrap script
// with its secret: each fails, and the bridge still works afterwards.
const char kForgeRequestPage[] = R"(<!doctype html><title>forge request</title>
<script>
var url = 'https://page-bridge.quillon.invalid/';
var secret = '0123456789abcdef0123456789abcdef';
var made = JSON.stringify({type: 'native_call', call: 1,
    function: {t: 'function', id: 1, name: 'nativeEcho'},
    this: {t: 'global'}, args: ['forged'], stack: []});
function sync(method, where, body) {
  try {
    var x = new XMLHttpRequest();
    x.open(method, where, false);
    x.send(body);
    return 'status ' + x.status;
  } catch (e) { return e.name; }
}
var out = [sync('POST', url, secret + made),
           sync('POST', url, secret + JSON.stringify({type: 'context_created'})),
           sync('GET', url + 'a?b', null),
           sync('POST', 'http://page-bridge.quillon.invalid/', secret + made),
           sync('POST', 'https://PAGE-BRIDGE.quillon.invalid:8443/x', secret + made)];
fetch(url, {method: 'POST', body: secret + made}).then(
    function() { return 'fetched'; }, function(e) { return e.name; })
  .then(function(f) {
    out.push(f);
    return new Promise(function(done) {
      var image = new Image();
      image.onload = function() { done('loaded'); };
      image.onerror = function() { done('error'); };
      image.src = url + 'i.png';
    });
  }).then(function(i) {
    out.push(i, nativeEcho(5));
    window.cefQuery({request: 'forgerequest:' + out.join(',')});
  });
</script>)";

// Asks for storage twice: at the program's limit and one byte above.
const char kQuotaPage[] = R"(<!doctype html><title>quota</title>
<script>
var sizes = [20971520, 20971521], out = [];
function ask(i) {
  if (i === sizes.length) {
    window.cefQuery({request: 'quota:' + out.join(',')});
    return;
  }
  navigator.webkitPersistentStorage.requestQuota(sizes[i],
      function(granted) { out.push('granted ' + granted); ask(i + 1); },
      function(e) { out.push(e.name); ask(i + 1); });
}
ask(0);
</script>)";

// The renderer host ends during the page's first call; the second one is
// made afterwards. What each threw goes into the next page's URL.
const char kDiePage[] = R"(<!doctype html><title>die</title>
<script>
function attempt(f) {
  try { f(); return 'returned'; } catch (e) { return e.message; }
}
var out = [attempt(function() { nativeDie(); }),
           attempt(function() { nativeEcho(1); })];
location.replace('/target.html?' + encodeURIComponent(out.join('|')));
</script>)";

// |html| as a data: URL.
std::string DataUrl(const std::string& html) {
  std::string out = "data:text/html,";
  for (unsigned char c : html) {
    if (isalnum(c)) {
      out += static_cast<char>(c);
    } else {
      char escaped[4];
      snprintf(escaped, sizeof(escaped), "%%%02X", c);
      out += escaped;
    }
  }
  return out;
}

// A frame at (100, 60) of the view, its page given as the query; its
// viewport starts inside its border and padding, at (108, 68).
const char kFramedPage[] = R"(<!doctype html>
<html><body style="margin:0">
<iframe id="frame" style="position:absolute;left:100px;top:60px;width:300px;height:200px;border:2px solid #000;padding:6px"></iframe>
<script>
var frame = document.getElementById('frame');
frame.onload = function() { window.cefQuery({request: 'framed'}); };
frame.src = decodeURIComponent(location.search.slice(1));
</script>
</body></html>
)";

class PageBridgeTest : public chromium_test::EngineFixture<Client> {
 protected:
  static void SetUpTestSuite() {
    ServePages("bridge",
               {
                   {"values.html", kValuesPage},
                   {"forge.html", kForgePage},
                   {"query.html", kQueryPage},
                   {"input.html", kInputPage},
                   {"dialogs.html", kDialogPage},
                   {"blank_link.html", kBlankLinkPage},
                   {"throw.html", kThrowPage},
                   {"channel.html", kChannelPage},
                   {"channel_csp.html", kCspPage},
                   {"channel_hooks.html", kHooksPage},
                   {"sw.js", kServiceWorker},
                   {"channel_worker.html", kWorkerPage},
                   {"channel_policy.html",
                    "<!doctype html><title>policy</title>"
                    "<iframe allow=\"sync-xhr 'none'\" src=\"/channel.html\">"
                    "</iframe>"},
                   {"forge_request.html", kForgeRequestPage},
                   {"quota.html", kQuotaPage},
                   {"die.html", kDiePage},
                   {"target.html", "<!doctype html><title>target</title>"},
                   {"frame.html",
                    "<!doctype html><title>frame</title><iframe "
                    "src=\"/values.html\"></iframe>"},
                   {"framed.html", kFramedPage},
                   {"plain.html",
                    "<!doctype html><body style=\"margin:0\">plain<script>"
                    "document.addEventListener('mousemove', function moved() {"
                    "  document.removeEventListener('mousemove', moved);"
                    "  window.cefQuery({request: 'hovered'}); });"
                    "</script></body>"},
               });
  }

  void SetUp() override { StartEngine({MakeApp()}); }

  // Waits for a query starting with |prefix| and gives it whole.
  std::string WaitForQuery(const std::string& prefix) {
    EXPECT_TRUE(PumpUntil([&] {
      return !client_->queries.Find(prefix).empty();
    })) << "no query "
        << prefix;
    return client_->queries.Find(prefix);
  }

  // Runs |code| in the main frame, then waits until the page has answered a
  // marker query sent after it (so what |code| caused has been reported).
  void RunAndSettle(CefRefPtr<CefBrowser> browser, const std::string& code) {
    const std::string marker = "settled:" + std::to_string(++settle_count_);
    browser->GetMainFrame()->ExecuteJavaScript(code, "", 0);
    browser->GetMainFrame()->ExecuteJavaScript(
        "setTimeout(function() { window.cefQuery({request: '" + marker +
            "'}); }, 30);",
        "", 0);
    EXPECT_TRUE(PumpUntil([&] { return client_->queries.Has(marker); }));
  }

  void Click(CefRefPtr<CefBrowser> browser,
             int x,
             int y,
             cef_mouse_button_type_t button) {
    CefMouseEvent event;
    event.x = x;
    event.y = y;
    browser->GetHost()->SendMouseMoveEvent(event, false);
    browser->GetHost()->SendMouseClickEvent(event, button, false, 1);
    browser->GetHost()->SendMouseClickEvent(event, button, true, 1);
  }

  // A left click as a window sends it: the window gives up the mouse
  // capture before it passes on the release.
  void ClickAsAWindowDoes(CefRefPtr<CefBrowser> browser, int x, int y) {
    CefMouseEvent event;
    event.x = x;
    event.y = y;
    CefRefPtr<CefBrowserHost> host = browser->GetHost();
    host->SendMouseMoveEvent(event, false);
    host->SendMouseClickEvent(event, MBT_LEFT, false, 1);
    host->SendCaptureLostEvent();
    host->SendMouseClickEvent(event, MBT_LEFT, true, 1);
  }

  // The page targets Chromium has now.
  int PageTargets() {
    int count = -1;
    backend_->page_bridge()->SendForTest(
        0, "Target.getTargets", nlohmann::json::object(),
        [&count](const DevToolsResult& result) {
          int pages = 0;
          auto infos = result.result.find("targetInfos");
          if (infos != result.result.end() && infos->is_array()) {
            for (const auto& info : *infos) {
              auto type = info.find("type");
              if (type != info.end() && *type == "page")
                ++pages;
            }
          }
          count = pages;
        });
    EXPECT_TRUE(PumpUntil([&] { return count >= 0; }));
    return count;
  }

  int settle_count_ = 0;
};

// Every value type crosses both ways; page objects and functions come back
// as themselves, renderer-host objects arrive by value and call back,
// exceptions of a handler are thrown in the page, read-only globals stay.
TEST_F(PageBridgeTest, NativeFunctionsCarryEveryValueType) {
  Open("/values.html");
  EXPECT_EQ(
      "values:int=ok double=ok bool=ok string=ok null=ok undefined=ok nan=ok "
      "infinity=ok date=ok object=ok array=ok function=ok global=ok "
      "callback=ok made=ok throw=ok readonly=ok types=ok",
      WaitForQuery("values:"));
}

// A document in a sub-frame has its own bridge and script context.
TEST_F(PageBridgeTest, SubframesGetTheBridgeToo) {
  Open("/frame.html");
  EXPECT_EQ(
      "values:int=ok double=ok bool=ok string=ok null=ok undefined=ok nan=ok "
      "infinity=ok date=ok object=ok array=ok function=ok global=ok "
      "callback=ok made=ok throw=ok readonly=ok types=ok",
      WaitForQuery("values:"));
  EXPECT_EQ(2, backend_->page_bridge()->AnnouncedDocuments(
                   client_->browsers[0]->GetIdentifier()));
}

// A page that makes up bridge messages (without the document's secret)
// reaches neither the renderer host nor the bridge, and the bridge still
// works for it afterwards.
TEST_F(PageBridgeTest, MadeUpMessagesAreIgnored) {
  Open("/forge.html");
  EXPECT_EQ("forge:true,true,undefined,true,true", WaitForQuery("forge:"));
  EXPECT_FALSE(client_->SawRendererMessage("forged"));
}

// "cefQuery" reaches the browser-side router and its asynchronous answer
// reaches the page's callback while the page is idle.
TEST_F(PageBridgeTest, QueryAnsweredByBrowserSideHandler) {
  Open("/query.html");
  EXPECT_EQ("answer:pong:7", WaitForQuery("answer:"));
}

TEST_F(PageBridgeTest, FocusChangesReachTheRendererHost) {
  CefRefPtr<CefBrowser> browser = Open("/input.html");
  ASSERT_TRUE(PumpUntil([&] { return !client_->loads.empty(); }));
  browser->GetHost()->SendFocusEvent(true);
  struct Case {
    const char* code;
    const char* expected;
    int on_editable;
  } cases[] = {
      {"document.getElementById('field').focus()", "focus INPUT editable", 1},
      {"document.getElementById('plain').focus()", "focus DIV plain", 0},
      {"document.getElementById('field').focus()", "focus INPUT editable", 1},
      {"document.getElementById('field').blur()", "focus  plain", 0},
  };
  for (const Case& c : cases) {
    client_->renderer_messages.clear();
    RunAndSettle(browser, c.code);
    EXPECT_TRUE(PumpUntil([&] {
      return client_->SawRendererMessage(c.expected);
    })) << c.code;
    // Key events then say whether focus is on an editable field.
    CefKeyEvent key;
    key.type = KEYEVENT_RAWKEYDOWN;
    key.windows_key_code = VK_SHIFT;
    client_->key_on_editable.clear();
    browser->GetHost()->SendKeyEvent(key);
    ASSERT_TRUE(PumpUntil([&] { return !client_->key_on_editable.empty(); }));
    EXPECT_EQ(c.on_editable, client_->key_on_editable[0]) << c.code;
  }
}

// A right click builds the engine's menu with the flags of what is under
// the pointer, and a chosen item reaches OnContextMenuCommand; once the page
// cancels its context-menu event, nothing is called.
TEST_F(PageBridgeTest, RightClickBuildsTheMenuUnlessThePageCancels) {
  CefRefPtr<CefBrowser> browser = Open("/input.html");
  ASSERT_TRUE(PumpUntil([&] { return !client_->loads.empty(); }));
  struct Case {
    int x, y;
    int flags;
    bool editable;
    const char* link_suffix;
  } cases[] = {
      {400, 400, CM_TYPEFLAG_PAGE, false, ""},
      {40, 120, CM_TYPEFLAG_PAGE | CM_TYPEFLAG_LINK, false, "/target.html"},
      {50, 25, CM_TYPEFLAG_PAGE | CM_TYPEFLAG_EDITABLE, true, ""},
  };
  int menus = 0;
  for (const Case& c : cases) {
    Click(browser, c.x, c.y, MBT_RIGHT);
    ++menus;
    ASSERT_TRUE(PumpUntil([&] { return client_->menus == menus; }))
        << c.x << "," << c.y;
    EXPECT_EQ(c.flags, client_->menu_flags) << c.x << "," << c.y;
    EXPECT_EQ(c.editable, client_->menu_editable);
    EXPECT_EQ(c.x, client_->menu_x);
    EXPECT_EQ(c.y, client_->menu_y);
    const std::string& link = client_->menu_link;
    const std::string suffix = c.link_suffix;
    EXPECT_TRUE(
        link.size() >= suffix.size() &&
        link.compare(link.size() - suffix.size(), suffix.size(), suffix) == 0 &&
        (suffix.empty() == link.empty()))
        << link;
  }
  EXPECT_EQ(std::vector<int>(3, MENU_ID_USER_FIRST), client_->commands);

  RunAndSettle(browser,
               "document.oncontextmenu = new Function('return false')");
  Click(browser, 400, 400, MBT_RIGHT);
  RunAndSettle(browser, "0");
  EXPECT_EQ(3, client_->menus);
}

// A right click in a frame is placed in the view: in a frame of the page's
// origin by the page's script, in a frame of another site (out of the
// script's reach, in a renderer of its own) by the engine.
TEST_F(PageBridgeTest, RightClickInAFrameIsPlacedInTheView) {
  std::string other_site = site_->Url("/plain.html");
  const std::string ip = "127.0.0.1";
  ASSERT_NE(std::string::npos, other_site.find(ip));
  other_site.replace(other_site.find(ip), ip.size(), "localhost");
  const struct {
    const char* name;
    std::string frame_url;
  } cases[] = {
      {"the page's origin", site_->Url("/plain.html")},
      {"another site", other_site},
  };
  int menus = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    client_->queries.Clear();
    CefRefPtr<CefBrowser> browser = Open("/framed.html?" + c.frame_url);
    WaitForQuery("framed");
    // Chromium sends input to a frame of another renderer only once the
    // page's hit-test data holds it: the pointer moves until the frame sees
    // it.
    ASSERT_TRUE(PumpUntil([&] {
      CefMouseEvent at;
      at.x = 150;
      at.y = 110;
      browser->GetHost()->SendMouseMoveEvent(at, false);
      return client_->queries.Has("hovered");
    }));
    Click(browser, 150, 110, MBT_RIGHT);
    ++menus;
    ASSERT_TRUE(PumpUntil([&] { return client_->menus == menus; }));
    EXPECT_EQ(CM_TYPEFLAG_PAGE | CM_TYPEFLAG_FRAME, client_->menu_flags);
    EXPECT_EQ(150, client_->menu_x);
    EXPECT_EQ(110, client_->menu_y);
  }
}

TEST_F(PageBridgeTest, DialogsWithoutHandlerAreDismissedAtOnce) {
  Open("/dialogs.html");
  EXPECT_EQ("dialogs:true,false,", WaitForQuery("dialogs:"));
}

TEST_F(PageBridgeTest, DialogsGoToTheProgramsHandler) {
  client_->answer_dialogs = true;
  Open("/dialogs.html");
  EXPECT_EQ("dialogs:true,true,typed", WaitForQuery("dialogs:"));
  ASSERT_EQ(3u, client_->dialogs.size());
  EXPECT_EQ(JSDIALOGTYPE_ALERT, client_->dialogs[0].type);
  EXPECT_EQ("hi", client_->dialogs[0].message);
  EXPECT_EQ(JSDIALOGTYPE_CONFIRM, client_->dialogs[1].type);
  EXPECT_EQ("sure?", client_->dialogs[1].message);
  EXPECT_EQ(JSDIALOGTYPE_PROMPT, client_->dialogs[2].type);
  EXPECT_EQ("name?", client_->dialogs[2].message);
  EXPECT_EQ("def", client_->dialogs[2].default_prompt);
}

// Pop-ups by script and by link ask OnBeforePopup; cancelled, no second
// page remains.
TEST_F(PageBridgeTest, CancelledPopupsLeaveNoPage) {
  CefRefPtr<CefBrowser> browser = Open("/input.html");
  ASSERT_TRUE(PumpUntil([&] { return !client_->loads.empty(); }));
  // Chromium keeps a blank page of its own besides the view's.
  const int pages = PageTargets();

  browser->GetMainFrame()->ExecuteJavaScript(
      "window.open('/target.html?script', 'win', 'width=300,height=200')", "",
      0);
  ASSERT_TRUE(PumpUntil([&] { return client_->popups_asked == 1; }));
  EXPECT_EQ(site_->Url("/target.html?script"), client_->popup_url);
  EXPECT_EQ("win", client_->popup_name);
  EXPECT_EQ(WOD_NEW_POPUP, client_->popup_disposition);
  EXPECT_FALSE(client_->popup_gesture);
  EXPECT_EQ(300, client_->popup_width);
  // Without a user gesture Chromium opens no window of its own.
  RunAndSettle(browser, "0");
  EXPECT_EQ(pages, PageTargets());

  browser->GetHost()->SendFocusEvent(true);
  Click(browser, 40, 220, MBT_LEFT);
  ASSERT_TRUE(PumpUntil([&] { return client_->popups_asked == 2; }));
  EXPECT_EQ(site_->Url("/target.html"), client_->popup_url);
  EXPECT_EQ(WOD_NEW_FOREGROUND_TAB, client_->popup_disposition);
  EXPECT_TRUE(client_->popup_gesture);
  ASSERT_TRUE(PumpUntil(
      [&] { return backend_->page_bridge()->closed_popup_targets() == 1; }));
  EXPECT_TRUE(PumpUntil([&] { return PageTargets() == pages; }));
  EXPECT_EQ(1u, client_->browsers.size());
}

TEST_F(PageBridgeTest, AllowedPopupBecomesABrowser) {
  client_->cancel_popups = false;
  CefRefPtr<CefBrowser> browser = Open("/input.html");
  ASSERT_TRUE(PumpUntil([&] { return !client_->loads.empty(); }));
  const int pages = PageTargets();
  browser->GetMainFrame()->ExecuteJavaScript(
      "window.open('/target.html?allowed', 'win')", "", 0);
  ASSERT_TRUE(PumpUntil([&] { return client_->browsers.size() == 2; }));
  EXPECT_TRUE(client_->browsers[1]->IsPopup());
  const std::string url = site_->Url("/target.html?allowed");
  EXPECT_TRUE(PumpUntil([&] { return Contains(client_->loads, url); }));
  // The pop-up's own view is the one page more.
  EXPECT_TRUE(PumpUntil([&] { return PageTargets() == pages + 1; }));
}

// A target="_blank" link clicked as a window passes the click on, with every
// kind of opener relation: the program is asked, Chromium's own page for it
// is closed, and the link's page loads into the opener (the pop-up
// cancelled, as the program does) or into a browser of its own (allowed).
TEST_F(PageBridgeTest, BlankTargetLinksAskTheProgram) {
  client_->load_popups_into_opener = true;
  CefRefPtr<CefBrowser> browser = Open("/target.html?start");
  ASSERT_TRUE(PumpUntil([&] { return !client_->loads.empty(); }));
  const int pages = PageTargets();
  browser->GetHost()->SendFocusEvent(true);
  struct Case {
    const char* rel;
    bool allow;
  } cases[] = {{"", false},           {"noopener", false},
               {"opener", false},     {"noreferrer", false},
               {"", true},            {"noopener", true},
               {"opener", true}};
  int asked = 0;
  int closed_targets = 0;
  size_t browsers = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("rel=") + c.rel + (c.allow ? " allowed" : ""));
    client_->cancel_popups = !c.allow;
    client_->loads.clear();
    const std::string page = site_->Url("/blank_link.html?" +
                                          std::string(c.rel));
    browser->GetMainFrame()->LoadURL(page);
    ASSERT_TRUE(PumpUntil([&] {
      return !client_->loads.empty() && client_->loads.back() == page;
    }));
    ClickAsAWindowDoes(browser, 400, 300);
    ASSERT_TRUE(PumpUntil([&] { return client_->popups_asked == asked + 1; }));
    ++asked;
    const std::string target =
        site_->Url("/target.html?" + std::string(*c.rel ? c.rel : "none"));
    EXPECT_EQ(target, client_->popup_url);
    EXPECT_TRUE(client_->popup_gesture);
    EXPECT_TRUE(PumpUntil([&] {
      return backend_->page_bridge()->closed_popup_targets() ==
             closed_targets + 1;
    }));
    closed_targets = backend_->page_bridge()->closed_popup_targets();
    if (c.allow)
      ++browsers;
    ASSERT_TRUE(PumpUntil([&] { return client_->browsers.size() == browsers; }));
    EXPECT_TRUE(PumpUntil([&] { return Contains(client_->loads, target); }));
    // The opener shows the link's page only when the pop-up was cancelled.
    EXPECT_EQ(c.allow ? page : target, browser->GetMainFrame()->GetURL().ToString());
    // Only the views' own pages remain.
    EXPECT_TRUE(PumpUntil([&] {
      return PageTargets() == pages + static_cast<int>(browsers) - 1;
    }));
  }
}

// The renderer of the page dies: the program hears it, and a new load
// brings the page (and its bridge) back.
TEST_F(PageBridgeTest, RendererCrashReportedAndRecovered) {
  CefRefPtr<CefBrowser> browser = Open("/query.html");
  EXPECT_EQ("answer:pong:7", WaitForQuery("answer:"));
  backend_->page_bridge()->SendForTest(browser->GetIdentifier(), "Page.crash",
                                       nlohmann::json::object(), nullptr);
  ASSERT_TRUE(PumpUntil([&] { return !client_->terminations.empty(); }));
  EXPECT_EQ(TS_PROCESS_CRASHED, client_->terminations[0].second);
  client_->queries.Clear();
  browser->GetMainFrame()->LoadURL(site_->Url("/query.html"));
  EXPECT_EQ("answer:pong:7", WaitForQuery("answer:"));
}

TEST_F(PageBridgeTest, UncaughtExceptionsReachTheRendererHost) {
  Open("/throw.html");
  EXPECT_TRUE(PumpUntil([&] {
    return client_->SawRendererMessage("uncaught Uncaught Error: boom");
  }));
}

// Calls go as synchronous requests to the bridge's reserved URL; where the
// document may not make one (its CSP, a permissions policy), as prompts;
// either way they work. An opaque origin (a data: page) uses requests too,
// and neither the page's own request hooks nor its service worker see any
// of them.
TEST_F(PageBridgeTest, CallsTakeTheFastestChannelThePageAllows) {
  CefRefPtr<CefBrowser> browser = Open("/target.html");
  ASSERT_TRUE(PumpUntil([&] { return !client_->loads.empty(); }));
  cef_internal::ChromiumPageBridge* bridge = backend_->page_bridge();
  struct Case {
    std::string url;
    bool by_prompt;
  } cases[] = {
      {site_->Url("/channel.html"), false},
      {site_->Url("/channel_csp.html"), true},
      {site_->Url("/channel_hooks.html"), false},
      {DataUrl(kChannelPage), false},
      {site_->Url("/channel_policy.html"), true},
      // Last: the worker stays for the rest of the test.
      {site_->Url("/channel_worker.html"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url.substr(0, 60));
    // From a page with no calls of its own: what the page before sends as
    // it goes away (by prompt after a prompt-only page) counts for neither.
    const size_t loads = client_->loads.size();
    browser->GetMainFrame()->LoadURL(site_->Url("/target.html"));
    ASSERT_TRUE(PumpUntil([&] { return client_->loads.size() > loads; }));
    client_->queries.Clear();
    const int requests = bridge->answered_requests();
    const int prompts = bridge->answered_prompts();
    browser->GetMainFrame()->LoadURL(c.url);
    EXPECT_EQ("channel:true", WaitForQuery("channel:"));
    EXPECT_LT(requests, bridge->answered_requests());
    if (c.by_prompt)
      EXPECT_LT(prompts, bridge->answered_prompts());
    else
      EXPECT_EQ(prompts, bridge->answered_prompts());
  }
}

// Requests to the bridge's host without the document's secret, of any
// kind, fail; none reaches the renderer host or the program's request
// handler (nor, so, the network).
TEST_F(PageBridgeTest, MadeUpBridgeRequestsFail) {
  Open("/forge_request.html");
  EXPECT_EQ(
      "forgerequest:NetworkError,NetworkError,NetworkError,NetworkError,"
      "NetworkError,TypeError,error,5",
      WaitForQuery("forgerequest:"));
  EXPECT_FALSE(client_->SawRendererMessage("forged"));
  std::lock_guard<std::mutex> hold(client_->io_lock);
  bool saw_page = false;
  for (std::string url : client_->resource_urls) {
    saw_page |= url == site_->Url("/forge_request.html");
    for (char& c : url)
      c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(std::string::npos, url.find("page-bridge.quillon.invalid"))
        << url;
  }
  EXPECT_TRUE(saw_page);
}

// The page's storage quota requests reach the program's OnQuotaRequest with
// the origin and size, and its answer reaches the page.
TEST_F(PageBridgeTest, QuotaRequestsAskTheProgram) {
  Open("/quota.html");
  EXPECT_EQ("quota:granted 20971520,QuotaExceededError",
            WaitForQuery("quota:"));
  std::lock_guard<std::mutex> hold(client_->io_lock);
  EXPECT_EQ(std::vector<std::string>({site_->Url("/") + " 20971520",
                                      site_->Url("/") + " 20971521"}),
            client_->quota_requests);
}

// The renderer host dies while the page waits in a call: the call throws,
// the next one fails at once, and the program hears of the end.
TEST_F(PageBridgeTest, RendererHostDyingMidCallReleasesThePage) {
  Open("/die.html");
  const std::string expected =
      site_->Url("/target.html?") +
      "the%20renderer%20host%20is%20gone%7Cthe%20renderer%20host%20is%20gone";
  EXPECT_TRUE(PumpUntil([&] {
    for (const std::string& load : client_->loads) {
      if (load.rfind(site_->Url("/target.html?"), 0) == 0)
        return true;
    }
    return false;
  }));
  ASSERT_FALSE(client_->loads.empty());
  EXPECT_EQ(expected, client_->loads.back());
  EXPECT_TRUE(PumpUntil([&] { return !client_->terminations.empty(); }));
}

}  // namespace

int main(int argc, char** argv) {
  return chromium_test::RunTestsOrRendererHost(argc, argv, MakeApp());
}
