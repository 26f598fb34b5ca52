// The message router: lets a page ask the browser process something with
//   var id = window.cefQuery({request: "text", persistent: false,
//                             onSuccess: function(response) {},
//                             onFailure: function(error_code, message) {}});
//   window.cefQueryCancel(id);
// and get answers back asynchronously, once or (persistent) many times.
//
// The renderer side (in the renderer host's CefRenderProcessHandler) installs
// the two functions in every context and relays queries as process messages;
// the browser side (in the client) offers each query to its handlers in
// order until one takes it, and relays the handler's answers back. A query
// ends with its (non-persistent) success, a failure, a cancel from the page,
// or when its frame navigates, its context goes, its browser closes or its
// renderer ends; handlers then see OnQueryCanceled (except for answers they
// gave themselves). A query no handler takes fails with code -1.
//
// Threads: the browser side on the UI thread (callbacks may be answered from
// any thread: the answer is carried to the UI thread); the renderer side on
// the renderer host's main thread.

#ifndef QUILLON_CEF_INCLUDE_WRAPPER_CEF_MESSAGE_ROUTER_H_
#define QUILLON_CEF_INCLUDE_WRAPPER_CEF_MESSAGE_ROUTER_H_

#include "cef_base.h"
#include "cef_browser.h"
#include "cef_frame.h"
#include "cef_process_message.h"
#include "cef_v8.h"

struct CefMessageRouterConfig {
  CefMessageRouterConfig()
      : js_query_function("cefQuery"), js_cancel_function("cefQueryCancel") {}

  // Names of the two global functions; both sides must use the same ones.
  CefString js_query_function;
  CefString js_cancel_function;
};

class CefMessageRouterBrowserSide : public virtual CefBaseRefCounted {
 public:
  // Answers one query. Any thread; calls after the query ended do nothing.
  class Callback : public virtual CefBaseRefCounted {
   public:
    // Ends a non-persistent query; a persistent one stays open.
    virtual void Success(const CefString& response) = 0;
    // Ends the query.
    virtual void Failure(int error_code, const CefString& error_message) = 0;
  };

  // Not reference counted: the program owns its handlers and must remove
  // them before deleting them.
  class Handler {
   public:
    typedef CefMessageRouterBrowserSide::Callback Callback;

    // Return true to take the query (and answer it through |callback|, now or
    // later); false lets the next handler see it.
    virtual bool OnQuery(CefRefPtr<CefBrowser> browser,
                         CefRefPtr<CefFrame> frame,
                         int64 query_id,
                         const CefString& request,
                         bool persistent,
                         CefRefPtr<Callback> callback) {
      return false;
    }
    // A query this handler took ended without its answer; |frame| may be
    // gone.
    virtual void OnQueryCanceled(CefRefPtr<CefBrowser> browser,
                                 CefRefPtr<CefFrame> frame,
                                 int64 query_id) {}

    virtual ~Handler() {}
  };

  static CefRefPtr<CefMessageRouterBrowserSide> Create(
      const CefMessageRouterConfig& config);

  // With |first| the handler is asked before the others. False when it was
  // added already.
  virtual bool AddHandler(Handler* handler, bool first) = 0;
  // Cancels the handler's open queries (the page's onFailure gets -1). False
  // when it was not added.
  virtual bool RemoveHandler(Handler* handler) = 0;
  // Cancels the open queries of |browser| and/or |handler| (all when both are
  // null); the page's onFailure gets -1.
  virtual void CancelPending(CefRefPtr<CefBrowser> browser,
                             Handler* handler) = 0;
  virtual int GetPendingCount(CefRefPtr<CefBrowser> browser,
                              Handler* handler) = 0;

  // Calls the client makes from the handlers of the same names.
  virtual void OnBeforeClose(CefRefPtr<CefBrowser> browser) = 0;
  virtual void OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser) = 0;
  // Only when the navigation goes ahead: ends the queries of |frame| (of the
  // whole browser for the main frame).
  virtual void OnBeforeBrowse(CefRefPtr<CefBrowser> browser,
                              CefRefPtr<CefFrame> frame) = 0;
  // True when |message| was a router message.
  virtual bool OnProcessMessageReceived(
      CefRefPtr<CefBrowser> browser,
      CefProcessId source_process,
      CefRefPtr<CefProcessMessage> message) = 0;
};

class CefMessageRouterRendererSide : public virtual CefBaseRefCounted {
 public:
  static CefRefPtr<CefMessageRouterRendererSide> Create(
      const CefMessageRouterConfig& config);

  // Open queries of |browser| (and of |context| when not null).
  virtual int GetPendingCount(CefRefPtr<CefBrowser> browser,
                              CefRefPtr<CefV8Context> context) = 0;

  // Calls the render-process handler makes from its callbacks of the same
  // names.
  virtual void OnContextCreated(CefRefPtr<CefBrowser> browser,
                                CefRefPtr<CefFrame> frame,
                                CefRefPtr<CefV8Context> context) = 0;
  virtual void OnContextReleased(CefRefPtr<CefBrowser> browser,
                                 CefRefPtr<CefFrame> frame,
                                 CefRefPtr<CefV8Context> context) = 0;
  // True when |message| was a router message.
  virtual bool OnProcessMessageReceived(
      CefRefPtr<CefBrowser> browser,
      CefProcessId source_process,
      CefRefPtr<CefProcessMessage> message) = 0;
};

#endif  // QUILLON_CEF_INCLUDE_WRAPPER_CEF_MESSAGE_ROUTER_H_
