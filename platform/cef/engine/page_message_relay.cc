// Page messages from the back end to the renderer host
// (BrowserRegistry::OnPageMessage), and the page's focus reports.

#include <map>

#include "browser_impl.h"
#include "cef_task.h"
#include "context.h"
#include "renderer_protocol.h"
#include "v8_impl.h"

namespace cef_internal {

namespace {

// What the renderer host would have answered, when there is none: a page
// waiting on its bridge must never wait for ever.
CefRefPtr<CefDictionaryValue> AnswerWithoutRenderer(
    CefRefPtr<CefDictionaryValue> message) {
  const std::string type = message->GetString("type").ToString();
  if (type == "context_created") {
    CefRefPtr<CefDictionaryValue> ready = NewMessage("context_ready");
    ready->SetValue("context", message->GetValue("context")->Copy());
    ready->SetList("globals", CefListValue::Create());
    ready->SetList("extensions", CefListValue::Create());
    return ready;
  }
  if (type == "native_call") {
    CefRefPtr<CefDictionaryValue> result = NewMessage("native_result");
    result->SetValue("call", message->GetValue("call")->Copy());
    result->SetValue("exception",
                     WriteExceptionData(ErrorException("the renderer host is gone")));
    return result;
  }
  return nullptr;
}

// Per view: focus is on an editable node. UI thread only.
std::map<int, bool>& EditableFocus() {
  static std::map<int, bool>* const map = new std::map<int, bool>;
  return *map;
}

}  // namespace

bool FocusedNodeEditable(int view_id) {
  auto it = EditableFocus().find(view_id);
  return it != EditableFocus().end() && it->second;
}

void BrowserRegistry::OnFocusedNodeChanged(int view_id,
                                           const std::string& frame_key,
                                           bool editable) {
  // Key events carry it to the program (CefKeyEvent.focus_on_editable_field).
  if (editable)
    EditableFocus()[view_id] = true;
  else
    EditableFocus().erase(view_id);
}

void BrowserRegistry::OnPageMessage(int view_id, const std::string& json) {
  CefRefPtr<BrowserImpl> browser = Find(view_id);
  CefRefPtr<CefDictionaryValue> message = ReadMessage(json);
  if (!browser || browser->stage() == BrowserImpl::Stage::kClosed || !message)
    return;
  // The back end names frames by its own keys; the renderer host knows them
  // by their identifiers.
  if (message->GetType("frame_key") == VTYPE_STRING) {
    CefRefPtr<CefFrame> frame =
        browser->FrameForKey(message->GetString("frame_key"), "", false);
    if (!frame)
      frame = browser->GetMainFrame();
    message->Remove("frame_key");
    message->SetDouble("frame",
                       frame ? static_cast<double>(frame->GetIdentifier()) : 0);
    message->SetInt("browser", view_id);
  }
  const std::string type = message->GetString("type").ToString();
  const int64 context = static_cast<int64>(message->GetDouble("context"));
  // A document announced to a renderer host that died is unknown to the
  // one that replaced it: it is answered as if there were none.
  const bool stale = type != "context_created" && message->HasKey("context") &&
                     !RendererKnowsContext(context);
  RendererConnection* connection = GetRendererConnection();
  if (!stale && connection && connection->IsConnected() &&
      connection->SendPageMessage(WriteMessage(message))) {
    if (type == "context_created" || type == "context_released") {
      NoteRendererContext(context, type == "context_created");
    }
    return;
  }
  CefRefPtr<CefDictionaryValue> answer = AnswerWithoutRenderer(message);
  if (!answer)
    return;
  const std::string text = WriteMessage(answer);
  // By task: the back end is in the middle of its own report now.
  CefPostTask(TID_UI, CefCreateClosureTask([view_id, text] {
                if (Backend* backend = GetBackend())
                  backend->SendPageMessage(view_id, text);
              }));
}

}  // namespace cef_internal
