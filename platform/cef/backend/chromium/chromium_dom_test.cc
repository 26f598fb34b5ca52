// CefFrame::VisitDOM in the renderer host against real pages: headless
// Chromium, pages from tests/e2e/test_server.py, and this test program
// started again as the renderer host (--type=renderer), where visitors walk
// the documents and report what they saw to the browser process.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "backend/chromium/chromium_test_support.h"
#include "cef_browser.h"
#include "cef_client.h"
#include "cef_v8.h"
#include "win32/pump_until.h"

namespace {

using chromium_test::RecordingClient;
using win32::testing::PumpUntil;

// --- The renderer host side (runs in the --type=renderer process) ---------

// The subtree of |node| in one line: elements as their lower-case tag (with
// "#id"), text as its quoted text (or "text" when long), comments as "!--",
// the doctype as "!doctype"; children in brackets. Links are checked on the
// way: every child names its parent, and the siblings walked backwards are
// the same nodes as walked forwards; |damaged| is set when a text holds a
// replacement character.
std::string Outline(CefRefPtr<CefDOMNode> node, bool* links_ok, bool* damaged) {
  std::string out;
  switch (node->GetType()) {
    case DOM_NODE_TYPE_ELEMENT: {
      std::string tag = node->GetElementTagName().ToString();
      for (char& c : tag)
        c = static_cast<char>(tolower(c));
      out = tag;
      if (node->HasElementAttribute("id"))
        out += "#" + node->GetElementAttribute("id").ToString();
      break;
    }
    case DOM_NODE_TYPE_TEXT: {
      std::string text = node->GetValue().ToString();
      if (text.find("\xEF\xBF\xBD") != std::string::npos)  // U+FFFD
        *damaged = true;
      out = text.size() <= 20 ? "'" + text + "'" : "text";
      break;
    }
    case DOM_NODE_TYPE_COMMENT:
      out = "!--";
      break;
    case DOM_NODE_TYPE_DOCUMENT_TYPE:
      out = "!doctype";
      break;
    case DOM_NODE_TYPE_DOCUMENT:
      out = "document";
      break;
    default:
      out = "?";
  }
  if (!node->HasChildren())
    return out;
  std::vector<CefRefPtr<CefDOMNode>> forward;
  for (CefRefPtr<CefDOMNode> child = node->GetFirstChild(); child;
       child = child->GetNextSibling()) {
    CefRefPtr<CefDOMNode> parent = child->GetParent();
    if (!parent || !parent->IsSame(node) || !child->GetDocument())
      *links_ok = false;
    forward.push_back(child);
  }
  size_t back = forward.size();
  for (CefRefPtr<CefDOMNode> child = node->GetLastChild(); child;
       child = child->GetPreviousSibling()) {
    if (back == 0 || !forward[--back]->IsSame(child))
      *links_ok = false;
  }
  if (back != 0)
    *links_ok = false;
  out += "[";
  for (size_t i = 0; i < forward.size(); ++i)
    out += (i ? "," : "") + Outline(forward[i], links_ok, damaged);
  return out + "]";
}

std::string Describe(CefRefPtr<CefDOMNode> node) {
  if (!node)
    return "none";
  return node->GetElementTagName().ToString() + "#" +
         node->GetElementAttribute("id").ToString();
}

// Records what a visit saw, as named facts.
class ReportingVisitor : public CefDOMVisitor {
 public:
  void Visit(CefRefPtr<CefDOMDocument> document) override {
    bool links_ok = true, damaged = false;
    CefRefPtr<CefDOMNode> body = document->GetBody();
    Add("body", body ? Outline(body, &links_ok, &damaged) : "none");
    Add("links", links_ok ? "ok" : "broken");
    Add("damaged", damaged ? "yes" : "no");
    Add("title", document->GetTitle().ToString());
    Add("type", std::to_string(document->GetType()));
    Add("head", Describe(document->GetHead()));
    Add("root", document->GetDocument()
                    ? std::to_string(document->GetDocument()->GetType())
                    : "none");
    Add("focused", Describe(document->GetFocusedNode()));
    Add("selection",
        document->HasSelection()
            ? document->GetSelectionAsText().ToString() + "|" +
                  document->GetSelectionAsMarkup().ToString() + "|" +
                  std::to_string(document->GetSelectionStartOffset()) + "-" +
                  std::to_string(document->GetSelectionEndOffset())
            : "none");
    Add("complete", document->GetCompleteURL("sub/x.html?q=1").ToString());
    if (CefRefPtr<CefDOMNode> para = document->GetElementById("para")) {
      Add("para_text", para->GetElementInnerText().ToString());
      Add("para_markup", para->GetAsMarkup().ToString());
    }
    if (CefRefPtr<CefDOMNode> name = document->GetElementById("name")) {
      Add("name", name->GetValue().ToString() + "|" +
                      name->GetFormControlElementType().ToString() + "|" +
                      (name->IsEditable() ? "editable" : "fixed"));
    }
    if (CefRefPtr<CefDOMNode> secret = document->GetElementById("secret")) {
      Add("secret", secret->GetValue().ToString() + "|" +
                        secret->GetAsMarkup().ToString() + "|" +
                        secret->GetFormControlElementType().ToString());
    }
    if (CefRefPtr<CefDOMNode> edit = document->GetElementById("edit"))
      Add("edit", edit->IsEditable() ? "editable" : "fixed");
    if (CefRefPtr<CefDOMNode> last = document->GetElementById("last"))
      Add("last", last->GetElementInnerText().ToString());
    kept_ = body;
  }

  // A node kept past the visit answers nothing.
  std::string KeptAfterVisit() const {
    if (!kept_)
      return "none";
    return kept_->HasChildren() || kept_->GetParent() ||
                   !kept_->GetElementTagName().empty()
               ? "alive"
               : "empty";
  }

  std::vector<std::string> facts;

 private:
  void Add(const std::string& name, const std::string& value) {
    facts.push_back(name + "=" + value);
  }
  CefRefPtr<CefDOMNode> kept_;
  IMPLEMENT_REFCOUNTING(ReportingVisitor);
};

// Visits |frame| and sends the facts to the browser process as |name|.
void VisitAndReport(CefRefPtr<CefBrowser> browser,
                    CefRefPtr<CefFrame> frame,
                    const std::string& name) {
  CefRefPtr<ReportingVisitor> visitor = new ReportingVisitor;
  if (frame)
    frame->VisitDOM(visitor.get());
  visitor->facts.push_back("kept=" + visitor->KeptAfterVisit());
  chromium_test::SendToBrowser(browser, name, visitor->facts);
}

// nativeVisit(label): visits the calling document from inside a native
// function, while the page waits for the answer.
class VisitHandler : public CefV8Handler {
 public:
  bool Execute(const CefString& name,
               CefRefPtr<CefV8Value> object,
               const CefV8ValueList& arguments,
               CefRefPtr<CefV8Value>& retval,
               CefString& exception) override {
    CefRefPtr<CefV8Context> context = CefV8Context::GetCurrentContext();
    std::string label = arguments.empty()
                            ? std::string("visit")
                            : arguments[0]->GetStringValue().ToString();
    VisitAndReport(context->GetBrowser(), context->GetFrame(), label);
    retval = CefV8Value::CreateBool(true);
    return true;
  }
  IMPLEMENT_REFCOUNTING(VisitHandler);
};

// No message router; visits when the browser process asks.
class TestRenderHandler : public chromium_test::RendererHostHandler {
 public:
  TestRenderHandler()
      : RendererHostHandler(
            {"nativeVisit"},
            [visit = CefRefPtr<CefV8Handler>(new VisitHandler)](
                CefRefPtr<CefBrowser>) { return visit; },
            false) {}
  // "visit" [frame name]: visits the main frame or the named frame.
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser,
                                CefProcessId source,
                                CefRefPtr<CefProcessMessage> message) override {
    if (message->GetName() != "visit")
      return false;
    std::string frame_name =
        message->GetArgumentList()->GetString(0).ToString();
    VisitAndReport(browser,
                   frame_name.empty() ? browser->GetMainFrame()
                                      : browser->GetFrame(frame_name),
                   "visited");
    return true;
  }
};

CefRefPtr<CefApp> MakeApp() {
  return new chromium_test::RendererHostApp(new TestRenderHandler);
}

// --- The browser process side ---------------------------------------------

// The value of fact |name| in |facts|, or "<missing>".
std::string Fact(const std::vector<std::string>& facts,
                 const std::string& name) {
  for (const std::string& fact : facts) {
    if (fact.compare(0, name.size() + 1, name + "=") == 0)
      return fact.substr(name.size() + 1);
  }
  return "<missing>";
}

// The page replaces DOM getters the walk could use, and visits itself twice
// from a native function: first with a selection, then with a field focused.
const char kDomPage[] =
    "<!doctype html><html><head><title>dom page</title>"
    "<base href=\"http://base.test/dir/page.html\"></head>"
    "<body><p id=\"para\" class=\"c\">Hello <b>bold</b> world</p><!--note-->"
    "<input id=\"name\" value=\"typed\"><input id=\"secret\" type=\"password\">"
    "<div id=\"edit\" contenteditable=\"true\">ed</div><script>"
    "document.getElementById('secret').value = 'hunter2';"
    "document.getElementById('name').value = 'changed';"
    "var bold = document.getElementsByTagName('b')[0].childNodes[0];"
    "var range = document.createRange();"
    "range.setStart(bold, 1); range.setEnd(bold, 3);"
    "getSelection().removeAllRanges(); getSelection().addRange(range);"
    "Object.defineProperty(Node.prototype, 'firstChild', "
    "    {get: function() { return null; }});"
    "Object.defineProperty(Element.prototype, 'outerHTML', "
    "    {get: function() { return 'forged'; }});"
    "document.getElementById = function() { return null; };"
    "nativeVisit('selected');"
    "getSelection().removeAllRanges();"
    "document.getElementsByTagName('input')[0].focus();"
    "nativeVisit('focused');"
    "</script></body></html>";

const char kFramePage[] =
    "<!doctype html><html><head><title>outer</title></head>"
    "<body><p id=\"para\">outside</p>"
    "<iframe name=\"inner\" src=\"/inner.html\"></iframe></body></html>";
const char kInnerPage[] =
    "<!doctype html><html><head><title>inner</title></head>"
    "<body><p id=\"para\">inside</p></body></html>";

// |count| characters outside the basic plane (two UTF-16 units each), so the
// text's pieces fall inside them now and then.
std::string Emoji(int count) {
  std::string out;
  for (int i = 0; i < count; ++i)
    out += "\xF0\x9F\x98\x80";  // U+1F600
  return out;
}

class ChromiumDomTest : public chromium_test::EngineFixture<RecordingClient> {
 protected:
  static void SetUpTestSuite() {
    std::string big =
        "<!doctype html><html><head><meta charset=\"utf-8\"><title>big</title>"
        "</head><body>";
    for (int i = 0; i < 4000; ++i) {
      big += "<div id=\"" + std::string(i == 3999 ? "last" : "d") + "\">item " +
             std::to_string(i) + " " + Emoji(i % 7 + 1) + "</div>";
    }
    big += "</body></html>";
    ServePages("dom", {
                          {"dom.html", kDomPage},
                          {"frames.html", kFramePage},
                          {"inner.html", kInnerPage},
                          {"big.html", big},
                      });
  }

  void SetUp() override { StartEngine({MakeApp()}); }

  // Opens |path| and waits for its main frame's load to end.
  CefRefPtr<CefBrowser> Open(const std::string& path) {
    CefRefPtr<CefBrowser> browser = EngineFixture::Open(path);
    EXPECT_TRUE(PumpUntil([&] { return !client_->loads.empty(); }));
    return browser;
  }

  // Asks the renderer host to visit the main frame (or the named frame) and
  // waits for its report.
  std::vector<std::string> Visit(CefRefPtr<CefBrowser> browser,
                                 const std::string& frame_name = "") {
    client_->renderer_messages.clear();
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create("visit");
    message->GetArgumentList()->SetString(0, frame_name);
    browser->SendProcessMessage(PID_RENDERER, message);
    EXPECT_TRUE(PumpUntil([&] { return client_->MessageArgs("visited"); }));
    const std::vector<std::string>* facts = client_->MessageArgs("visited");
    return facts ? *facts : std::vector<std::string>();
  }
};

// The whole document crosses, linked as the page has it, from inside a
// native function (the page waits in its call meanwhile); the page's own
// replacements of DOM getters change nothing; a password stays in the page.
TEST_F(ChromiumDomTest, VisitSeesTheDocumentFromInsideANativeCall) {
  Open("/dom.html");
  ASSERT_TRUE(PumpUntil([&] { return client_->MessageArgs("focused"); }));
  const std::vector<std::string>& selected = *client_->MessageArgs("selected");
  const std::vector<std::string>& focused = *client_->MessageArgs("focused");

  const std::string body =
      "body[p#para['Hello ',b['bold'],' world'],!--,input#name,input#secret,"
      "div#edit['ed'],script[text]]";
  EXPECT_EQ(body, Fact(selected, "body"));
  EXPECT_EQ("ok", Fact(selected, "links"));
  EXPECT_EQ("dom page", Fact(selected, "title"));
  EXPECT_EQ(std::to_string(DOM_DOCUMENT_TYPE_HTML), Fact(selected, "type"));
  EXPECT_EQ(std::to_string(DOM_NODE_TYPE_DOCUMENT), Fact(selected, "root"));
  EXPECT_EQ("HEAD#", Fact(selected, "head"));
  EXPECT_EQ("none", Fact(selected, "focused"));
  EXPECT_EQ("ol|ol|1-3", Fact(selected, "selection"));
  EXPECT_EQ("http://base.test/dir/sub/x.html?q=1", Fact(selected, "complete"));
  EXPECT_EQ("Hello bold world", Fact(selected, "para_text"));
  EXPECT_EQ("<p id=\"para\" class=\"c\">Hello <b>bold</b> world</p>",
            Fact(selected, "para_markup"));
  EXPECT_EQ("changed|text|editable", Fact(selected, "name"));
  EXPECT_EQ("||password", Fact(selected, "secret"));
  EXPECT_EQ("editable", Fact(selected, "edit"));
  EXPECT_EQ("empty", Fact(selected, "kept"));

  EXPECT_EQ(body, Fact(focused, "body"));
  EXPECT_EQ("INPUT#name", Fact(focused, "focused"));
  EXPECT_EQ("none", Fact(focused, "selection"));
}

// A visit asked for by the browser process while the page is idle, of the
// main frame and of a sub-frame: each sees its own document.
TEST_F(ChromiumDomTest, VisitOfEachFrameSeesItsOwnDocument) {
  CefRefPtr<CefBrowser> browser = Open("/frames.html");
  ASSERT_TRUE(browser);
  std::vector<std::string> outer = Visit(browser);
  EXPECT_EQ("outer", Fact(outer, "title"));
  EXPECT_EQ("body[p#para['outside'],iframe]", Fact(outer, "body"));
  EXPECT_EQ("outside", Fact(outer, "para_text"));

  ASSERT_TRUE(PumpUntil([&] { return browser->GetFrame("inner"); }));
  std::vector<std::string> inner;
  // The sub-frame's document may still be on its way.
  ASSERT_TRUE(PumpUntil([&] {
    inner = Visit(browser, "inner");
    return Fact(inner, "title") == "inner";
  }));
  EXPECT_EQ("body[p#para['inside']]", Fact(inner, "body"));
  EXPECT_EQ("inside", Fact(inner, "para_text"));
  EXPECT_EQ("ok", Fact(inner, "links"));
}

// A document of some thousands of nodes crosses whole (in pieces, with
// characters outside the BMP that a piece could cut in two).
TEST_F(ChromiumDomTest, LargeDocumentCrossesWhole) {
  CefRefPtr<CefBrowser> browser = Open("/big.html");
  ASSERT_TRUE(browser);
  std::vector<std::string> facts = Visit(browser);
  EXPECT_EQ("ok", Fact(facts, "links"));
  EXPECT_EQ("big", Fact(facts, "title"));
  EXPECT_EQ("item 3999 " + Emoji(3999 % 7 + 1), Fact(facts, "last"));
  // Pieces of the snapshot never split a character.
  EXPECT_EQ("no", Fact(facts, "damaged"));
}

}  // namespace

int main(int argc, char** argv) {
  return chromium_test::RunTestsOrRendererHost(argc, argv, MakeApp());
}
