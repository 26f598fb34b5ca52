/*
 * Carries JavaScript calls in a page to query handlers in the browser process and their answers
 * back. RendererSideRouter puts the two configured functions on each script context, keys every
 * call by a (context id, request id) pair, sends it to the browser, and later hands the reply to
 * the stored onSuccess or onFailure. BrowserSideRouter offers each query to its handlers in order,
 * gives the taker a QueryCallback, and keeps the query in queries_ until a failure, a
 * non-persistent answer or a cancel ends it. Closing, crashes, navigation, handler removal and
 * page cancels all end queries through CancelWhere.
 */
#include "wrapper/cef_message_router.h"

#include <algorithm>
#include <functional>
#include <map>
#include <vector>

#include "base/cef_logging.h"
#include "cef_task.h"

// Process messages of the router, for a config whose query function is Q and
// cancel function is C:
//   renderer -> browser  "<Q>Msg"  [context, request, text, persistent, frame]
//   renderer -> browser  "<C>Msg"  [context, request (-1: all of the context)]
//   browser -> renderer  "<Q>Msg"  [context, request, true, response]
//                                  [context, request, false, code, message]
// Frame ids travel as doubles: list ints are 32 bits.

namespace {

// Sent as the error code both when no handler takes a query and when the browser cancels one; the
// page's onFailure receives it as its first argument.
const int kCanceledErrorCode = -1;
const char kUnhandledMessage[] = "The query was not handled";

// The default "cefQuery" gives "cefQueryMsg"; a router answers only its own names, so routers with
// different configs ignore each other's messages.
CefString QueryMessageName(const CefMessageRouterConfig& config) {
  return config.js_query_function.ToString() + "Msg";
}

CefString CancelMessageName(const CefMessageRouterConfig& config) {
  return config.js_cancel_function.ToString() + "Msg";
}

// Runs |closure| on the UI thread: now when already there, or when no engine
// UI thread runs in this process (the router used on its own).
void RunOnUiThread(std::function<void()> closure) {
  // On the UI thread, or when posting fails, the closure runs before this returns, so an answer
  // can reach the router while the handler is still inside its own call.
  if (CefCurrentlyOn(TID_UI) ||
      !CefPostTask(TID_UI, CefCreateClosureTask(closure))) {
    closure();
  }
}

// --- Browser side -----------------------------------------------------------

class BrowserSideRouter;

// Given to the handler that takes a query. Until detached it holds the router while the router's
// Query holds it; every path that removes a query from queries_ calls Detach, which drops later
// answers and ends the references the two hold on each other.
class QueryCallback : public CefMessageRouterBrowserSide::Callback {
 public:
  QueryCallback(CefRefPtr<BrowserSideRouter> router, int64 query_id)
      : router_(router), query_id_(query_id) {}

  void Success(const CefString& response) override;
  void Failure(int error_code, const CefString& error_message) override;

  // The query ended; later answers are dropped. UI thread.
  void Detach() { router_ = nullptr; }

 private:
  // Read and cleared on the UI thread only.
  CefRefPtr<BrowserSideRouter> router_;
  // Key of the query in the router's queries_.
  const int64 query_id_;

  IMPLEMENT_REFCOUNTING(QueryCallback);
};

class BrowserSideRouter : public CefMessageRouterBrowserSide {
 public:
  explicit BrowserSideRouter(const CefMessageRouterConfig& config)
      : config_(config),
        query_message_(QueryMessageName(config)),
        cancel_message_(CancelMessageName(config)) {}

  // Null and already-added handlers are refused. Handlers are asked in list order, so |first| puts
  // one ahead of all added before it.
  bool AddHandler(Handler* handler, bool first) override {
    if (!handler || std::find(handlers_.begin(), handlers_.end(), handler) !=
                        handlers_.end())
      return false;
    if (first)
      handlers_.insert(handlers_.begin(), handler);
    else
      handlers_.push_back(handler);
    return true;
  }

  bool RemoveHandler(Handler* handler) override {
    auto it = std::find(handlers_.begin(), handlers_.end(), handler);
    if (it == handlers_.end())
      return false;
    handlers_.erase(it);
    // The page hears failure -1 for each of them, since their handler is gone.
    CancelWhere([handler](const Query& q) { return q.handler == handler; },
                true);
    return true;
  }

  void CancelPending(CefRefPtr<CefBrowser> browser, Handler* handler) override {
    // A null browser or handler matches every query; the 0 id is then never compared.
    int browser_id = browser ? browser->GetIdentifier() : 0;
    CancelWhere(
        [&](const Query& q) {
          return (!browser || q.browser_id == browser_id) &&
                 (!handler || q.handler == handler);
        },
        true);
  }

  int GetPendingCount(CefRefPtr<CefBrowser> browser,
                      Handler* handler) override {
    int browser_id = browser ? browser->GetIdentifier() : 0;
    int count = 0;
    for (auto& entry : queries_) {
      const Query& q = entry.second;
      if ((!browser || q.browser_id == browser_id) &&
          (!handler || q.handler == handler))
        ++count;
    }
    return count;
  }

  // The page is not told; only handlers hear the cancel.
  void OnBeforeClose(CefRefPtr<CefBrowser> browser) override {
    int browser_id = browser->GetIdentifier();
    CancelWhere([&](const Query& q) { return q.browser_id == browser_id; },
                false);
  }

  // Ends the browser's queries without telling the page, as OnBeforeClose does.
  void OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser) override {
    int browser_id = browser->GetIdentifier();
    CancelWhere([&](const Query& q) { return q.browser_id == browser_id; },
                false);
  }

  void OnBeforeBrowse(CefRefPtr<CefBrowser> browser,
                      CefRefPtr<CefFrame> frame) override {
    int browser_id = browser->GetIdentifier();
    // A main-frame navigation, or a null frame, ends every query of the browser; a subframe's ends
    // only the queries sent from that frame id.
    bool main = !frame || frame->IsMain();
    int64 frame_id = frame ? frame->GetIdentifier() : 0;
    CancelWhere(
        [&](const Query& q) {
          return q.browser_id == browser_id && (main || q.frame_id == frame_id);
        },
        false);
  }

  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser,
                                CefProcessId source_process,
                                CefRefPtr<CefProcessMessage> message) override {
    // false tells the caller the message is not this router's.
    if (!browser || !message)
      return false;
    CefString name = message->GetName();
    CefRefPtr<CefListValue> args = message->GetArgumentList();
    if (name == query_message_) {
      // A query with fewer than five arguments or non-string text is logged and swallowed: true
      // claims it, yet no handler sees it.
      if (args->GetSize() < 5 || args->GetType(2) != VTYPE_STRING) {
        LOG(WARNING) << "router: malformed query";
        return true;
      }
      OnQuery(browser, static_cast<int64>(args->GetDouble(4)), args->GetInt(0),
              args->GetInt(1), args->GetString(2), args->GetBool(3));
      return true;
    }
    if (name == cancel_message_) {
      if (args->GetSize() < 2)
        return true;
      int browser_id = browser->GetIdentifier();
      int context_id = args->GetInt(0);
      int request_id = args->GetInt(1);
      // A request id of -1 ends every query of that context. The page is not told, as it sent the
      // cancel itself.
      CancelWhere(
          [&](const Query& q) {
            return q.browser_id == browser_id && q.context_id == context_id &&
                   (request_id == -1 || q.request_id == request_id);
          },
          false);
      return true;
    }
    return false;
  }

  // From QueryCallback, on the UI thread.
  void Answer(int64 query_id,
              bool success,
              const CefString& response,
              int error_code) {
    // An unknown id means the query already ended, so the late answer is dropped.
    auto it = queries_.find(query_id);
    if (it == queries_.end())
      return;
    // Copied because the map entry may be erased next, while SendResponse still needs its browser
    // and ids.
    Query query = it->second;
    // A failure ends any query; a success ends only a non-persistent one, so a persistent query
    // can send many successes until it fails or is canceled.
    bool ends = !success || !query.persistent;
    if (ends) {
      queries_.erase(it);
      query.callback->Detach();
    }
    SendResponse(query, success, response, error_code);
  }

 private:
  // One open query. browser is kept to send replies, browser_id and frame_id pick queries to
  // cancel, context_id and request_id are echoed back so the renderer finds its request, and a
  // null handler marks a reply no handler took.
  struct Query {
    CefRefPtr<CefBrowser> browser;
    int browser_id = 0;
    int64 frame_id = 0;
    int context_id = 0;
    int request_id = 0;
    bool persistent = false;
    Handler* handler = nullptr;
    CefRefPtr<QueryCallback> callback;
  };

  void OnQuery(CefRefPtr<CefBrowser> browser,
               int64 frame_id,
               int context_id,
               int request_id,
               const CefString& request,
               bool persistent) {
    // An unknown frame id falls back to the main frame for the handler, but the query keeps the id
    // that was sent, so frame-based cancels still use it.
    CefRefPtr<CefFrame> frame = browser->GetFrame(frame_id);
    if (!frame)
      frame = browser->GetMainFrame();
    Query query;
    query.browser = browser;
    query.browser_id = browser->GetIdentifier();
    query.frame_id = frame_id;
    query.context_id = context_id;
    query.request_id = request_id;
    query.persistent = persistent;
    // Handlers may be removed while they run; ask a copy of the list.
    std::vector<Handler*> handlers = handlers_;
    for (Handler* handler : handlers) {
      // Skips a handler that an earlier handler removed during this loop.
      if (std::find(handlers_.begin(), handlers_.end(), handler) ==
          handlers_.end())
        continue;
      // Each handler asked uses a new id, taken or not. With handlers c, a, b where only b takes
      // the text, c gets 1, a gets 2 and b keeps 3.
      int64 query_id = next_query_id_++;
      query.handler = handler;
      query.callback = new QueryCallback(this, query_id);
      // Recorded before the handler runs: it may answer at once.
      queries_[query_id] = query;
      // true: the handler owns the query, which stays in queries_ until answered or canceled.
      if (handler->OnQuery(browser, frame, query_id, request, persistent,
                           query.callback.get()))
        return;
      // Searched again because an answer given inside OnQuery may already have removed the entry.
      auto it = queries_.find(query_id);
      if (it != queries_.end()) {
        it->second.callback->Detach();
        queries_.erase(it);
      }
    }
    // Reached only when no handler took it: the page gets failure -1 "The query was not handled"
    // and nothing is stored.
    query.handler = nullptr;
    SendResponse(query, false, kUnhandledMessage, kCanceledErrorCode);
  }

  // Ends the queries that |match| picks: the handler hears OnQueryCanceled;
  // with |tell_page| the page's onFailure gets -1.
  void CancelWhere(const std::function<bool(const Query&)>& match,
                   bool tell_page) {
    // Matches are collected and erased first, then notified, so handler code run from
    // OnQueryCanceled works on a queries_ the loop no longer walks.
    std::vector<std::pair<int64, Query>> ended;
    for (auto it = queries_.begin(); it != queries_.end();) {
      if (match(it->second)) {
        ended.push_back(*it);
        it = queries_.erase(it);
      } else {
        ++it;
      }
    }
    for (auto& entry : ended) {
      Query& query = entry.second;
      query.callback->Detach();
      if (query.handler) {
        // The frame is looked up by id now and may be null if the browser no longer finds that id.
        query.handler->OnQueryCanceled(query.browser,
                                       query.browser->GetFrame(query.frame_id),
                                       entry.first);
      }
      if (tell_page)
        SendResponse(query, false, "", kCanceledErrorCode);
    }
  }

  void SendResponse(const Query& query,
                    bool success,
                    const CefString& text,
                    int error_code) {
    // Replies reuse the query message name; the renderer-side router takes them by that name.
    CefRefPtr<CefProcessMessage> message =
        CefProcessMessage::Create(query_message_);
    CefRefPtr<CefListValue> args = message->GetArgumentList();
    args->SetInt(0, query.context_id);
    args->SetInt(1, query.request_id);
    args->SetBool(2, success);
    if (success) {
      args->SetString(3, text);
    } else {
      args->SetInt(3, error_code);
      args->SetString(4, text);
    }
    query.browser->SendProcessMessage(PID_RENDERER, message);
  }

  const CefMessageRouterConfig config_;
  const CefString query_message_;
  const CefString cancel_message_;
  // Asking order. Only bare pointers are stored, so a handler has to be removed before it is
  // destroyed.
  std::vector<Handler*> handlers_;
  // Open queries by query id; no entry's callback is detached yet.
  std::map<int64, Query> queries_;
  // Starts at 1 and grows by one for every handler asked, not once per message.
  int64 next_query_id_ = 1;

  IMPLEMENT_REFCOUNTING(BrowserSideRouter);
};

void QueryCallback::Success(const CefString& response) {
  // The reference keeps the callback alive until the posted task runs, and the response is copied
  // so the task does not depend on the caller's string.
  CefRefPtr<QueryCallback> self(this);
  CefString copy = response;
  RunOnUiThread([self, copy] {
    // router_ is read on the UI thread, so an answer after Detach does nothing.
    if (self->router_)
      self->router_->Answer(self->query_id_, true, copy, 0);
  });
}

// Same hop as Success, carrying the code and message to Answer.
void QueryCallback::Failure(int error_code, const CefString& error_message) {
  CefRefPtr<QueryCallback> self(this);
  CefString copy = error_message;
  RunOnUiThread([self, error_code, copy] {
    if (self->router_)
      self->router_->Answer(self->query_id_, false, copy, error_code);
  });
}

// --- Renderer side ----------------------------------------------------------

class RendererSideRouter;

// One V8 handler serves both functions in every context. It points at the router without a
// reference, since the router holds it; the router's destructor clears the pointer.
class RouterFunctions : public CefV8Handler {
 public:
  explicit RouterFunctions(RendererSideRouter* router) : router_(router) {}

  bool Execute(const CefString& name,
               CefRefPtr<CefV8Value> object,
               const CefV8ValueList& arguments,
               CefRefPtr<CefV8Value>& retval,
               CefString& exception) override;

  void Detach() { router_ = nullptr; }

 private:
  RendererSideRouter* router_;  // cleared when the router dies

  IMPLEMENT_REFCOUNTING(RouterFunctions);
};

class RendererSideRouter : public CefMessageRouterRendererSide {
 public:
  explicit RendererSideRouter(const CefMessageRouterConfig& config)
      : config_(config),
        query_message_(QueryMessageName(config)),
        cancel_message_(CancelMessageName(config)),
        functions_(new RouterFunctions(this)) {}

  // Functions still alive in V8 then return false instead of reaching a destroyed router.
  ~RendererSideRouter() override { functions_->Detach(); }

  int GetPendingCount(CefRefPtr<CefBrowser> browser,
                      CefRefPtr<CefV8Context> context) override {
    // Unlike the browser side, a null browser counts nothing, and a context that never sent a
    // query counts 0.
    if (!browser)
      return 0;
    int context_id = context ? FindContextId(context) : 0;
    if (context && context_id == 0)
      return 0;
    int count = 0;
    for (auto& entry : requests_) {
      const Request& r = entry.second;
      if (r.browser_id == browser->GetIdentifier() &&
          (!context || r.context_id == context_id))
        ++count;
    }
    return count;
  }

  void OnContextCreated(CefRefPtr<CefBrowser> browser,
                        CefRefPtr<CefFrame> frame,
                        CefRefPtr<CefV8Context> context) override {
    // Both functions are read-only, non-enumerable and undeletable. The context gets an id only at
    // its first query.
    CefRefPtr<CefV8Value> global = context->GetGlobal();
    if (!global)
      return;
    const auto attributes = static_cast<CefV8Value::PropertyAttribute>(
        V8_PROPERTY_ATTRIBUTE_READONLY | V8_PROPERTY_ATTRIBUTE_DONTENUM |
        V8_PROPERTY_ATTRIBUTE_DONTDELETE);
    global->SetValue(
        config_.js_query_function,
        CefV8Value::CreateFunction(config_.js_query_function, functions_.get()),
        attributes);
    global->SetValue(config_.js_cancel_function,
                     CefV8Value::CreateFunction(config_.js_cancel_function,
                                                functions_.get()),
                     attributes);
  }

  void OnContextReleased(CefRefPtr<CefBrowser> browser,
                         CefRefPtr<CefFrame> frame,
                         CefRefPtr<CefV8Context> context) override {
    // Id 0 means the context never sent a query, so there is nothing to cancel.
    int context_id = FindContextId(context);
    if (context_id == 0)
      return;
    bool had_requests = false;
    for (auto it = requests_.begin(); it != requests_.end();) {
      if (it->second.context_id == context_id) {
        had_requests = true;
        it = requests_.erase(it);
      } else {
        ++it;
      }
    }
    contexts_.erase(context_id);
    // One cancel with request -1 ends all of the context's queries in the browser; none is sent
    // when it had none open.
    if (had_requests && browser)
      SendCancel(browser, context_id, -1);
  }

  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser,
                                CefProcessId source_process,
                                CefRefPtr<CefProcessMessage> message) override {
    if (!message || message->GetName() != query_message_)
      return false;
    CefRefPtr<CefListValue> args = message->GetArgumentList();
    // A reply with fewer than four arguments is swallowed.
    if (args->GetSize() < 4)
      return true;
    int context_id = args->GetInt(0);
    int request_id = args->GetInt(1);
    auto it = requests_.find({context_id, request_id});
    if (it == requests_.end())
      return true;  // canceled by the page meanwhile
    auto context_it = contexts_.find(context_id);
    // If the context is unknown or no longer valid, the request is dropped and no callback runs.
    if (context_it == contexts_.end() || !context_it->second->IsValid()) {
      requests_.erase(it);
      return true;
    }
    CefRefPtr<CefV8Context> context = context_it->second;
    Request request = it->second;
    bool success = args->GetBool(2);
    // Same end rule as the browser side, so both sides forget a query on the same answer.
    if (!success || !request.persistent)
      requests_.erase(it);
    CefV8ValueList call_args;
    CefRefPtr<CefV8Value> function;
    // onSuccess(response) or onFailure(code, message): an unhandled query calls onFailure(-1, "The
    // query was not handled").
    if (success) {
      function = request.on_success;
      call_args.push_back(CefV8Value::CreateString(args->GetString(3)));
    } else {
      function = request.on_failure;
      call_args.push_back(CefV8Value::CreateInt(args->GetInt(3)));
      call_args.push_back(CefV8Value::CreateString(args->GetString(4)));
    }
    // A missing callback still ends or keeps the request as above.
    if (function && function->IsFunction())
      function->ExecuteFunctionWithContext(context, nullptr, call_args);
    return true;
  }

  // cefQuery(...)
  bool Query(const CefV8ValueList& arguments,
             CefRefPtr<CefV8Value>& retval,
             CefString& exception) {
    // Bad arguments set |exception| and return true, so the call counts as handled and the message
    // becomes its exception.
    if (arguments.size() != 1 || !arguments[0]->IsObject()) {
      exception = "Invalid arguments; expecting a single object";
      return true;
    }
    CefRefPtr<CefV8Value> options = arguments[0];
    CefRefPtr<CefV8Value> request = options->GetValue("request");
    if (!request || !request->IsString()) {
      exception =
          "Invalid arguments; object member 'request' is required "
          "and must have type string";
      return true;
    }
    CefRefPtr<CefV8Value> on_success = options->GetValue("onSuccess");
    CefRefPtr<CefV8Value> on_failure = options->GetValue("onFailure");
    CefRefPtr<CefV8Value> persistent = options->GetValue("persistent");
    // Missing or undefined callbacks are allowed; any other non-function value is rejected.
    if ((on_success && !on_success->IsUndefined() &&
         !on_success->IsFunction()) ||
        (on_failure && !on_failure->IsUndefined() &&
         !on_failure->IsFunction())) {
      exception =
          "Invalid arguments; object members 'onSuccess' and "
          "'onFailure' must have type function";
      return true;
    }
    if (persistent && !persistent->IsUndefined() && !persistent->IsBool()) {
      exception =
          "Invalid arguments; object member 'persistent' must have "
          "type boolean";
      return true;
    }
    CefRefPtr<CefV8Context> context = CefV8Context::GetCurrentContext();
    CefRefPtr<CefBrowser> browser = context ? context->GetBrowser() : nullptr;
    CefRefPtr<CefFrame> frame = context ? context->GetFrame() : nullptr;
    if (!browser || !frame) {
      exception = "No browser for this script context";
      return true;
    }
    Request entry;
    entry.browser_id = browser->GetIdentifier();
    // Registers the context at its first query.
    entry.context_id = ContextId(context);
    // Absent or undefined means not persistent.
    entry.persistent = persistent && persistent->GetBoolValue();
    entry.on_success =
        on_success && on_success->IsFunction() ? on_success : nullptr;
    entry.on_failure =
        on_failure && on_failure->IsFunction() ? on_failure : nullptr;
    // Request ids count up across all contexts of this router, starting at 1.
    int request_id = next_request_id_++;
    requests_[{entry.context_id, request_id}] = entry;

    CefRefPtr<CefProcessMessage> message =
        CefProcessMessage::Create(query_message_);
    CefRefPtr<CefListValue> args = message->GetArgumentList();
    args->SetInt(0, entry.context_id);
    args->SetInt(1, request_id);
    args->SetString(2, request->GetStringValue());
    args->SetBool(3, entry.persistent);
    args->SetDouble(4, static_cast<double>(frame->GetIdentifier()));
    browser->SendProcessMessage(PID_BROWSER, message);
    // The page passes this id to the cancel function.
    retval = CefV8Value::CreateInt(request_id);
    return true;
  }

  // cefQueryCancel(id)
  bool Cancel(const CefV8ValueList& arguments,
              CefRefPtr<CefV8Value>& retval,
              CefString& exception) {
    if (arguments.size() != 1 || !arguments[0]->IsInt()) {
      exception = "Invalid arguments; expecting a single integer";
      return true;
    }
    CefRefPtr<CefV8Context> context = CefV8Context::GetCurrentContext();
    int context_id = context ? FindContextId(context) : 0;
    int request_id = arguments[0]->GetIntValue();
    auto it = requests_.find({context_id, request_id});
    // Context ids start at 1, so 0 means this context never sent a query and nothing is found.
    bool found = context_id != 0 && it != requests_.end();
    if (found) {
      requests_.erase(it);
      SendCancel(context->GetBrowser(), context_id, request_id);
    }
    // The page gets true only when an open request was ended and the browser told.
    retval = CefV8Value::CreateBool(found);
    return true;
  }

  const CefMessageRouterConfig& config() const { return config_; }

 private:
  struct Request {
    int browser_id = 0;
    int context_id = 0;
    bool persistent = false;
    CefRefPtr<CefV8Value> on_success;
    CefRefPtr<CefV8Value> on_failure;
  };

  // Compares with IsSame; 0 when the context is not registered.
  int FindContextId(CefRefPtr<CefV8Context> context) {
    for (auto& entry : contexts_) {
      if (entry.second->IsSame(context))
        return entry.first;
    }
    return 0;
  }

  // Returns the registered id or assigns the next one, so ids are never reused while the router
  // lives.
  int ContextId(CefRefPtr<CefV8Context> context) {
    int id = FindContextId(context);
    if (id != 0)
      return id;
    id = next_context_id_++;
    contexts_[id] = context;
    return id;
  }

  void SendCancel(CefRefPtr<CefBrowser> browser,
                  int context_id,
                  int request_id) {
    if (!browser)
      return;
    CefRefPtr<CefProcessMessage> message =
        CefProcessMessage::Create(cancel_message_);
    message->GetArgumentList()->SetInt(0, context_id);
    message->GetArgumentList()->SetInt(1, request_id);
    browser->SendProcessMessage(PID_BROWSER, message);
  }

  const CefMessageRouterConfig config_;
  const CefString query_message_;
  const CefString cancel_message_;
  CefRefPtr<RouterFunctions> functions_;
  std::map<int, CefRefPtr<CefV8Context>> contexts_;
  // Open requests keyed by (context id, request id).
  std::map<std::pair<int, int>, Request> requests_;
  int next_context_id_ = 1;
  int next_request_id_ = 1;

  IMPLEMENT_REFCOUNTING(RendererSideRouter);
};

bool RouterFunctions::Execute(const CefString& name,
                              CefRefPtr<CefV8Value> object,
                              const CefV8ValueList& arguments,
                              CefRefPtr<CefV8Value>& retval,
                              CefString& exception) {
  if (!router_)
    return false;
  // Dispatch is by the function name the page called, as given to CreateFunction.
  if (name == router_->config().js_query_function)
    return router_->Query(arguments, retval, exception);
  if (name == router_->config().js_cancel_function)
    return router_->Cancel(arguments, retval, exception);
  return false;
}

}  // namespace

CefRefPtr<CefMessageRouterBrowserSide> CefMessageRouterBrowserSide::Create(
    const CefMessageRouterConfig& config) {
  // Empty names are refused, and so are equal ones: both message names would then match, and every
  // cancel would be read as a query since the query name is checked first.
  if (config.js_query_function.empty() || config.js_cancel_function.empty() ||
      config.js_query_function == config.js_cancel_function)
    return nullptr;
  return new BrowserSideRouter(config);
}

CefRefPtr<CefMessageRouterRendererSide> CefMessageRouterRendererSide::Create(
    const CefMessageRouterConfig& config) {
  // Same rules as the browser side, so both sides of one config agree.
  if (config.js_query_function.empty() || config.js_cancel_function.empty() ||
      config.js_query_function == config.js_cancel_function)
    return nullptr;
  return new RendererSideRouter(config);
}
