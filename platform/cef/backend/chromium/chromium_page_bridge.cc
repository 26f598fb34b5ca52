#include "backend/chromium/chromium_page_bridge.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "backend/chromium/chromium_backend.h"
#include "backend/chromium/chromium_fetch.h"
#include "backend/chromium/page_bridge_script.h"
#include "base/cef_logging.h"
#include "cef_task.h"

namespace cef_internal {

using json = nlohmann::json;

namespace {

// Readers that never throw (the build has no exceptions): a missing member
// or one of another type gives the fallback.
const json& Member(const json& object, const char* key) {
  static const json* const kNull = new json();
  if (!object.is_object())
    return *kNull;
  auto it = object.find(key);
  return it == object.end() ? *kNull : *it;
}

std::string StringOf(const json& object, const char* key) {
  const json& value = Member(object, key);
  return value.is_string() ? value.get<std::string>() : std::string();
}

int IntOf(const json& object, const char* key, int fallback) {
  const json& value = Member(object, key);
  return value.is_number() ? static_cast<int>(value.get<double>()) : fallback;
}

int64_t Int64Of(const json& object, const char* key) {
  const json& value = Member(object, key);
  return value.is_number() ? static_cast<int64_t>(value.get<double>()) : 0;
}

bool BoolOf(const json& object, const char* key) {
  const json& value = Member(object, key);
  return value.is_boolean() && value.get<bool>();
}

json Parse(const std::string& text) {
  return json::parse(text, nullptr, /*allow_exceptions=*/false);
}

// JSON text of |value|; strings that are not valid UTF-8 are repaired rather
// than ending the process.
std::string Dump(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// What the page sees when the renderer host ended during its call.
constexpr char kHostGone[] = "Uncaught Error: the renderer host is gone";

// A message sent by prompt in pieces may not grow past this.
constexpr size_t kMaxPromptMessage = 64 * 1024 * 1024;

// Bridge requests of frames Chromium has not reported a document for yet,
// kept per view; more are refused.
constexpr size_t kMaxParkedRequests = 16;

bool StartsWith(const std::string& text, const char* prefix) {
  return text.rfind(prefix, 0) == 0;
}

cef_jsdialog_type_t DialogType(const std::string& type) {
  if (type == "confirm")
    return JSDIALOGTYPE_CONFIRM;
  if (type == "prompt")
    return JSDIALOGTYPE_PROMPT;
  return JSDIALOGTYPE_ALERT;
}

// Size and position requested by window.open's features ("width=200").
void ReadFeatures(const json& features, CefPopupFeatures* out, bool* sized) {
  *sized = false;
  if (!features.is_array())
    return;
  for (const json& item : features) {
    if (!item.is_string())
      continue;
    const std::string text = item.get<std::string>();
    const size_t eq = text.find('=');
    const std::string name = text.substr(0, eq);
    const int value = eq == std::string::npos ? 0 : atoi(text.c_str() + eq + 1);
    if (name == "width" || name == "innerWidth") {
      out->width = value;
      out->widthSet = 1;
      *sized = true;
    } else if (name == "height" || name == "innerHeight") {
      out->height = value;
      out->heightSet = 1;
      *sized = true;
    } else if (name == "left" || name == "screenX") {
      out->x = value;
      out->xSet = 1;
      *sized = true;
    } else if (name == "top" || name == "screenY") {
      out->y = value;
      out->ySet = 1;
      *sized = true;
    } else if (name == "popup") {
      *sized = true;
    }
  }
}

}  // namespace

ChromiumPageBridge::ChromiumPageBridge(BackendClient* client,
                                       DevToolsClient* devtools,
                                       CreateViewFunction create_view)
    : client_(client),
      devtools_(devtools),
      create_view_(std::move(create_view)),
      alive_(std::make_shared<int>(0)) {
  std::weak_ptr<int> alive = alive_;
  // Pop-up pages are targets of the browser: they are seen by discovery.
  target_subscription_ = devtools_->Subscribe(
      "Target.targetCreated", "", [this, alive](const DevToolsEvent& event) {
        if (!alive.expired())
          OnTargetCreated(event.params);
      });
  devtools_->Send("Target.setDiscoverTargets", {{"discover", true}}, "",
                  nullptr);
  // A pop-up starts loading its page as soon as Chromium makes its window,
  // before anybody asked the program; a page's GET may change things on its
  // server. Every new page of the browser is held before its first
  // navigation: pages without an opener (ours) go on at once, pop-ups are
  // closed without ever running.
  attach_subscription_ = devtools_->Subscribe(
      "Target.attachedToTarget", "", [this, alive](const DevToolsEvent& event) {
        if (!alive.expired())
          OnPageAttached(event.params);
      });
  devtools_->Send("Target.setAutoAttach",
                  {{"autoAttach", true},
                   {"waitForDebuggerOnStart", true},
                   {"flatten", true},
                   {"filter", json::array({{{"type", "page"}}})}},
                  "", nullptr);
}

void ChromiumPageBridge::OnPageAttached(const json& params) {
  const json& info = Member(params, "targetInfo");
  const std::string session_id = StringOf(params, "sessionId");
  // Our own attach to a view's target is reported here too; only a page
  // held for us waits.
  if (StringOf(info, "type") != "page" || session_id.empty() ||
      !BoolOf(params, "waitingForDebugger")) {
    return;
  }
  if (!StringOf(info, "openerId").empty()) {
    // A pop-up: Chromium's own window for it is never used (an allowed one
    // gets a view of its own), so it goes. Held, it would also hold its
    // opener when both share a renderer, so it is let run with every
    // request of it held (never answered: the target goes first).
    devtools_->Send("Fetch.enable",
                    {{"patterns", json::array({{{"urlPattern", "*"},
                                                {"requestStage", "Request"}}})}},
                    session_id, [](const DevToolsResult&) {});
    devtools_->Send("Runtime.runIfWaitingForDebugger", json::object(),
                    session_id, [](const DevToolsResult&) {});
    CloseTarget(StringOf(info, "targetId"));
    return;
  }
  devtools_->Send("Runtime.runIfWaitingForDebugger", json::object(),
                  session_id, [](const DevToolsResult&) {});
  devtools_->Send("Target.detachFromTarget", {{"sessionId", session_id}}, "",
                  [](const DevToolsResult&) {});
}

ChromiumPageBridge::~ChromiumPageBridge() {
  alive_.reset();
  devtools_->Unsubscribe(target_subscription_);
  devtools_->Unsubscribe(attach_subscription_);
  for (auto& entry : views_) {
    for (int subscription : entry.second->subscriptions)
      devtools_->Unsubscribe(subscription);
  }
}

ChromiumPageBridge::View* ChromiumPageBridge::FindView(int view_id) {
  auto it = views_.find(view_id);
  return it == views_.end() ? nullptr : it->second.get();
}

ChromiumPageBridge::Document* ChromiumPageBridge::FindDocument(
    View* view,
    int devtools_context) {
  auto it = view->documents.find(devtools_context);
  return it == view->documents.end() ? nullptr : &it->second;
}

ChromiumPageBridge::Document* ChromiumPageBridge::FrameDocument(
    View* view,
    const std::string& frame_key) {
  auto it = view->frame_documents.find(frame_key);
  return it == view->frame_documents.end() ? nullptr
                                           : FindDocument(view, it->second);
}

void ChromiumPageBridge::Subscribe(
    View* view,
    const std::string& method,
    void (ChromiumPageBridge::*handler)(View*, const json&)) {
  std::weak_ptr<int> alive = alive_;
  const int view_id = view->view_id;
  view->subscriptions.push_back(devtools_->Subscribe(
      method, view->session_id,
      [this, alive, view_id, handler](const DevToolsEvent& event) {
        if (alive.expired())
          return;
        if (View* v = FindView(view_id))
          (this->*handler)(v, event.params);
      }));
}

void ChromiumPageBridge::SendToView(View* view,
                                    const std::string& method,
                                    json params) {
  devtools_->Send(method, std::move(params), view->session_id,
                  [method](const DevToolsResult& result) {
                    // A document that went away meanwhile is no fault.
                    if (!result.ok &&
                        result.error_code != DevToolsResult::kConnectionLost) {
                      VLOG(1) << "bridge: " << method << ": "
                              << result.error_message;
                    }
                  });
}

void ChromiumPageBridge::FrameOrigin(int view_key,
                                     const std::string& frame_key,
                                     OriginFunction done) {
  View* view = FindView(view_key);
  if (!view)
    return done(false, 0, 0);
  // A page session's target is its main frame, whose viewport is the view;
  // a frame session's target is its frame, whose element lies in the
  // session that attached it.
  if (frame_key == view->target_id) {
    if (!view->parent)
      return done(true, 0, 0);
    return FrameOrigin(view->parent, frame_key, std::move(done));
  }
  // The frame's element, in the viewport of the session's own root frame.
  std::weak_ptr<int> alive = alive_;
  const int parent = view->parent;
  const std::string root = view->target_id;
  auto fail = [done] { done(false, 0, 0); };
  devtools_->Send(
      "DOM.getFrameOwner", {{"frameId", frame_key}}, view->session_id,
      [this, alive, view_key, parent, root, done,
       fail](const DevToolsResult& owner) {
        if (alive.expired())
          return;
        View* v = FindView(view_key);
        const int node = IntOf(owner.result, "backendNodeId", 0);
        if (!v || !owner.ok || !node)
          return fail();
        devtools_->Send(
            "DOM.getBoxModel", {{"backendNodeId", node}}, v->session_id,
            [this, alive, parent, root, done, fail](const DevToolsResult& box) {
              if (alive.expired())
                return;
              // The content box: where the frame's viewport starts.
              const json& content = Member(Member(box.result, "model"),
                                           "content");
              if (!box.ok || !content.is_array() || content.size() < 2 ||
                  !content[0].is_number() || !content[1].is_number()) {
                return fail();
              }
              const double x = content[0].get<double>();
              const double y = content[1].get<double>();
              if (!parent)
                return done(true, x, y);
              FrameOrigin(parent, root,
                          [done, x, y](bool ok, double px, double py) {
                            done(ok, x + px, y + py);
                          });
            });
      });
}

void ChromiumPageBridge::ReportComposition(View* view,
                                           const std::string& frame_key,
                                           json report) {
  const int owner = view->owner;
  const int serial = ++composition_reports_[owner];
  if (!BoolOf(report, "in_frame")) {
    if (editing_report_)
      editing_report_(owner, report);
    return;
  }
  // The frame's parent is out of the page script's reach: the characters
  // were measured in the frame's own viewport, and Chromium places it.
  report.erase("in_frame");
  std::weak_ptr<int> alive = alive_;
  FrameOrigin(view->view_id, frame_key,
              [this, alive, owner, serial, report](bool ok, double x,
                                                   double y) mutable {
                if (alive.expired() || !ok)
                  return;
                auto latest = composition_reports_.find(owner);
                if (latest == composition_reports_.end() ||
                    latest->second != serial) {
                  return;
                }
                json& bounds = report["bounds"];
                if (!bounds.is_array())
                  return;
                for (json& r : bounds) {
                  if (r.is_array() && r.size() == 4 && r[0].is_number() &&
                      r[1].is_number()) {
                    r[0] = r[0].get<double>() + x;
                    r[1] = r[1].get<double>() + y;
                  }
                }
                if (editing_report_)
                  editing_report_(owner, report);
              });
}

// Views ----------------------------------------------------------------------

void ChromiumPageBridge::AttachView(int view_id,
                                    const std::string& target_id,
                                    const std::string& session_id) {
  DCHECK(CefCurrentlyOn(TID_UI));
  if (FindView(view_id))
    DetachView(view_id);
  auto owned = std::make_unique<View>();
  View* view = owned.get();
  view->view_id = view_id;
  view->owner = view_id;
  view->target_id = target_id;
  view->session_id = session_id;
  views_[view_id] = std::move(owned);
  StartSession(view);
}

void ChromiumPageBridge::SetFrameSessionHooks(FrameSessionFunction attach,
                                              FrameSessionFunction detach) {
  attach_frame_session_ = std::move(attach);
  detach_frame_session_ = std::move(detach);
}

void ChromiumPageBridge::SetEditingReportHook(EditingReportFunction hook) {
  editing_report_ = std::move(hook);
}

void ChromiumPageBridge::StartSession(View* view) {
  Subscribe(view, "Runtime.executionContextCreated",
            &ChromiumPageBridge::OnContextCreated);
  Subscribe(view, "Runtime.executionContextDestroyed",
            &ChromiumPageBridge::OnContextDestroyed);
  Subscribe(view, "Runtime.executionContextsCleared",
            &ChromiumPageBridge::OnContextsCleared);
  Subscribe(view, "Inspector.targetCrashed",
            &ChromiumPageBridge::OnTargetCrashed);
  Subscribe(view, "Page.javascriptDialogOpening",
            &ChromiumPageBridge::OnDialogOpening);
  Subscribe(view, "Page.javascriptDialogClosed",
            &ChromiumPageBridge::OnDialogClosed);
  Subscribe(view, "Runtime.bindingCalled",
            &ChromiumPageBridge::OnBindingCalled);
  Subscribe(view, "Page.windowOpen", &ChromiumPageBridge::OnWindowOpen);
  Subscribe(view, "Page.frameNavigated",
            &ChromiumPageBridge::OnFrameNavigated);
  // chromium_fetch enables the domain and leaves the bridge host to us.
  Subscribe(view, "Fetch.requestPaused", &ChromiumPageBridge::OnRequestPaused);
  Subscribe(view, "Target.attachedToTarget",
            &ChromiumPageBridge::OnAttachedToTarget);
  Subscribe(view, "Target.detachedFromTarget",
            &ChromiumPageBridge::OnDetachedFromTarget);

  // Dialogs are reported only with the Page domain on, and the bootstrap
  // script's first prompt may come as soon as it is registered.
  SendToView(view, "Page.enable", json::object());
  SendToView(view, "Runtime.enable", json::object());
  SendToView(view, "Runtime.addBinding",
             {{"name", std::string(kPageBridgeBindingName)}});
  SendToView(view, "Page.addScriptToEvaluateOnNewDocument",
             {{"source", PageBridgeScript()}, {"runImmediately", true}});
  // Frames that Chromium gives a renderer of their own are separate
  // targets: without this they would run with no bridge and no request
  // hold. Each one waits until its session is set up.
  SendToView(view, "Target.setAutoAttach",
             {{"autoAttach", true},
              {"waitForDebuggerOnStart", true},
              {"flatten", true}});
}

void ChromiumPageBridge::OnAttachedToTarget(View* parent, const json& params) {
  const json& info = Member(params, "targetInfo");
  const std::string session_id = StringOf(params, "sessionId");
  if (session_id.empty())
    return;
  if (StringOf(info, "type") != "iframe") {
    // Workers and the like are no documents of ours: they go on as if
    // never held. (The session stays: detaching it from a service worker
    // here leaves the worker unable to serve its page.)
    devtools_->Send("Runtime.runIfWaitingForDebugger", json::object(),
                    session_id, [](const DevToolsResult&) {});
    return;
  }
  auto owned = std::make_unique<View>();
  View* view = owned.get();
  view->view_id = next_frame_session_--;
  view->owner = parent->owner;
  view->parent = parent->view_id;
  // An out-of-process frame's target id is its frame id.
  view->target_id = StringOf(info, "targetId");
  view->session_id = session_id;
  const int key = view->view_id;
  views_[key] = std::move(owned);
  // The back end's frame events and request hold first, then the bridge's
  // script: all of it is in place before the frame's document runs.
  if (attach_frame_session_)
    attach_frame_session_(view->owner, session_id);
  view = FindView(key);
  if (!view)
    return;
  StartSession(view);
  SendToView(view, "Runtime.runIfWaitingForDebugger", json::object());
}

void ChromiumPageBridge::OnDetachedFromTarget(View* parent,
                                              const json& params) {
  const std::string session_id = StringOf(params, "sessionId");
  for (const auto& entry : views_) {
    if (entry.second->owner != entry.first &&
        entry.second->session_id == session_id) {
      DropSession(entry.first);
      return;
    }
  }
}

int ChromiumPageBridge::FrameSessions(int view_id) const {
  int count = 0;
  for (const auto& entry : views_) {
    if (entry.second->owner == view_id && entry.first != view_id)
      ++count;
  }
  return count;
}

void ChromiumPageBridge::DetachView(int view_id) {
  if (!FindView(view_id))
    return;
  std::vector<int> frames;
  for (const auto& entry : views_) {
    if (entry.second->owner == view_id && entry.first != view_id)
      frames.push_back(entry.first);
  }
  for (int key : frames)
    DropSession(key);
  DropSession(view_id);
  composition_reports_.erase(view_id);
}

void ChromiumPageBridge::DropSession(int view_id) {
  if (!FindView(view_id))
    return;
  // Frames attached through this session go with it: their own detach
  // events would come on it.
  std::vector<int> children;
  for (const auto& entry : views_) {
    if (entry.second->parent == view_id && entry.first != view_id)
      children.push_back(entry.first);
  }
  for (int key : children)
    DropSession(key);
  View* view = FindView(view_id);
  if (!view)
    return;
  for (int subscription : view->subscriptions)
    devtools_->Unsubscribe(subscription);
  // The renderer host hears of the browser's end from the core and releases
  // its contexts then; only calls it may be waiting for are answered here.
  for (auto& entry : view->documents) {
    for (int64_t call : entry.second.host_calls) {
      json answer = {
          {"type", "call_result"},
          {"call", call},
          {"exception", {{"message", "Uncaught Error: the page is gone"}}}};
      ForwardToRenderer(view, std::move(answer));
    }
  }
  for (auto it = contexts_.begin(); it != contexts_.end();) {
    it = it->second.first == view_id ? contexts_.erase(it) : std::next(it);
  }
  for (auto it = calls_.begin(); it != calls_.end();) {
    it = it->second.view_id == view_id ? calls_.erase(it) : std::next(it);
  }
  for (auto& popup : popups_) {
    if (popup.second.view_id == view_id && !popup.second.resolved) {
      popup.second.resolved = true;
      CloseTarget(popup.second.target_id);
    }
  }
  const int owner = view->owner;
  const std::string session_id = view->session_id;
  views_.erase(view_id);
  if (owner != view_id && detach_frame_session_)
    detach_frame_session_(owner, session_id);
}

int ChromiumPageBridge::AnnouncedDocuments(int view_id) const {
  int count = 0;
  for (const auto& session : views_) {
    if (session.second->owner != view_id)
      continue;
    for (const auto& entry : session.second->documents) {
      if (entry.second.context_id)
        ++count;
    }
  }
  return count;
}

void ChromiumPageBridge::SendForTest(
    int view_id,
    const std::string& method,
    json params,
    std::function<void(const DevToolsResult&)> done) {
  View* view = FindView(view_id);
  if (view_id && !view)
    return;
  devtools_->Send(method, std::move(params), view ? view->session_id : "",
                  std::move(done));
}

// Documents ------------------------------------------------------------------

void ChromiumPageBridge::OnContextCreated(View* view, const json& params) {
  const json& context = Member(params, "context");
  const json& aux = Member(context, "auxData");
  if (!BoolOf(aux, "isDefault"))
    return;
  const std::string frame_key = StringOf(aux, "frameId");
  const int id = IntOf(context, "id", 0);
  // A frame holds one document: a new one replaces the last.
  auto previous = view->frame_documents.find(frame_key);
  if (previous != view->frame_documents.end())
    ReleaseDocument(view, previous->second);
  Document& document = view->documents[id];
  document.devtools_context = id;
  document.frame_key = frame_key;
  view->frame_documents[frame_key] = id;
  // Requests of this document that came before this event.
  std::vector<json> parked;
  for (auto it = view->parked.begin(); it != view->parked.end();) {
    if (StringOf(*it, "frameId") == frame_key) {
      parked.push_back(std::move(*it));
      it = view->parked.erase(it);
    } else {
      ++it;
    }
  }
  const int view_id = view->view_id;
  for (const json& params : parked) {
    view = FindView(view_id);
    if (!view)
      return;
    OnRequestPaused(view, params);
  }
}

void ChromiumPageBridge::OnFrameNavigated(View* view, const json& params) {
  // A new document committed in the frame. Requests parked for the frame
  // until its document's context appeared came from the document before
  // (an error page gets no context of its own): they must not be taken as
  // the new document's (Chromium reports the commit before the new
  // document's scripts run).
  const std::string frame_key = StringOf(Member(params, "frame"), "id");
  std::vector<std::string> stale;
  for (auto it = view->parked.begin(); it != view->parked.end();) {
    if (StringOf(*it, "frameId") == frame_key) {
      stale.push_back(StringOf(*it, "requestId"));
      it = view->parked.erase(it);
    } else {
      ++it;
    }
  }
  for (const std::string& request_id : stale)
    Reject(view, request_id);
}

void ChromiumPageBridge::OnContextDestroyed(View* view, const json& params) {
  ReleaseDocument(view, IntOf(params, "executionContextId", 0));
}

void ChromiumPageBridge::OnContextsCleared(View* view, const json& params) {
  std::vector<int> ids;
  for (const auto& entry : view->documents)
    ids.push_back(entry.first);
  for (int id : ids)
    ReleaseDocument(view, id);
}

// UI thread only, like every bridge.
int64_t ChromiumPageBridge::next_context_id_ = 1;
int64_t ChromiumPageBridge::next_call_id_ = 1;

void ChromiumPageBridge::ReleaseAllDocuments() {
  for (const auto& entry : views_) {
    entry.second->parked.clear();
    OnContextsCleared(entry.second.get(), json());
  }
}

void ChromiumPageBridge::OnTargetCrashed(View* view, const json& params) {
  // Every document went with the renderer; a later navigation brings new
  // ones. (The back end reports the crash itself.)
  view->parked.clear();
  OnContextsCleared(view, params);
  view->dialog = DialogKind::kNone;
  view->dialog_frame.clear();
}

void ChromiumPageBridge::ReleaseDocument(View* view, int devtools_context) {
  auto it = view->documents.find(devtools_context);
  if (it == view->documents.end())
    return;
  const Document document = std::move(it->second);
  view->documents.erase(it);
  auto frame = view->frame_documents.find(document.frame_key);
  if (frame != view->frame_documents.end() &&
      frame->second == devtools_context) {
    view->frame_documents.erase(frame);
  }
  if (view->dialog == DialogKind::kBridge &&
      view->dialog_frame == document.frame_key) {
    view->dialog = DialogKind::kNone;
  }
  // A request Chromium may still hold for the document.
  if (document.exchange_open && !document.open_request.empty())
    Reject(view, document.open_request);
  for (auto call = calls_.begin(); call != calls_.end();) {
    call = call->second.view_id == view->view_id &&
                   call->second.devtools_context == devtools_context
               ? calls_.erase(call)
               : std::next(call);
  }
  if (!document.context_id)
    return;
  for (int64_t call : document.host_calls) {
    json answer = {
        {"type", "call_result"},
        {"call", call},
        {"exception", {{"message", "Uncaught Error: the page is gone"}}}};
    ForwardToRenderer(view, std::move(answer));
  }
  contexts_.erase(document.context_id);
  json message = {{"type", "context_released"},
                  {"context", document.context_id}};
  ForwardToRenderer(view, std::move(message));
}

void ChromiumPageBridge::ForwardToRenderer(View* view, json message) {
  if (client_)
    client_->OnPageMessage(view->owner, Dump(message));
}

// Prompts --------------------------------------------------------------------

void ChromiumPageBridge::OnDialogOpening(View* view, const json& params) {
  const std::string message = StringOf(params, "message");
  const std::string type = StringOf(params, "type");
  const std::string frame_key = StringOf(params, "frameId");
  if (type == "prompt" && StartsWith(message, kPageBridgeMarker)) {
    view->dialog = DialogKind::kBridge;
    view->dialog_frame = frame_key;
    HandleBridgeMessage(view, frame_key,
                        message.substr(strlen(kPageBridgeMarker)),
                        std::string());
    return;
  }
  if (type == "beforeunload") {
    // Nobody stands at the screen to answer: the page may be left.
    SendToView(view, "Page.handleJavaScriptDialog", {{"accept", true}});
    return;
  }
  view->dialog = DialogKind::kPage;
  view->dialog_frame = frame_key;
  view->page_dialog_id = next_dialog_id_++;
  if (client_) {
    client_->OnJavaScriptDialog(view->owner, view->page_dialog_id,
                                StringOf(params, "url"), DialogType(type),
                                message, StringOf(params, "defaultPrompt"));
  }
}

void ChromiumPageBridge::OnDialogClosed(View* view, const json& params) {
  // Closed by Chromium (the document went) or after an answer of ours.
  if (view->dialog == DialogKind::kBridge) {
    Document* document = FrameDocument(view, view->dialog_frame);
    if (document && document->open_request.empty())
      document->exchange_open = false;
  }
  view->dialog = DialogKind::kNone;
  view->dialog_frame.clear();
}

void ChromiumPageBridge::DismissDialog(View* view) {
  SendToView(view, "Page.handleJavaScriptDialog", {{"accept", false}});
}

void ChromiumPageBridge::Reject(View* view, const std::string& request_id) {
  if (request_id.empty()) {
    DismissDialog(view);
    return;
  }
  SendToView(view, "Fetch.failRequest",
             {{"requestId", request_id}, {"errorReason", "BlockedByClient"}});
}

void ChromiumPageBridge::OnRequestPaused(View* view, const json& params) {
  const json& request = Member(params, "request");
  if (!IsPageBridgeUrl(StringOf(request, "url")))
    return;  // chromium_fetch's
  const std::string request_id = StringOf(params, "requestId");
  const std::string frame_key = StringOf(params, "frameId");
  std::string body;
  const json& entries = Member(request, "postDataEntries");
  if (entries.is_array()) {
    for (const json& entry : entries) {
      std::string bytes;
      if (FetchBase64Decode(StringOf(entry, "bytes"), &bytes))
        body += bytes;
    }
  } else {
    body = StringOf(request, "postData");
  }
  // Only the script's own kind of request may carry a message; nothing to
  // this host ever goes on to the network.
  const bool request_stage =
      !Member(params, "responseStatusCode").is_number() &&
      !Member(params, "responseErrorReason").is_string();
  if (!request_stage || StringOf(params, "resourceType") != "XHR" ||
      StringOf(request, "method") != "POST" || body.empty()) {
    LOG(WARNING) << "bridge: a request the page made up was refused";
    Reject(view, request_id);
    return;
  }
  if (!FrameDocument(view, frame_key)) {
    if (view->parked.size() < kMaxParkedRequests) {
      view->parked.push_back(params);
      return;
    }
    Reject(view, request_id);
    return;
  }
  HandleBridgeMessage(view, frame_key, body, request_id);
}

void ChromiumPageBridge::HandleBridgeMessage(View* view,
                                             const std::string& frame_key,
                                             const std::string& text,
                                             const std::string& request_id) {
  Document* document = FrameDocument(view, frame_key);
  const std::string secret = text.substr(0, kPageBridgeSecretLength);
  const bool own = document && !document->secret.empty() &&
                   secret == document->secret && request_id.empty();
  if (own && text.size() > kPageBridgeSecretLength &&
      text[kPageBridgeSecretLength] == '+' &&
      document->partial.size() + text.size() < kMaxPromptMessage) {
    // A piece of a long message (page_bridge_script.h): kept, and the
    // prompt answered at once.
    document->partial.append(text, kPageBridgeSecretLength + 1,
                             std::string::npos);
    ++answered_prompts_;
    SendToView(view, "Page.handleJavaScriptDialog",
               {{"accept", true}, {"promptText", document->secret}});
    return;
  }
  std::string whole;
  if (own && !document->partial.empty()) {
    whole.swap(document->partial);
    whole.append(text, kPageBridgeSecretLength, std::string::npos);
  } else if (text.size() > kPageBridgeSecretLength) {
    whole = text.substr(kPageBridgeSecretLength);
  }
  json message = whole.empty() ? json() : Parse(whole);
  const std::string type = StringOf(message, "type");
  bool genuine = document && secret.size() == kPageBridgeSecretLength &&
                 message.is_object() && !type.empty();
  if (genuine && document->secret.empty()) {
    // The first message of a document comes from the bootstrap script (it
    // runs before any script of the page): it brings the secret.
    genuine = type == "context_created";
    if (genuine)
      document->secret = secret;
  } else if (genuine) {
    genuine = secret == document->secret && type != "context_created";
  }
  if (genuine && document->exchange_open) {
    // One exchange at a time: the page blocks in it.
    genuine = false;
  }
  if (!genuine) {
    LOG(WARNING) << "bridge: a message the page made up was ignored ("
                 << (!document                           ? "no document"
                     : secret.size() != kPageBridgeSecretLength ? "no secret"
                     : !message.is_object() || type.empty() ? "not a message"
                     : document->exchange_open ? "an exchange is open"
                     : type == "context_created" ? "announced twice"
                                                 : "wrong secret")
                 << ")";
    Reject(view, request_id);
    return;
  }
  document->exchange_open = true;
  document->open_request = request_id;
  const int devtools_context = document->devtools_context;
  if (type == "context_created") {
    document->context_id = next_context_id_++;
    contexts_[document->context_id] = {view->view_id, devtools_context};
    ++document->waiting;
    document->awaiting_ready = true;
    json forward = {{"type", "context_created"},
                    {"context", document->context_id},
                    {"browser", view->owner},
                    {"frame_key", document->frame_key}};
    ForwardToRenderer(view, std::move(forward));
  } else if (type == "native_call") {
    // The page numbers its calls itself; the renderer host sees calls of
    // every page, so they get numbers unique across pages.
    const int64_t call = next_call_id_++;
    calls_[call] = {view->view_id, devtools_context, Member(message, "call")};
    message["call"] = call;
    message["context"] = document->context_id;
    ++document->waiting;
    ForwardToRenderer(view, std::move(message));
  } else if (type == "call_result") {
    auto& calls = document->host_calls;
    calls.erase(
        std::remove(calls.begin(), calls.end(), Int64Of(message, "call")),
        calls.end());
    ForwardToRenderer(view, std::move(message));
  } else if (type != "wait") {
    LOG(WARNING) << "bridge: unknown page message " << type;
  }
  // Forwarding may have ended the view or the document.
  view = FindView(view->view_id);
  document = view ? FindDocument(view, devtools_context) : nullptr;
  if (document)
    Flush(view, document);
}

void ChromiumPageBridge::Flush(View* view, Document* document) {
  if (!document->exchange_open)
    return;
  if (!document->inbox.empty()) {
    std::string next = std::move(document->inbox.front());
    document->inbox.pop_front();
    AnswerExchange(view, document, next);
  } else if (document->waiting <= 0) {
    AnswerExchange(view, document, "{\"type\":\"none\"}");
  }
}

void ChromiumPageBridge::AnswerExchange(View* view,
                                        Document* document,
                                        const std::string& json_text) {
  document->exchange_open = false;
  std::string request_id;
  request_id.swap(document->open_request);
  if (request_id.empty()) {
    ++answered_prompts_;
    SendToView(
        view, "Page.handleJavaScriptDialog",
        {{"accept", true}, {"promptText", document->secret + json_text}});
    return;
  }
  ++answered_requests_;
  const std::string body = document->secret + json_text;
  json headers = json::array(
      {{{"name", "Content-Type"}, {"value", "text/plain; charset=utf-8"}},
       {{"name", "Cache-Control"}, {"value", "no-store"}},
       // Documents of an opaque origin (sandboxed frames, data: pages) ask
       // across origins; only the asking document reads the answer.
       {{"name", "Access-Control-Allow-Origin"}, {"value", "*"}},
       {{"name", "Content-Length"}, {"value", std::to_string(body.size())}}});
  SendToView(view, "Fetch.fulfillRequest",
             {{"requestId", request_id},
              {"responseCode", 200},
              {"responseHeaders", std::move(headers)},
              {"body", FetchBase64Encode(body)}});
}

void ChromiumPageBridge::Deliver(View* view,
                                 Document* document,
                                 const std::string& json_text,
                                 bool awaited) {
  if (document->exchange_open) {
    document->inbox.push_back(json_text);
    Flush(view, document);
    return;
  }
  // The page will ask for it with its next prompt.
  if (awaited || document->waiting > 0) {
    document->inbox.push_back(json_text);
    return;
  }
  // The page is idle: its deliver function takes the message.
  const std::string expression =
      std::string("window[") + Dump(json(std::string(kPageBridgeDeliverName))) +
      "](" + Dump(document->secret) + "," + Dump(json_text) + ")";
  SendToView(
      view, "Runtime.evaluate",
      {{"expression", expression}, {"contextId", document->devtools_context}});
}

void ChromiumPageBridge::SendPageMessage(const std::string& json_text) {
  DCHECK(CefCurrentlyOn(TID_UI));
  json message = Parse(json_text);
  const std::string type = StringOf(message, "type");
  if (type.empty())
    return;
  if (type == "native_result" || type == "navigation_decision") {
    auto route = calls_.find(Int64Of(message, "call"));
    if (route == calls_.end())
      return;
    CallRoute call = route->second;
    calls_.erase(route);
    View* view = FindView(call.view_id);
    Document* document =
        view ? FindDocument(view, call.devtools_context) : nullptr;
    if (!document)
      return;
    message["call"] = call.page_call;
    --document->waiting;
    Deliver(view, document, Dump(message), true);
    return;
  }
  auto route = contexts_.find(Int64Of(message, "context"));
  if (route == contexts_.end())
    return;
  View* view = FindView(route->second.first);
  Document* document =
      view ? FindDocument(view, route->second.second) : nullptr;
  if (!document)
    return;
  const bool awaited = type == "context_ready";
  if (awaited) {
    if (!document->awaiting_ready)
      return;  // answered already (the renderer host went meanwhile)
    document->awaiting_ready = false;
    --document->waiting;
  }
  if (type == "call_function" || type == "eval" || type == "dom_snapshot")
    document->host_calls.push_back(Int64Of(message, "call"));
  Deliver(view, document, json_text, awaited);
}

void ChromiumPageBridge::RendererHostGone() {
  DCHECK(CefCurrentlyOn(TID_UI));
  // What the renderer host would have answered had it lived: the pages
  // blocked in a call go on.
  std::vector<int64_t> calls;
  for (const auto& entry : calls_)
    calls.push_back(entry.first);
  for (int64_t call : calls) {
    json answer = {{"type", "native_result"},
                   {"call", call},
                   {"exception", {{"message", kHostGone}}}};
    SendPageMessage(Dump(answer));
  }
  std::vector<int64_t> announced;
  for (const auto& view : views_) {
    for (const auto& entry : view.second->documents) {
      if (entry.second.awaiting_ready)
        announced.push_back(entry.second.context_id);
    }
  }
  for (int64_t context : announced) {
    json ready = {{"type", "context_ready"},
                  {"context", context},
                  {"globals", json::array()},
                  {"extensions", json::array()}};
    SendPageMessage(Dump(ready));
  }
}

// Reports --------------------------------------------------------------------

void ChromiumPageBridge::OnBindingCalled(View* view, const json& params) {
  if (StringOf(params, "name") != std::string(kPageBridgeBindingName))
    return;
  Document* document =
      FindDocument(view, IntOf(params, "executionContextId", 0));
  const std::string payload = StringOf(params, "payload");
  if (!document || document->secret.empty() ||
      payload.compare(0, kPageBridgeSecretLength, document->secret) != 0) {
    LOG(WARNING) << "bridge: a report the page made up was ignored";
    return;
  }
  json message = Parse(payload.substr(kPageBridgeSecretLength));
  const std::string type = StringOf(message, "type");
  const int view_id = view->view_id;
  const int owner = view->owner;
  const std::string frame_key = document->frame_key;
  if (type == "focus") {
    const json& node = Member(message, "node");
    if (client_) {
      client_->OnFocusedNodeChanged(owner, frame_key, BoolOf(node, "editable"));
    }
    view = FindView(view_id);
    if (!view)
      return;
    json forward = {{"type", "focused_node_changed"},
                    {"browser", owner},
                    {"frame_key", frame_key},
                    {"node", node.is_object() ? node : json()}};
    ForwardToRenderer(view, std::move(forward));
  } else if (type == "contextmenu") {
    BackendContextMenu menu;
    menu.frame_key = frame_key;
    menu.x = IntOf(message, "x", 0);
    menu.y = IntOf(message, "y", 0);
    menu.type_flags = IntOf(message, "type_flags", CM_TYPEFLAG_PAGE);
    menu.edit_flags = IntOf(message, "edit_flags", 0);
    menu.media_type = IntOf(message, "media_type", CM_MEDIATYPE_NONE);
    menu.is_editable = BoolOf(message, "is_editable");
    menu.link_url = StringOf(message, "link_url");
    menu.source_url = StringOf(message, "source_url");
    menu.page_url = StringOf(message, "page_url");
    menu.frame_url = StringOf(message, "frame_url");
    menu.selection_text = StringOf(message, "selection_text");
    if (!BoolOf(message, "in_frame")) {
      if (client_)
        client_->OnContextMenuRequested(owner, menu);
      return;
    }
    // Clicked in a frame whose parent the page's script cannot reach: the
    // point is in the frame's viewport, and Chromium places the frame.
    std::weak_ptr<int> alive = alive_;
    FrameOrigin(view_id, frame_key,
                [this, alive, owner, menu](bool ok, double x,
                                           double y) mutable {
                  if (alive.expired() || !ok || !client_)
                    return;
                  menu.x += static_cast<int>(std::lround(x));
                  menu.y += static_cast<int>(std::lround(y));
                  client_->OnContextMenuRequested(owner, menu);
                });
  } else if (type == "composition") {
    ReportComposition(view, frame_key, std::move(message));
  } else if (type == "drag_operation") {
    if (editing_report_)
      editing_report_(owner, message);
  } else if (type == "quota") {
    OnQuotaReport(view, frame_key, message);
  } else if (type == "uncaught_exception") {
    if (!document->context_id)
      return;
    json forward = {{"type", "uncaught_exception"},
                    {"browser", owner},
                    {"frame_key", frame_key},
                    {"context", document->context_id},
                    {"exception", Member(message, "exception")},
                    {"stack", Member(message, "stack")}};
    ForwardToRenderer(view, std::move(forward));
  }
}

void ChromiumPageBridge::OnQuotaReport(View* view,
                                       const std::string& frame_key,
                                       const json& message) {
  Document* document = FrameDocument(view, frame_key);
  const json& id = Member(message, "id");
  const json& size = Member(message, "size");
  if (!document || !id.is_number() || !size.is_number())
    return;
  // Sizes past what a signed 64-bit count holds are asked as its largest.
  const double bytes = size.get<double>();
  const int64_t new_size = bytes >= 9.2e18 ? INT64_MAX
                           : bytes > 0     ? static_cast<int64_t>(bytes)
                                           : 0;
  std::weak_ptr<int> alive = alive_;
  const int view_id = view->view_id;
  const int devtools_context = document->devtools_context;
  auto answer = [this, alive, view_id, devtools_context,
                 id = id.get<double>()](bool granted) {
    if (alive.expired())
      return;
    View* v = FindView(view_id);
    Document* d = v ? FindDocument(v, devtools_context) : nullptr;
    if (!d)
      return;  // the document went; nobody waits for the answer
    json result = {{"type", "quota_result"}, {"id", id}, {"granted", granted}};
    Deliver(v, d, Dump(result), false);
  };
  if (client_)
    client_->OnQuotaRequest(view->owner, frame_key, new_size,
                            std::move(answer));
  else
    answer(false);
}

// Dialogs --------------------------------------------------------------------

void ChromiumPageBridge::AnswerDialog(int view_id,
                                      int dialog_id,
                                      bool success,
                                      const std::string& user_input) {
  DCHECK(CefCurrentlyOn(TID_UI));
  // The dialog may be one of a frame session of the view.
  View* view = nullptr;
  for (const auto& entry : views_) {
    if (entry.second->owner == view_id &&
        entry.second->dialog == DialogKind::kPage &&
        entry.second->page_dialog_id == dialog_id) {
      view = entry.second.get();
    }
  }
  if (!view)
    return;  // answered already, or the page went
  view->dialog = DialogKind::kNone;
  SendToView(view, "Page.handleJavaScriptDialog",
             {{"accept", success}, {"promptText", user_input}});
}

// Pop-ups --------------------------------------------------------------------

void ChromiumPageBridge::OnWindowOpen(View* view, const json& params) {
  const int popup_id = next_popup_id_++;
  popups_[popup_id].view_id = view->view_id;
  view->unmatched_popups.push_back(popup_id);
  CefPopupFeatures features;
  bool sized = false;
  ReadFeatures(Member(params, "windowFeatures"), &features, &sized);
  if (client_) {
    client_->OnPopupRequested(view->owner, popup_id, std::string(),
                              StringOf(params, "url"),
                              StringOf(params, "windowName"),
                              sized ? WOD_NEW_POPUP : WOD_NEW_FOREGROUND_TAB,
                              BoolOf(params, "userGesture"), features);
  }
}

void ChromiumPageBridge::OnTargetCreated(const json& params) {
  const json& info = Member(params, "targetInfo");
  if (StringOf(info, "type") != "page")
    return;  // browser_ui and other targets of Chromium's own
  const std::string opener = StringOf(info, "openerId");
  const std::string target_id = StringOf(info, "targetId");
  View* view = nullptr;
  for (auto& entry : views_) {
    if (opener.empty() ? !entry.second->unmatched_popups.empty()
                       : entry.second->target_id == opener) {
      view = entry.second.get();
      break;
    }
  }
  // A page made by the back end itself starts as about:blank and has no
  // opener; a pop-up without an opener (noopener) has no URL yet.
  if (!view || (opener.empty() && !StringOf(info, "url").empty()))
    return;
  if (view->unmatched_popups.empty()) {
    // Opened without Page.windowOpen: nobody asked the program, so it goes.
    CloseTarget(target_id);
    return;
  }
  const int popup_id = view->unmatched_popups.front();
  view->unmatched_popups.pop_front();
  Popup& popup = popups_[popup_id];
  popup.target_id = target_id;
  if (popup.resolved) {
    ++closed_popup_targets_;
    CloseTarget(target_id);
    popups_.erase(popup_id);
  }
}

void ChromiumPageBridge::ResolvePopup(int view_id,
                                      int popup_id,
                                      bool allow,
                                      const BackendViewParams& params) {
  DCHECK(CefCurrentlyOn(TID_UI));
  auto it = popups_.find(popup_id);
  if (it != popups_.end() && !it->second.resolved) {
    // Chromium's own window for it is never used: an allowed pop-up gets a
    // view like any other browser.
    it->second.resolved = true;
    if (!it->second.target_id.empty()) {
      ++closed_popup_targets_;
      CloseTarget(it->second.target_id);
      popups_.erase(it);
    }
  }
  if (allow && create_view_)
    create_view_(params);
}

void ChromiumPageBridge::CloseTarget(const std::string& target_id) {
  if (target_id.empty())
    return;
  devtools_->Send("Target.closeTarget", {{"targetId", target_id}}, "",
                  [](const DevToolsResult&) {});
}

// The back end's calls that the bridge serves.

void ChromiumBackend::SendPageMessage(int view_id, const std::string& json) {
  if (bridge_)
    bridge_->SendPageMessage(json);
}

void ChromiumBackend::AttachFrameSession(int view_id,
                                         const std::string& session_id) {
  DevToolsClient* devtools = client();
  if (!devtools || !FindView(view_id))
    return;
  // The frame's navigations, loads and document status come in its own
  // session; the handlers keep them by frame id, as for frames of the page.
  static const struct {
    const char* method;
    void (ChromiumBackend::*handler)(View*, const json&);
  } kEvents[] = {
      {"Page.frameStartedLoading", &ChromiumBackend::OnFrameStartedLoading},
      {"Page.frameNavigated", &ChromiumBackend::OnFrameNavigated},
      {"Page.navigatedWithinDocument",
       &ChromiumBackend::OnNavigatedWithinDocument},
      {"Page.frameStoppedLoading", &ChromiumBackend::OnFrameStoppedLoading},
      {"Page.frameDetached", &ChromiumBackend::OnFrameDetached},
      {"Network.responseReceived", &ChromiumBackend::OnResponseReceived},
      {"Network.loadingFailed", &ChromiumBackend::OnLoadingFailed},
  };
  FrameSession& frame = frame_sessions_[session_id];
  frame.generation = generation_;
  std::weak_ptr<int> alive = generation_;
  for (const auto& event : kEvents) {
    auto handler = event.handler;
    frame.subscriptions.push_back(devtools->Subscribe(
        event.method, session_id,
        [this, alive, view_id, handler](const DevToolsEvent& e) {
          if (alive.expired())
            return;
          if (View* v = FindView(view_id))
            (this->*handler)(v, e.params);
        }));
  }
  if (fetch_)
    fetch_->AttachFrameSession(view_id, session_id);
  devtools->Send("Page.enable", json::object(), session_id, nullptr);
  devtools->Send("Network.enable", json::object(), session_id, nullptr);
}

void ChromiumBackend::DetachFrameSession(int view_id,
                                         const std::string& session_id) {
  auto it = frame_sessions_.find(session_id);
  if (it == frame_sessions_.end())
    return;
  // Subscriptions of an earlier Chromium are gone with its client.
  DevToolsClient* devtools = client();
  if (devtools && !it->second.generation.expired() &&
      it->second.generation.lock() == generation_) {
    for (int subscription : it->second.subscriptions)
      devtools->Unsubscribe(subscription);
  }
  frame_sessions_.erase(it);
  if (fetch_)
    fetch_->DetachFrameSession(session_id);
}

void ChromiumBackend::RendererHostGone() {
  if (bridge_)
    bridge_->RendererHostGone();
}

void ChromiumBackend::ResolvePopup(int view_id,
                                   int popup_id,
                                   bool allow,
                                   const BackendViewParams& params) {
  if (bridge_)
    bridge_->ResolvePopup(view_id, popup_id, allow, params);
}

void ChromiumBackend::AnswerDialog(int view_id,
                                   int dialog_id,
                                   bool success,
                                   const std::string& user_input) {
  if (bridge_)
    bridge_->AnswerDialog(view_id, dialog_id, success, user_input);
}

}  // namespace cef_internal
