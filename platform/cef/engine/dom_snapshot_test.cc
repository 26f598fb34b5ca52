// Documents and nodes built from the page's snapshots, without a page: the
// links between nodes, what a visitor may keep after its visit, malformed
// snapshots, and URL resolution against the document's base.

#include "dom_snapshot.h"

#include <functional>
#include <string>

#include "cef_parser.h"
#include "gtest/gtest.h"

namespace cef_internal {
namespace {

CefRefPtr<CefDictionaryValue> Dict(const std::string& json) {
  CefRefPtr<CefValue> value = CefParseJSON(json, JSON_PARSER_RFC);
  // A copy: the parsed value's dictionary lives only as long as the value.
  return value && value->GetType() == VTYPE_DICTIONARY
             ? value->GetDictionary()->Copy(false)
             : nullptr;
}

class FunctionVisitor : public CefDOMVisitor {
 public:
  explicit FunctionVisitor(std::function<void(CefRefPtr<CefDOMDocument>)> visit)
      : visit_(std::move(visit)) {}
  void Visit(CefRefPtr<CefDOMDocument> document) override {
    ++visits;
    visit_(document);
  }
  int visits = 0;

 private:
  std::function<void(CefRefPtr<CefDOMDocument>)> visit_;
  IMPLEMENT_REFCOUNTING(FunctionVisitor);
};

// <!doctype html><html><head><title>T</title></head>
// <body><p id="a">one</p><input id="f" type="text" value="v"><p id="a">x</p>
// </body></html>, with the field focused and "ne" selected.
const char kDocument[] = R"({
  "doc_type": 1, "title": "T", "base_url": "http://host.test/dir/page.html",
  "head": 3, "body": 5, "focused": 8,
  "selection": {"start": 1, "end": 3, "text": "ne", "markup": "ne"},
  "nodes": [
    {"type": 9, "name": "#document", "parent": -1, "markup": "<html>..."},
    {"type": 10, "name": "html", "parent": 0},
    {"type": 1, "name": "HTML", "tag": "HTML", "parent": 0,
     "attributes": {"lang": "en"}},
    {"type": 1, "name": "HEAD", "tag": "HEAD", "parent": 2},
    {"type": 1, "name": "TITLE", "tag": "TITLE", "parent": 3,
     "inner_text": "T"},
    {"type": 1, "name": "BODY", "tag": "BODY", "parent": 2},
    {"type": 1, "name": "P", "tag": "P", "parent": 5,
     "attributes": {"id": "a"}, "inner_text": "one",
     "markup": "<p id=\"a\">one</p>"},
    {"type": 3, "name": "#text", "value": "one", "parent": 6},
    {"type": 1, "name": "INPUT", "tag": "INPUT", "parent": 5,
     "editable": true, "form_control_type": "text", "value": "v",
     "attributes": {"id": "f", "type": "text"}},
    {"type": 1, "name": "P", "tag": "P", "parent": 5,
     "attributes": {"id": "a"}}
  ]})";

TEST(DOMSnapshotTest, DocumentLinksNodesAsTheTreeDoes) {
  bool checked = false;
  CefRefPtr<FunctionVisitor> visitor =
      new FunctionVisitor([&](CefRefPtr<CefDOMDocument> document) {
        EXPECT_EQ(DOM_DOCUMENT_TYPE_HTML, document->GetType());
        EXPECT_EQ("T", document->GetTitle().ToString());
        CefRefPtr<CefDOMNode> root = document->GetDocument();
        ASSERT_TRUE(root);
        EXPECT_EQ(DOM_NODE_TYPE_DOCUMENT, root->GetType());
        EXPECT_FALSE(root->GetParent());
        EXPECT_EQ("<html>...", root->GetAsMarkup().ToString());
        ASSERT_TRUE(root->GetFirstChild());
        EXPECT_EQ(DOM_NODE_TYPE_DOCUMENT_TYPE,
                  root->GetFirstChild()->GetType());
        CefRefPtr<CefDOMNode> html = root->GetLastChild();
        ASSERT_TRUE(html);
        EXPECT_EQ("HTML", html->GetElementTagName().ToString());
        EXPECT_EQ("en", html->GetElementAttribute("lang").ToString());
        EXPECT_TRUE(html->GetPreviousSibling()->IsSame(root->GetFirstChild()));
        EXPECT_FALSE(html->GetNextSibling());
        EXPECT_TRUE(html->GetDocument());

        CefRefPtr<CefDOMNode> head = document->GetHead();
        CefRefPtr<CefDOMNode> body = document->GetBody();
        ASSERT_TRUE(head && body);
        EXPECT_TRUE(head->GetParent()->IsSame(html));
        EXPECT_TRUE(head->GetNextSibling()->IsSame(body));
        EXPECT_TRUE(body->GetPreviousSibling()->IsSame(head));
        EXPECT_FALSE(head->IsSame(body));
        EXPECT_EQ("T", head->GetFirstChild()->GetElementInnerText().ToString());

        // Children in document order, walked both ways.
        std::string forward, backward;
        for (CefRefPtr<CefDOMNode> n = body->GetFirstChild(); n;
             n = n->GetNextSibling())
          forward += n->GetElementAttribute("id").ToString();
        for (CefRefPtr<CefDOMNode> n = body->GetLastChild(); n;
             n = n->GetPreviousSibling())
          backward += n->GetElementAttribute("id").ToString();
        EXPECT_EQ("afa", forward);
        EXPECT_EQ("afa", backward);

        // The first of two equal ids, as the DOM answers.
        CefRefPtr<CefDOMNode> p = document->GetElementById("a");
        ASSERT_TRUE(p);
        EXPECT_TRUE(p->IsSame(body->GetFirstChild()));
        EXPECT_EQ("one", p->GetElementInnerText().ToString());
        EXPECT_EQ("<p id=\"a\">one</p>", p->GetAsMarkup().ToString());
        CefRefPtr<CefDOMNode> text = p->GetFirstChild();
        ASSERT_TRUE(text);
        EXPECT_TRUE(text->IsText());
        EXPECT_EQ("one", text->GetValue().ToString());
        EXPECT_EQ("", text->GetElementTagName().ToString());
        EXPECT_FALSE(text->HasChildren());
        EXPECT_FALSE(document->GetElementById("missing"));

        CefRefPtr<CefDOMNode> focused = document->GetFocusedNode();
        ASSERT_TRUE(focused);
        EXPECT_TRUE(focused->IsSame(document->GetElementById("f")));
        EXPECT_TRUE(focused->IsEditable());
        EXPECT_TRUE(focused->IsFormControlElement());
        EXPECT_EQ("v", focused->GetValue().ToString());
        EXPECT_FALSE(focused->SetValue("changed"));
        EXPECT_FALSE(focused->SetElementAttribute("id", "g"));

        EXPECT_TRUE(document->HasSelection());
        EXPECT_EQ(1, document->GetSelectionStartOffset());
        EXPECT_EQ(3, document->GetSelectionEndOffset());
        EXPECT_EQ("ne", document->GetSelectionAsText().ToString());
        EXPECT_EQ("http://host.test/dir/page.html",
                  document->GetBaseURL().ToString());
        EXPECT_EQ("http://host.test/dir/next.html",
                  document->GetCompleteURL("next.html").ToString());
        checked = true;
      });
  ASSERT_TRUE(VisitDOMSnapshot(Dict(kDocument), visitor));
  EXPECT_EQ(1, visitor->visits);
  EXPECT_TRUE(checked);
}

// What a visitor keeps past its visit answers empty values and leads
// nowhere, as the visitor's contract says; nothing crashes.
TEST(DOMSnapshotTest, KeptObjectsAreEmptyAfterTheVisit) {
  CefRefPtr<CefDOMDocument> kept_document;
  CefRefPtr<CefDOMNode> kept_body;
  CefRefPtr<FunctionVisitor> visitor =
      new FunctionVisitor([&](CefRefPtr<CefDOMDocument> document) {
        kept_document = document;
        kept_body = document->GetBody();
        EXPECT_TRUE(kept_body->HasChildren());
      });
  ASSERT_TRUE(VisitDOMSnapshot(Dict(kDocument), visitor));
  ASSERT_TRUE(kept_document && kept_body);
  EXPECT_FALSE(kept_document->GetDocument());
  EXPECT_FALSE(kept_document->GetBody());
  EXPECT_FALSE(kept_document->HasSelection());
  EXPECT_EQ("", kept_document->GetTitle().ToString());
  EXPECT_EQ("", kept_document->GetCompleteURL("x").ToString());
  EXPECT_FALSE(kept_body->HasChildren());
  EXPECT_FALSE(kept_body->GetFirstChild());
  EXPECT_FALSE(kept_body->GetParent());
  EXPECT_FALSE(kept_body->GetDocument());
  EXPECT_FALSE(kept_body->IsSame(kept_body));
  EXPECT_EQ(DOM_NODE_TYPE_UNSUPPORTED, kept_body->GetType());
  EXPECT_EQ("", kept_body->GetElementTagName().ToString());
}

// A snapshot whose links could not form a tree (or that is no document) is
// refused whole: the visitor is not called with half a document.
TEST(DOMSnapshotTest, MalformedSnapshotsAreRefused) {
  const struct {
    const char* name;
    const char* json;
  } kCases[] = {
      {"no nodes", R"({"title": "t"})"},
      {"empty nodes", R"({"nodes": []})"},
      {"root with a parent", R"({"nodes": [{"type": 9, "parent": 0}]})"},
      {"root without parent member", R"({"nodes": [{"type": 9}]})"},
      {"parent is itself",
       R"({"nodes": [{"type": 9, "parent": -1}, {"type": 1, "parent": 1}]})"},
      {"parent comes later",
       R"({"nodes": [{"type": 9, "parent": -1}, {"type": 1, "parent": 2},
                     {"type": 1, "parent": 0}]})"},
      {"second root",
       R"({"nodes": [{"type": 9, "parent": -1}, {"type": 1, "parent": -1}]})"},
      {"parent out of range",
       R"({"nodes": [{"type": 9, "parent": -1}, {"type": 1, "parent": 99}]})"},
      {"fractional parent",
       R"({"nodes": [{"type": 9, "parent": -1}, {"type": 1, "parent": 0.5}]})"},
      {"parent is text",
       R"({"nodes": [{"type": 9, "parent": -1}, {"type": 1, "parent": "0"}]})"},
      {"node not an object", R"({"nodes": [{"type": 9, "parent": -1}, 5]})"},
  };
  for (const auto& c : kCases) {
    CefRefPtr<FunctionVisitor> visitor =
        new FunctionVisitor([](CefRefPtr<CefDOMDocument>) {});
    CefRefPtr<CefDictionaryValue> snapshot = Dict(c.json);
    ASSERT_TRUE(snapshot) << c.name;
    EXPECT_FALSE(VisitDOMSnapshot(snapshot, visitor)) << c.name;
    EXPECT_EQ(0, visitor->visits) << c.name;
  }
}

// Document members that point outside the nodes answer null rather than a
// wrong node.
TEST(DOMSnapshotTest, DocumentIndexesOutOfRangeAreNull) {
  const char kJson[] = R"({"head": 7, "body": -3, "focused": 1.5,
      "doc_type": 42,
      "nodes": [{"type": 9, "parent": -1}, {"type": 77, "parent": 0}]})";
  bool checked = false;
  CefRefPtr<FunctionVisitor> visitor =
      new FunctionVisitor([&](CefRefPtr<CefDOMDocument> document) {
        EXPECT_FALSE(document->GetHead());
        EXPECT_FALSE(document->GetBody());
        EXPECT_FALSE(document->GetFocusedNode());
        EXPECT_FALSE(document->HasSelection());
        EXPECT_EQ(DOM_DOCUMENT_TYPE_UNKNOWN, document->GetType());
        EXPECT_EQ(DOM_NODE_TYPE_UNSUPPORTED,
                  document->GetDocument()->GetFirstChild()->GetType());
        checked = true;
      });
  ASSERT_TRUE(VisitDOMSnapshot(Dict(kJson), visitor));
  EXPECT_TRUE(checked);
}

// A focus report's node has no document and no neighbours, and stays
// readable as long as it is kept.
TEST(DOMSnapshotTest, LoneNodeStaysReadable) {
  CefRefPtr<CefDOMNode> node = CreateDOMNodeSnapshot(Dict(
      R"({"type": 1, "name": "TEXTAREA", "tag": "TEXTAREA", "editable": true,
          "form_control_type": "textarea", "value": "typed",
          "attributes": {"id": "t"}})"));
  ASSERT_TRUE(node);
  EXPECT_TRUE(node->IsElement());
  EXPECT_TRUE(node->IsSame(node));
  EXPECT_EQ("textarea", node->GetFormControlElementType().ToString());
  EXPECT_EQ("typed", node->GetValue().ToString());
  EXPECT_EQ("t", node->GetElementAttribute("id").ToString());
  EXPECT_FALSE(node->GetDocument());
  EXPECT_FALSE(node->GetParent());
  EXPECT_FALSE(node->GetNextSibling());
  EXPECT_FALSE(node->HasChildren());
  EXPECT_FALSE(CreateDOMNodeSnapshot(nullptr));
}

TEST(DOMSnapshotTest, ResolvesUrlsAgainstTheBase) {
  const struct {
    const char* base;
    const char* partial;
    const char* expected;
  } kCases[] = {
      {"http://h.test/a/b.html", "c.html", "http://h.test/a/c.html"},
      {"http://h.test/a/b.html", "../c.html", "http://h.test/c.html"},
      {"http://h.test/a/b.html", "/root?q=1", "http://h.test/root?q=1"},
      {"http://h.test/a/b.html", "//other.test/x", "http://other.test/x"},
      {"https://h.test:8443/a/", "d/e", "https://h.test:8443/a/d/e"},
      {"http://h.test/a/b.html", "https://x.test/y", "https://x.test/y"},
      {"http://h.test/a/b.html?old=1", "?new=2",
       "http://h.test/a/b.html?new=2"},
      {"http://h.test/a/b.html", "./c/./d/../e", "http://h.test/a/c/e"},
      {"not a url", "c.html", ""},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.expected, ResolveUrlAgainst(c.base, c.partial))
        << c.base << " + " << c.partial;
  }
}

}  // namespace
}  // namespace cef_internal
