/*
 * Drives the browser-side router directly with a fake browser that records every message sent to
 * the renderer and a handler that takes queries by prefix, checking configuration rules, handler
 * order, unhandled and malformed queries, and which events cancel which queries and whether the
 * page is told.
 */
#include "wrapper/cef_message_router.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace {

// Only the id and IsMain differ between instances; everything else is an inert stub.
class FakeFrame : public CefFrame {
 public:
  FakeFrame(int64 id, bool main) : id_(id), main_(main) {}
  bool IsValid() override { return true; }
  void Undo() override {}
  void Redo() override {}
  void Cut() override {}
  void Copy() override {}
  void Paste() override {}
  void Delete() override {}
  void SelectAll() override {}
  void ViewSource() override {}
  void GetSource(CefRefPtr<CefStringVisitor>) override {}
  void GetText(CefRefPtr<CefStringVisitor>) override {}
  void LoadRequest(CefRefPtr<CefRequest>) override {}
  void LoadURL(const CefString&) override {}
  void LoadString(const CefString&, const CefString&) override {}
  void ExecuteJavaScript(const CefString&, const CefString&, int) override {}
  bool IsMain() override { return main_; }
  bool IsFocused() override { return false; }
  CefString GetName() override { return CefString(); }
  int64 GetIdentifier() override { return id_; }
  CefRefPtr<CefFrame> GetParent() override { return nullptr; }
  CefString GetURL() override { return "http://router.test/"; }
  CefRefPtr<CefBrowser> GetBrowser() override { return nullptr; }
  CefRefPtr<CefV8Context> GetV8Context() override { return nullptr; }
  void VisitDOM(CefRefPtr<CefDOMVisitor>) override {}

 private:
  const int64 id_;
  const bool main_;
  IMPLEMENT_REFCOUNTING(FakeFrame);
};

// Records what the router sends to the renderer.
class FakeBrowser : public CefBrowser {
 public:
  // The main frame has id 1, and GetFrame finds only that id, so any other frame id falls back to
  // the main frame in the router's OnQuery.
  explicit FakeBrowser(int id) : id_(id), main_(new FakeFrame(1, true)) {}
  CefRefPtr<CefBrowserHost> GetHost() override { return nullptr; }
  bool CanGoBack() override { return false; }
  void GoBack() override {}
  bool CanGoForward() override { return false; }
  void GoForward() override {}
  bool IsLoading() override { return false; }
  void Reload() override {}
  void ReloadIgnoreCache() override {}
  void StopLoad() override {}
  int GetIdentifier() override { return id_; }
  bool IsSame(CefRefPtr<CefBrowser> that) override {
    return that.get() == this;
  }
  bool IsPopup() override { return false; }
  bool HasDocument() override { return true; }
  CefRefPtr<CefFrame> GetMainFrame() override { return main_.get(); }
  CefRefPtr<CefFrame> GetFocusedFrame() override { return main_.get(); }
  CefRefPtr<CefFrame> GetFrame(int64 id) override {
    return id == 1 ? main_.get() : nullptr;
  }
  CefRefPtr<CefFrame> GetFrame(const CefString&) override { return nullptr; }
  size_t GetFrameCount() override { return 1; }
  void GetFrameIdentifiers(std::vector<int64>& ids) override { ids = {1}; }
  void GetFrameNames(std::vector<CefString>& names) override { names = {""}; }
  bool SendProcessMessage(CefProcessId target,
                          CefRefPtr<CefProcessMessage> message) override {
    // Fails the test if the router sends anywhere but the renderer.
    EXPECT_EQ(PID_RENDERER, target);
    sent.push_back(message);
    return true;
  }

  std::vector<CefRefPtr<CefProcessMessage>> sent;

 private:
  const int id_;
  CefRefPtr<FakeFrame> main_;
  IMPLEMENT_REFCOUNTING(FakeBrowser);
};

// Takes the queries whose text starts with its prefix and keeps them open.
class PrefixHandler : public CefMessageRouterBrowserSide::Handler {
 public:
  explicit PrefixHandler(const std::string& prefix) : prefix_(prefix) {}
  bool OnQuery(CefRefPtr<CefBrowser> browser,
               CefRefPtr<CefFrame> frame,
               int64 query_id,
               const CefString& request,
               bool persistent,
               CefRefPtr<Callback> callback) override {
    // Every text asked is recorded, taken or not, so tests can check the asking order.
    asked.push_back(request.ToString());
    // rfind at position 0 tests for a prefix: "b1" starts with "b", "zzz" with none of the test's
    // prefixes.
    if (request.ToString().rfind(prefix_, 0) != 0)
      return false;
    // Kept so a test can answer after the query has been canceled.
    callbacks.push_back(callback);
    return true;
  }
  void OnQueryCanceled(CefRefPtr<CefBrowser> browser,
                       CefRefPtr<CefFrame> frame,
                       int64 query_id) override {
    // Query ids, one per cancel heard.
    canceled.push_back(query_id);
  }
  std::vector<std::string> asked;
  std::vector<CefRefPtr<Callback>> callbacks;
  std::vector<int64> canceled;

 private:
  const std::string prefix_;
};

// Builds a renderer-to-browser query: context 1, non-persistent, from frame 1.
CefRefPtr<CefProcessMessage> QueryMessage(const std::string& name,
                                          int request_id,
                                          const std::string& text) {
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(name);
  CefRefPtr<CefListValue> args = message->GetArgumentList();
  args->SetInt(0, 1);  // context
  args->SetInt(1, request_id);
  args->SetString(2, text);
  args->SetBool(3, false);
  args->SetDouble(4, 1);  // frame
  return message;
}

// Turns a reply into text such as "askMsg 2 fail -1 The query was not handled".
std::string Describe(CefRefPtr<CefProcessMessage> message) {
  CefRefPtr<CefListValue> args = message->GetArgumentList();
  std::string text = message->GetName().ToString() + " " +
                     std::to_string(args->GetInt(1)) + " ";
  if (args->GetBool(2))
    return text + "ok " + args->GetString(3).ToString();
  return text + "fail " + std::to_string(args->GetInt(3)) + " " +
         args->GetString(4).ToString();
}

TEST(MessageRouterTest, ConfigurationsMustNameTwoDifferentFunctions) {
  CefMessageRouterConfig config;
  // The defaults are the two names shown, and they differ, so both routers are created.
  EXPECT_EQ("cefQuery", config.js_query_function.ToString());
  EXPECT_EQ("cefQueryCancel", config.js_cancel_function.ToString());
  EXPECT_TRUE(CefMessageRouterBrowserSide::Create(config));
  EXPECT_TRUE(CefMessageRouterRendererSide::Create(config));
  config.js_cancel_function = "cefQuery";
  EXPECT_FALSE(CefMessageRouterBrowserSide::Create(config));
  EXPECT_FALSE(CefMessageRouterRendererSide::Create(config));
  // An empty cancel name is refused as well.
  config.js_cancel_function = "";
  EXPECT_FALSE(CefMessageRouterBrowserSide::Create(config));
}

TEST(MessageRouterTest, HandlersAreAskedInOrderUntilOneTakesTheQuery) {
  CefMessageRouterConfig config;
  config.js_query_function = "ask";
  config.js_cancel_function = "askCancel";
  CefRefPtr<CefMessageRouterBrowserSide> router =
      CefMessageRouterBrowserSide::Create(config);
  CefRefPtr<FakeBrowser> browser = new FakeBrowser(4);
  PrefixHandler a("a"), b("b"), c("c");
  EXPECT_TRUE(router->AddHandler(&a, false));
  EXPECT_TRUE(router->AddHandler(&b, false));
  // Added first, so c is asked before a and b.
  EXPECT_TRUE(router->AddHandler(&c, true));  // asked first
  // The duplicate is refused even when asked to go first.
  EXPECT_FALSE(router->AddHandler(&a, true));

  // Another configuration's messages are not this router's.
  EXPECT_FALSE(router->OnProcessMessageReceived(
      browser.get(), PID_RENDERER, QueryMessage("cefQueryMsg", 1, "b")));
  EXPECT_TRUE(router->OnProcessMessageReceived(
      browser.get(), PID_RENDERER, QueryMessage("askMsg", 1, "b1")));
  // c then a were asked and declined; b took it, so only b holds a callback and a pending query.
  EXPECT_EQ((std::vector<std::string>{"b1"}), c.asked);
  EXPECT_EQ((std::vector<std::string>{"b1"}), a.asked);
  EXPECT_EQ(1u, b.callbacks.size());
  EXPECT_EQ(1, router->GetPendingCount(browser.get(), &b));
  EXPECT_EQ(0, router->GetPendingCount(browser.get(), &a));
  // A taken query sends nothing until answered.
  EXPECT_TRUE(browser->sent.empty());

  // Nobody takes it: failure -1 at once.
  EXPECT_TRUE(router->OnProcessMessageReceived(
      browser.get(), PID_RENDERER, QueryMessage("askMsg", 2, "zzz")));
  ASSERT_EQ(1u, browser->sent.size());
  // No prefix matches "zzz", so all three decline and the failure is sent at once.
  EXPECT_EQ("askMsg 2 fail -1 The query was not handled",
            Describe(browser->sent[0]));

  // A handler removed while its query is open: canceled, the page told.
  EXPECT_TRUE(router->RemoveHandler(&b));
  EXPECT_FALSE(router->RemoveHandler(&b));
  // Removal ends b's open query: the handler hears the cancel and the page gets failure -1 with an
  // empty message.
  ASSERT_EQ(1u, b.canceled.size());
  ASSERT_EQ(2u, browser->sent.size());
  EXPECT_EQ("askMsg 1 fail -1 ", Describe(browser->sent[1]));
  // Its callback no longer reaches the page.
  b.callbacks[0]->Success("too late");
  // The detached callback's late success adds no message.
  EXPECT_EQ(2u, browser->sent.size());
  // A null browser and handler count every pending query.
  EXPECT_EQ(0, router->GetPendingCount(nullptr, nullptr));

  // A malformed query is the router's but reaches no handler.
  CefRefPtr<CefProcessMessage> malformed = CefProcessMessage::Create("askMsg");
  // One argument only, so the size check swallows it and no handler is asked.
  malformed->GetArgumentList()->SetInt(0, 1);
  size_t asked = a.asked.size();
  EXPECT_TRUE(
      router->OnProcessMessageReceived(browser.get(), PID_RENDERER, malformed));
  EXPECT_EQ(asked, a.asked.size());
  // The router keeps bare pointers to these stack handlers, so they are removed before they go out
  // of scope.
  router->RemoveHandler(&a);
  router->RemoveHandler(&c);
}

TEST(MessageRouterTest, ClosingOrCrashingBrowsersEndOnlyTheirQueries) {
  CefRefPtr<CefMessageRouterBrowserSide> router =
      CefMessageRouterBrowserSide::Create(CefMessageRouterConfig());
  CefRefPtr<FakeBrowser> one = new FakeBrowser(1);
  CefRefPtr<FakeBrowser> two = new FakeBrowser(2);
  PrefixHandler handler("q");
  router->AddHandler(&handler, false);
  // Both browsers send request ids 0 and 1; their queries are told apart by browser id.
  for (int i = 0; i < 2; ++i) {
    router->OnProcessMessageReceived(one.get(), PID_RENDERER,
                                     QueryMessage("cefQueryMsg", i, "q"));
    router->OnProcessMessageReceived(two.get(), PID_RENDERER,
                                     QueryMessage("cefQueryMsg", i, "q"));
  }
  // All four were taken by the one handler.
  EXPECT_EQ(4, router->GetPendingCount(nullptr, &handler));
  router->OnBeforeClose(one.get());
  EXPECT_EQ(0, router->GetPendingCount(one.get(), nullptr));
  // Closing browser 1 left browser 2's two queries open.
  EXPECT_EQ(2, router->GetPendingCount(two.get(), nullptr));
  router->OnRenderProcessTerminated(two.get());
  EXPECT_EQ(0, router->GetPendingCount(nullptr, nullptr));
  // The handler heard all four cancels, two from each event.
  EXPECT_EQ(4u, handler.canceled.size());
  // The renderer is not told: its pages are gone.
  EXPECT_TRUE(one->sent.empty());
  EXPECT_TRUE(two->sent.empty());
  router->RemoveHandler(&handler);
}

}  // namespace
