#include "dom_snapshot.h"

namespace cef_internal {

namespace {

class DOMNodeSnapshot : public CefDOMNode {
 public:
  explicit DOMNodeSnapshot(CefRefPtr<CefDictionaryValue> node) {
    int type = node->GetInt("type");
    switch (type) {
      case DOM_NODE_TYPE_ELEMENT:
      case DOM_NODE_TYPE_ATTRIBUTE:
      case DOM_NODE_TYPE_TEXT:
      case DOM_NODE_TYPE_CDATA_SECTION:
      case DOM_NODE_TYPE_PROCESSING_INSTRUCTIONS:
      case DOM_NODE_TYPE_COMMENT:
      case DOM_NODE_TYPE_DOCUMENT:
      case DOM_NODE_TYPE_DOCUMENT_TYPE:
      case DOM_NODE_TYPE_DOCUMENT_FRAGMENT:
        type_ = static_cast<Type>(type);
        break;
      default:
        type_ = DOM_NODE_TYPE_UNSUPPORTED;
    }
    name_ = node->GetString("name");
    value_ = node->GetString("value");
    tag_ = node->GetString("tag");
    editable_ = node->GetBool("editable");
    form_control_type_ = node->GetString("form_control_type");
    inner_text_ = node->GetString("inner_text");
    markup_ = node->GetString("markup");
    CefRefPtr<CefDictionaryValue> attributes =
        node->GetDictionary("attributes");
    if (attributes) {
      CefDictionaryValue::KeyList keys;
      attributes->GetKeys(keys);
      for (const CefString& key : keys)
        attributes_[key] = attributes->GetString(key);
    }
  }

  Type GetType() override { return type_; }
  bool IsText() override { return type_ == DOM_NODE_TYPE_TEXT; }
  bool IsElement() override { return type_ == DOM_NODE_TYPE_ELEMENT; }
  bool IsEditable() override { return editable_; }
  bool IsFormControlElement() override {
    return IsElement() && !form_control_type_.empty();
  }
  CefString GetFormControlElementType() override {
    return IsElement() ? form_control_type_ : CefString();
  }
  bool IsSame(CefRefPtr<CefDOMNode> that) override {
    return that.get() == this;
  }
  CefString GetName() override { return name_; }
  CefString GetValue() override { return value_; }
  bool SetValue(const CefString& value) override { return false; }
  CefString GetAsMarkup() override { return markup_; }
  CefRefPtr<CefDOMDocument> GetDocument() override { return nullptr; }
  CefRefPtr<CefDOMNode> GetParent() override { return nullptr; }
  CefRefPtr<CefDOMNode> GetPreviousSibling() override { return nullptr; }
  CefRefPtr<CefDOMNode> GetNextSibling() override { return nullptr; }
  bool HasChildren() override { return false; }
  CefRefPtr<CefDOMNode> GetFirstChild() override { return nullptr; }
  CefRefPtr<CefDOMNode> GetLastChild() override { return nullptr; }

  CefString GetElementTagName() override {
    return IsElement() ? tag_ : CefString();
  }
  bool HasElementAttributes() override {
    return IsElement() && !attributes_.empty();
  }
  bool HasElementAttribute(const CefString& name) override {
    return IsElement() && attributes_.count(name) != 0;
  }
  CefString GetElementAttribute(const CefString& name) override {
    auto it = attributes_.find(name);
    return IsElement() && it != attributes_.end() ? it->second : CefString();
  }
  void GetElementAttributes(AttributeMap& map) override {
    if (IsElement())
      map = attributes_;
  }
  bool SetElementAttribute(const CefString& name,
                           const CefString& value) override {
    return false;
  }
  CefString GetElementInnerText() override {
    return IsElement() ? inner_text_ : CefString();
  }

 private:
  Type type_;
  CefString name_;
  CefString value_;
  CefString tag_;
  bool editable_ = false;
  CefString form_control_type_;
  CefString inner_text_;
  CefString markup_;
  AttributeMap attributes_;

  IMPLEMENT_REFCOUNTING(DOMNodeSnapshot);
};

}  // namespace

CefRefPtr<CefDOMNode> CreateDOMNodeSnapshot(
    CefRefPtr<CefDictionaryValue> node) {
  if (!node)
    return nullptr;
  return new DOMNodeSnapshot(node);
}

}  // namespace cef_internal
