#include "backend/chromium/chromium_page_bridge.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "backend/chromium/chromium_backend.h"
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
}

ChromiumPageBridge::~ChromiumPageBridge() {
  alive_.reset();
  devtools_->Unsubscribe(target_subscription_);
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
  view->target_id = target_id;
  view->session_id = session_id;
  views_[view_id] = std::move(owned);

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

  // Dialogs are reported only with the Page domain on, and the bootstrap
  // script's first prompt may come as soon as it is registered.
  SendToView(view, "Page.enable", json::object());
  SendToView(view, "Runtime.enable", json::object());
  SendToView(view, "Runtime.addBinding",
             {{"name", std::string(kPageBridgeBindingName)}});
  SendToView(view, "Page.addScriptToEvaluateOnNewDocument",
             {{"source", PageBridgeScript()}, {"runImmediately", true}});
}

void ChromiumPageBridge::DetachView(int view_id) {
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
  views_.erase(view_id);
}

int ChromiumPageBridge::AnnouncedDocuments(int view_id) const {
  auto it = views_.find(view_id);
  if (it == views_.end())
    return 0;
  int count = 0;
  for (const auto& entry : it->second->documents) {
    if (entry.second.context_id)
      ++count;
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

void ChromiumPageBridge::OnTargetCrashed(View* view, const json& params) {
  // Every document went with the renderer; a later navigation brings new
  // ones. (The back end reports the crash itself.)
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
    client_->OnPageMessage(view->view_id, Dump(message));
}

// Prompts --------------------------------------------------------------------

void ChromiumPageBridge::OnDialogOpening(View* view, const json& params) {
  const std::string message = StringOf(params, "message");
  const std::string type = StringOf(params, "type");
  const std::string frame_key = StringOf(params, "frameId");
  if (type == "prompt" && StartsWith(message, kPageBridgeMarker)) {
    view->dialog = DialogKind::kBridge;
    view->dialog_frame = frame_key;
    HandleBridgePrompt(view, frame_key,
                       message.substr(strlen(kPageBridgeMarker)));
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
    client_->OnJavaScriptDialog(view->view_id, view->page_dialog_id,
                                StringOf(params, "url"), DialogType(type),
                                message, StringOf(params, "defaultPrompt"));
  }
}

void ChromiumPageBridge::OnDialogClosed(View* view, const json& params) {
  // Closed by Chromium (the document went) or after an answer of ours.
  if (view->dialog == DialogKind::kBridge) {
    if (Document* document = FrameDocument(view, view->dialog_frame))
      document->prompt_open = false;
  }
  view->dialog = DialogKind::kNone;
  view->dialog_frame.clear();
}

void ChromiumPageBridge::DismissDialog(View* view) {
  SendToView(view, "Page.handleJavaScriptDialog", {{"accept", false}});
}

void ChromiumPageBridge::HandleBridgePrompt(View* view,
                                            const std::string& frame_key,
                                            const std::string& text) {
  Document* document = FrameDocument(view, frame_key);
  const std::string secret = text.substr(0, kPageBridgeSecretLength);
  json message = text.size() > kPageBridgeSecretLength
                     ? Parse(text.substr(kPageBridgeSecretLength))
                     : json();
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
  if (!genuine) {
    LOG(WARNING) << "bridge: a message the page made up was ignored";
    DismissDialog(view);
    return;
  }
  document->prompt_open = true;
  const int devtools_context = document->devtools_context;
  if (type == "context_created") {
    document->context_id = next_context_id_++;
    contexts_[document->context_id] = {view->view_id, devtools_context};
    ++document->waiting;
    json forward = {{"type", "context_created"},
                    {"context", document->context_id},
                    {"browser", view->view_id},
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
  if (!document->prompt_open)
    return;
  if (!document->inbox.empty()) {
    std::string next = std::move(document->inbox.front());
    document->inbox.pop_front();
    AnswerPrompt(view, document, next);
  } else if (document->waiting <= 0) {
    AnswerPrompt(view, document, "{\"type\":\"none\"}");
  }
}

void ChromiumPageBridge::AnswerPrompt(View* view,
                                      Document* document,
                                      const std::string& json_text) {
  document->prompt_open = false;
  SendToView(view, "Page.handleJavaScriptDialog",
             {{"accept", true}, {"promptText", document->secret + json_text}});
}

void ChromiumPageBridge::Deliver(View* view,
                                 Document* document,
                                 const std::string& json_text,
                                 bool awaited) {
  if (document->prompt_open) {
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
  if (awaited)
    --document->waiting;
  if (type == "call_function" || type == "eval")
    document->host_calls.push_back(Int64Of(message, "call"));
  Deliver(view, document, json_text, awaited);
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
  const std::string frame_key = document->frame_key;
  if (type == "focus") {
    const json& node = Member(message, "node");
    if (client_) {
      client_->OnFocusedNodeChanged(view_id, frame_key,
                                    BoolOf(node, "editable"));
    }
    view = FindView(view_id);
    if (!view)
      return;
    json forward = {{"type", "focused_node_changed"},
                    {"browser", view_id},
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
    if (client_)
      client_->OnContextMenuRequested(view_id, menu);
  } else if (type == "uncaught_exception") {
    if (!document->context_id)
      return;
    json forward = {{"type", "uncaught_exception"},
                    {"browser", view_id},
                    {"frame_key", frame_key},
                    {"context", document->context_id},
                    {"exception", Member(message, "exception")},
                    {"stack", Member(message, "stack")}};
    ForwardToRenderer(view, std::move(forward));
  }
}

// Dialogs --------------------------------------------------------------------

void ChromiumPageBridge::AnswerDialog(int view_id,
                                      int dialog_id,
                                      bool success,
                                      const std::string& user_input) {
  DCHECK(CefCurrentlyOn(TID_UI));
  View* view = FindView(view_id);
  if (!view || view->dialog != DialogKind::kPage ||
      view->page_dialog_id != dialog_id) {
    return;  // answered already, or the page went
  }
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
    client_->OnPopupRequested(view->view_id, popup_id, std::string(),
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
