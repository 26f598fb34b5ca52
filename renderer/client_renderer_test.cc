// The renderer delegate's focus report and the renderer application object's
// dispatch, with a browser that records what it is asked to send.
#include "renderer/client_renderer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cef_process_message.h"
#include "cef_dom.h"
#include "win32/testing.h"

namespace client {
namespace {

// A browser that does nothing except record its process messages. Every other method returns a
// fixed empty or false value.
class RecordingBrowser : public CefBrowser {
 public:
  CefRefPtr<CefBrowserHost> GetHost() override { return nullptr; }
  bool CanGoBack() override { return false; }
  void GoBack() override {}
  bool CanGoForward() override { return false; }
  void GoForward() override {}
  bool IsLoading() override { return false; }
  void Reload() override {}
  void ReloadIgnoreCache() override {}
  void StopLoad() override {}
  int GetIdentifier() override { return 1; }
  bool IsSame(CefRefPtr<CefBrowser> that) override { return that.get() == this; }
  bool IsPopup() override { return false; }
  bool HasDocument() override { return true; }
  CefRefPtr<CefFrame> GetMainFrame() override { return nullptr; }
  CefRefPtr<CefFrame> GetFocusedFrame() override { return nullptr; }
  CefRefPtr<CefFrame> GetFrame(int64 identifier) override { return nullptr; }
  CefRefPtr<CefFrame> GetFrame(const CefString& name) override { return nullptr; }
  size_t GetFrameCount() override { return 0; }
  void GetFrameIdentifiers(std::vector<int64>& identifiers) override {}
  void GetFrameNames(std::vector<CefString>& names) override {}
  bool SendProcessMessage(CefProcessId target_process,
                          CefRefPtr<CefProcessMessage> message) override {
    // The focus report must go to the browser process, so any other target fails the test.
    EXPECT_EQ(target_process, PID_BROWSER);
    // Each entry is the message name, "=", and argument 0 read as a bool. The test compares these
    // strings, so a report with another argument layout would not match.
    sent.push_back(message->GetName().ToString() + "=" +
                   (message->GetArgumentList()->GetBool(0) ? "true" : "false"));
    return true;
  }

  std::vector<std::string> sent;
  IMPLEMENT_REFCOUNTING(RecordingBrowser);
};

// An element that is a text field or a button.
class FakeNode : public CefDOMNode {
 public:
  // A node whose editability alone decides what the delegate sees. The other DOM queries return
  // fixed values.
  explicit FakeNode(bool editable) : editable_(editable) {}
  Type GetType() override { return DOM_NODE_TYPE_ELEMENT; }
  bool IsText() override { return false; }
  bool IsElement() override { return true; }
  bool IsEditable() override { return editable_; }
  bool IsFormControlElement() override { return true; }
  CefString GetFormControlElementType() override { return editable_ ? "text" : "button"; }
  bool IsSame(CefRefPtr<CefDOMNode> that) override { return that.get() == this; }
  CefString GetName() override { return editable_ ? "INPUT" : "BUTTON"; }
  CefString GetValue() override { return CefString(); }
  bool SetValue(const CefString& value) override { return false; }
  CefString GetAsMarkup() override { return CefString(); }
  CefRefPtr<CefDOMDocument> GetDocument() override { return nullptr; }
  CefRefPtr<CefDOMNode> GetParent() override { return nullptr; }
  CefRefPtr<CefDOMNode> GetPreviousSibling() override { return nullptr; }
  CefRefPtr<CefDOMNode> GetNextSibling() override { return nullptr; }
  bool HasChildren() override { return false; }
  CefRefPtr<CefDOMNode> GetFirstChild() override { return nullptr; }
  CefRefPtr<CefDOMNode> GetLastChild() override { return nullptr; }
  CefString GetElementTagName() override { return GetName(); }
  bool HasElementAttributes() override { return false; }
  bool HasElementAttribute(const CefString& name) override { return false; }
  CefString GetElementAttribute(const CefString& name) override { return CefString(); }
  void GetElementAttributes(AttributeMap& map) override {}
  bool SetElementAttribute(const CefString& name, const CefString& value) override {
    return false;
  }
  CefString GetElementInnerText() override { return CefString(); }

 private:
  bool editable_;
  IMPLEMENT_REFCOUNTING(FakeNode);
};

// Returns a fresh node each time, so two calls never give the same node. The delegate compares
// editability, not node identity.
CefRefPtr<CefDOMNode> Node(bool editable) {
  return new FakeNode(editable);
}

TEST(ClientRendererTest, FocusReportsOnlyChangesBetweenEditableAndNot) {
  win32::testing::ScopedDebugOutputCapture capture;
  // Building the application object fills its delegates while the capture is active, so the debug
  // line from the constructor is recorded.
  CefRefPtr<CefApp> app = new ClientAppRenderer();
  EXPECT_EQ(capture.text(), "CreateDelegates\n");
  // The handler is the application object itself. Calling through this base-class pointer reaches
  // the overrides that are private in ClientAppRenderer.
  CefRefPtr<CefRenderProcessHandler> handler = app->GetRenderProcessHandler();
  ASSERT_TRUE(handler);
  CefRefPtr<RecordingBrowser> browser = new RecordingBrowser;
  // Creates the message router, so the process message at the end of the test actually reaches it
  // instead of stopping at a null router.
  handler->OnWebKitInitialized();

  const std::string kTrue = "ClientRenderer.FocusedNodeChanged=true";
  const std::string kFalse = "ClientRenderer.FocusedNodeChanged=false";
  // The remembered state starts false: a button first sends nothing.
  handler->OnFocusedNodeChanged(browser.get(), nullptr, Node(false));
  EXPECT_TRUE(browser->sent.empty());
  handler->OnFocusedNodeChanged(browser.get(), nullptr, Node(true));
  // Same editability as the previous call, so no second true is recorded.
  handler->OnFocusedNodeChanged(browser.get(), nullptr, Node(true));  // Another text field.
  handler->OnFocusedNodeChanged(browser.get(), nullptr, Node(false));
  handler->OnFocusedNodeChanged(browser.get(), nullptr, Node(true));
  // Focus moving to nothing counts as not editable, which is the last change in the expected list.
  handler->OnFocusedNodeChanged(browser.get(), nullptr, nullptr);  // Focus left to nothing.
  // Six focus calls produce four reports: true, false, true, false. The first button and the
  // repeated text field send nothing.
  EXPECT_EQ(browser->sent, (std::vector<std::string>{kTrue, kFalse, kTrue, kFalse}));

  // A message that is not the router's is not claimed.
  EXPECT_FALSE(handler->OnProcessMessageReceived(browser.get(), PID_BROWSER,
                                                 CefProcessMessage::Create("Other.Message")));
}

}  // namespace
}  // namespace client
