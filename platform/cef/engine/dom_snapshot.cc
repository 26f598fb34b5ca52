#include "dom_snapshot.h"

#include <curl/curl.h>

#include <memory>
#include <vector>

#include "base/cef_logging.h"

namespace cef_internal {

namespace {

// An index member; |fallback| when missing or not a whole number.
int IndexOf(CefRefPtr<CefDictionaryValue> dict, const char* key, int fallback) {
  switch (dict->GetType(key)) {
    case VTYPE_INT:
      return dict->GetInt(key);
    case VTYPE_DOUBLE: {
      double value = dict->GetDouble(key);
      if (value >= -1 && value < 2147483647.0 &&
          value == static_cast<double>(static_cast<int>(value)))
        return static_cast<int>(value);
      return fallback;
    }
    default:
      return fallback;
  }
}

struct NodeData {
  cef_dom_node_type_t type = DOM_NODE_TYPE_UNSUPPORTED;
  CefString name;
  CefString value;
  CefString tag;
  bool editable = false;
  CefString form_control_type;
  CefString inner_text;
  CefString markup;
  CefDOMNode::AttributeMap attributes;
  int parent = -1;
  // Position among the parent's children.
  int sibling_index = -1;
  std::vector<int> children;
};

NodeData ReadNode(CefRefPtr<CefDictionaryValue> node) {
  NodeData data;
  switch (node->GetInt("type")) {
    case DOM_NODE_TYPE_ELEMENT:
    case DOM_NODE_TYPE_ATTRIBUTE:
    case DOM_NODE_TYPE_TEXT:
    case DOM_NODE_TYPE_CDATA_SECTION:
    case DOM_NODE_TYPE_PROCESSING_INSTRUCTIONS:
    case DOM_NODE_TYPE_COMMENT:
    case DOM_NODE_TYPE_DOCUMENT:
    case DOM_NODE_TYPE_DOCUMENT_TYPE:
    case DOM_NODE_TYPE_DOCUMENT_FRAGMENT:
      data.type = static_cast<cef_dom_node_type_t>(node->GetInt("type"));
      break;
    default:
      data.type = DOM_NODE_TYPE_UNSUPPORTED;
  }
  data.name = node->GetString("name");
  data.value = node->GetString("value");
  data.tag = node->GetString("tag");
  data.editable = node->GetBool("editable");
  data.form_control_type = node->GetString("form_control_type");
  data.inner_text = node->GetString("inner_text");
  data.markup = node->GetString("markup");
  CefRefPtr<CefDictionaryValue> attributes = node->GetDictionary("attributes");
  if (attributes) {
    CefDictionaryValue::KeyList keys;
    attributes->GetKeys(keys);
    for (const CefString& key : keys)
      data.attributes[key] = attributes->GetString(key);
  }
  return data;
}

// What the document and its nodes share. Cleared when the visit ends.
struct DocumentData {
  bool valid = true;
  // False for a lone node: it has no document and no neighbours.
  bool whole = true;
  std::vector<NodeData> nodes;
  cef_dom_document_type_t type = DOM_DOCUMENT_TYPE_UNKNOWN;
  CefString title;
  CefString base_url;
  int head = -1;
  int body = -1;
  int focused = -1;
  bool has_selection = false;
  int selection_start = 0;
  int selection_end = 0;
  CefString selection_text;
  CefString selection_markup;
};

class DOMNodeSnapshot;

class DOMDocumentSnapshot : public CefDOMDocument {
 public:
  explicit DOMDocumentSnapshot(std::shared_ptr<DocumentData> data)
      : data_(std::move(data)) {}

  const std::shared_ptr<DocumentData>& data() const { return data_; }
  // The node at |index|, or null (out of range, or the visit ended).
  CefRefPtr<CefDOMNode> NodeAt(int index);
  void Invalidate() {
    data_->valid = false;
    data_->nodes.clear();
  }

  Type GetType() override {
    return data_->valid ? data_->type : DOM_DOCUMENT_TYPE_UNKNOWN;
  }
  CefRefPtr<CefDOMNode> GetDocument() override { return NodeAt(0); }
  CefRefPtr<CefDOMNode> GetBody() override { return NodeAt(data_->body); }
  CefRefPtr<CefDOMNode> GetHead() override { return NodeAt(data_->head); }
  CefString GetTitle() override {
    return data_->valid ? data_->title : CefString();
  }
  CefRefPtr<CefDOMNode> GetElementById(const CefString& id) override {
    // The first element in tree order, as the DOM answers.
    if (!data_->valid || id.empty())
      return nullptr;
    for (size_t i = 0; i < data_->nodes.size(); ++i) {
      const NodeData& node = data_->nodes[i];
      if (node.type != DOM_NODE_TYPE_ELEMENT)
        continue;
      auto it = node.attributes.find("id");
      if (it != node.attributes.end() && it->second == id)
        return NodeAt(static_cast<int>(i));
    }
    return nullptr;
  }
  CefRefPtr<CefDOMNode> GetFocusedNode() override {
    return NodeAt(data_->focused);
  }
  bool HasSelection() override { return data_->valid && data_->has_selection; }
  int GetSelectionStartOffset() override {
    return HasSelection() ? data_->selection_start : 0;
  }
  int GetSelectionEndOffset() override {
    return HasSelection() ? data_->selection_end : 0;
  }
  CefString GetSelectionAsMarkup() override {
    return HasSelection() ? data_->selection_markup : CefString();
  }
  CefString GetSelectionAsText() override {
    return HasSelection() ? data_->selection_text : CefString();
  }
  CefString GetBaseURL() override {
    return data_->valid ? data_->base_url : CefString();
  }
  CefString GetCompleteURL(const CefString& partialURL) override {
    if (!data_->valid)
      return CefString();
    return ResolveUrlAgainst(data_->base_url.ToString(), partialURL.ToString());
  }

 private:
  std::shared_ptr<DocumentData> data_;

  IMPLEMENT_REFCOUNTING(DOMDocumentSnapshot);
};

class DOMNodeSnapshot : public CefDOMNode {
 public:
  // |document| holds the data; the node is made whenever it is asked for,
  // so two objects may stand for one node (IsSame tells).
  DOMNodeSnapshot(CefRefPtr<DOMDocumentSnapshot> document, int index)
      : document_(document), index_(index) {}

  Type GetType() override {
    const NodeData* node = Data();
    return node ? node->type : DOM_NODE_TYPE_UNSUPPORTED;
  }
  bool IsText() override { return GetType() == DOM_NODE_TYPE_TEXT; }
  bool IsElement() override { return GetType() == DOM_NODE_TYPE_ELEMENT; }
  bool IsEditable() override {
    const NodeData* node = Data();
    return node && node->editable;
  }
  bool IsFormControlElement() override {
    return IsElement() && !Data()->form_control_type.empty();
  }
  CefString GetFormControlElementType() override {
    return IsElement() ? Data()->form_control_type : CefString();
  }
  bool IsSame(CefRefPtr<CefDOMNode> that) override {
    DOMNodeSnapshot* other = dynamic_cast<DOMNodeSnapshot*>(that.get());
    return other && Data() && other->document_->data() == document_->data() &&
           other->index_ == index_;
  }
  CefString GetName() override {
    const NodeData* node = Data();
    return node ? node->name : CefString();
  }
  CefString GetValue() override {
    const NodeData* node = Data();
    return node ? node->value : CefString();
  }
  // A snapshot cannot change the page.
  bool SetValue(const CefString& value) override { return false; }
  CefString GetAsMarkup() override {
    const NodeData* node = Data();
    return node ? node->markup : CefString();
  }
  CefRefPtr<CefDOMDocument> GetDocument() override {
    if (!Data() || !document_->data()->whole)
      return nullptr;
    return document_.get();
  }
  CefRefPtr<CefDOMNode> GetParent() override {
    const NodeData* node = Data();
    return node ? document_->NodeAt(node->parent) : nullptr;
  }
  CefRefPtr<CefDOMNode> GetPreviousSibling() override { return Sibling(-1); }
  CefRefPtr<CefDOMNode> GetNextSibling() override { return Sibling(1); }
  bool HasChildren() override {
    const NodeData* node = Data();
    return node && !node->children.empty();
  }
  CefRefPtr<CefDOMNode> GetFirstChild() override {
    return HasChildren() ? document_->NodeAt(Data()->children.front())
                         : nullptr;
  }
  CefRefPtr<CefDOMNode> GetLastChild() override {
    return HasChildren() ? document_->NodeAt(Data()->children.back()) : nullptr;
  }

  CefString GetElementTagName() override {
    return IsElement() ? Data()->tag : CefString();
  }
  bool HasElementAttributes() override {
    return IsElement() && !Data()->attributes.empty();
  }
  bool HasElementAttribute(const CefString& name) override {
    return IsElement() && Data()->attributes.count(name) != 0;
  }
  CefString GetElementAttribute(const CefString& name) override {
    if (!IsElement())
      return CefString();
    auto it = Data()->attributes.find(name);
    return it != Data()->attributes.end() ? it->second : CefString();
  }
  void GetElementAttributes(AttributeMap& map) override {
    if (IsElement())
      map = Data()->attributes;
  }
  bool SetElementAttribute(const CefString& name,
                           const CefString& value) override {
    return false;
  }
  CefString GetElementInnerText() override {
    return IsElement() ? Data()->inner_text : CefString();
  }

 private:
  // Null once the visit ended.
  const NodeData* Data() const {
    const DocumentData& data = *document_->data();
    if (!data.valid || index_ < 0 ||
        static_cast<size_t>(index_) >= data.nodes.size())
      return nullptr;
    return &data.nodes[index_];
  }
  CefRefPtr<CefDOMNode> Sibling(int step) {
    const NodeData* node = Data();
    if (!node || node->parent < 0)
      return nullptr;
    const std::vector<int>& siblings =
        document_->data()->nodes[node->parent].children;
    int at = node->sibling_index + step;
    if (at < 0 || at >= static_cast<int>(siblings.size()))
      return nullptr;
    return document_->NodeAt(siblings[at]);
  }

  CefRefPtr<DOMDocumentSnapshot> document_;
  const int index_;

  IMPLEMENT_REFCOUNTING(DOMNodeSnapshot);
};

CefRefPtr<CefDOMNode> DOMDocumentSnapshot::NodeAt(int index) {
  if (!data_->valid || index < 0 ||
      static_cast<size_t>(index) >= data_->nodes.size())
    return nullptr;
  return new DOMNodeSnapshot(this, index);
}

// Nodes come in tree order, each naming its parent by index: the parent is
// an earlier node, so the links form a tree whatever the page sent.
bool ReadDocument(CefRefPtr<CefDictionaryValue> snapshot, DocumentData* data) {
  CefRefPtr<CefListValue> nodes = snapshot->GetList("nodes");
  if (!nodes || nodes->GetSize() == 0)
    return false;
  data->nodes.reserve(nodes->GetSize());
  for (size_t i = 0; i < nodes->GetSize(); ++i) {
    CefRefPtr<CefDictionaryValue> node = nodes->GetDictionary(i);
    if (!node)
      return false;
    NodeData entry = ReadNode(node);
    const int index = static_cast<int>(i);
    entry.parent = IndexOf(node, "parent", -2);
    if (index == 0 ? entry.parent != -1
                   : entry.parent < 0 || entry.parent >= index)
      return false;
    if (entry.parent >= 0) {
      std::vector<int>& siblings = data->nodes[entry.parent].children;
      entry.sibling_index = static_cast<int>(siblings.size());
      siblings.push_back(index);
    }
    data->nodes.push_back(std::move(entry));
  }
  const int count = static_cast<int>(data->nodes.size());
  auto index_member = [&](const char* key) {
    int index = IndexOf(snapshot, key, -1);
    return index >= 0 && index < count ? index : -1;
  };
  data->head = index_member("head");
  data->body = index_member("body");
  data->focused = index_member("focused");
  switch (snapshot->GetInt("doc_type")) {
    case DOM_DOCUMENT_TYPE_HTML:
    case DOM_DOCUMENT_TYPE_XHTML:
    case DOM_DOCUMENT_TYPE_PLUGIN:
      data->type =
          static_cast<cef_dom_document_type_t>(snapshot->GetInt("doc_type"));
      break;
    default:
      data->type = DOM_DOCUMENT_TYPE_UNKNOWN;
  }
  data->title = snapshot->GetString("title");
  data->base_url = snapshot->GetString("base_url");
  CefRefPtr<CefDictionaryValue> selection =
      snapshot->GetDictionary("selection");
  if (selection) {
    data->has_selection = true;
    data->selection_start = IndexOf(selection, "start", 0);
    data->selection_end = IndexOf(selection, "end", 0);
    data->selection_text = selection->GetString("text");
    data->selection_markup = selection->GetString("markup");
  }
  return true;
}

}  // namespace

CefRefPtr<CefDOMNode> CreateDOMNodeSnapshot(
    CefRefPtr<CefDictionaryValue> node) {
  if (!node)
    return nullptr;
  auto data = std::make_shared<DocumentData>();
  data->whole = false;
  data->nodes.push_back(ReadNode(node));
  CefRefPtr<DOMDocumentSnapshot> document = new DOMDocumentSnapshot(data);
  return document->NodeAt(0);
}

bool VisitDOMSnapshot(CefRefPtr<CefDictionaryValue> snapshot,
                      CefRefPtr<CefDOMVisitor> visitor) {
  if (!snapshot || !visitor)
    return false;
  auto data = std::make_shared<DocumentData>();
  if (!ReadDocument(snapshot, data.get())) {
    LOG(WARNING) << "renderer: the page sent a broken document";
    return false;
  }
  if (snapshot->GetBool("truncated")) {
    LOG(WARNING) << "renderer: the document was too large to visit whole; "
                    "its last nodes are left out";
  }
  CefRefPtr<DOMDocumentSnapshot> document = new DOMDocumentSnapshot(data);
  visitor->Visit(document.get());
  document->Invalidate();
  return true;
}

std::string ResolveUrlAgainst(const std::string& base,
                              const std::string& partial) {
  std::string out;
  CURLU* url = curl_url();
  if (!url)
    return out;
  // Any scheme (data:, about:, custom schemes) is a URL here.
  const unsigned int flags = CURLU_NON_SUPPORT_SCHEME;
  char* text = nullptr;
  if (curl_url_set(url, CURLUPART_URL, base.c_str(), flags) == CURLUE_OK &&
      curl_url_set(url, CURLUPART_URL, partial.c_str(), flags) == CURLUE_OK &&
      curl_url_get(url, CURLUPART_URL, &text, 0) == CURLUE_OK) {
    out = text;
  }
  curl_free(text);
  curl_url_cleanup(url);
  return out;
}

}  // namespace cef_internal
