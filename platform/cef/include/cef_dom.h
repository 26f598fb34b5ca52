// The page's document as the renderer host sees it.
//
// A CefDOMNode handed to the program (OnFocusedNodeChanged) is a snapshot of
// the node taken in the page when the event happened: its type, names,
// value, attributes and text as they were then. It does not follow later
// changes, does not lead to other nodes (parent, siblings, children and the
// document are null) and refuses changes (the setters return false).
//
// The document given to a CefDOMVisitor (CefFrame::VisitDOM) is a snapshot
// of the whole document taken when VisitDOM was called: its nodes lead to
// one another and to the document, but refuse changes too. Markup and inner
// text of a very large document may be empty past a size budget. A password
// field's value, text and markup never leave the page. After Visit returns,
// the document and its nodes answer only empty values.
//
// Threads: renderer host main thread (TID_RENDERER) only.

#ifndef QUILLON_CEF_INCLUDE_CEF_DOM_H_
#define QUILLON_CEF_INCLUDE_CEF_DOM_H_

#include <map>

#include "cef_base.h"
#include "internal/cef_types_renderer.h"

class CefDOMDocument;
class CefDOMNode;

// Visits a frame's document (CefFrame::VisitDOM).
class CefDOMVisitor : public virtual CefBaseRefCounted {
 public:
  // The document is valid only during this call.
  virtual void Visit(CefRefPtr<CefDOMDocument> document) = 0;
};

class CefDOMDocument : public virtual CefBaseRefCounted {
 public:
  typedef cef_dom_document_type_t Type;

  virtual Type GetType() = 0;
  virtual CefRefPtr<CefDOMNode> GetDocument() = 0;
  virtual CefRefPtr<CefDOMNode> GetBody() = 0;
  virtual CefRefPtr<CefDOMNode> GetHead() = 0;
  virtual CefString GetTitle() = 0;
  virtual CefRefPtr<CefDOMNode> GetElementById(const CefString& id) = 0;
  virtual CefRefPtr<CefDOMNode> GetFocusedNode() = 0;
  virtual bool HasSelection() = 0;
  virtual int GetSelectionStartOffset() = 0;
  virtual int GetSelectionEndOffset() = 0;
  virtual CefString GetSelectionAsMarkup() = 0;
  virtual CefString GetSelectionAsText() = 0;
  virtual CefString GetBaseURL() = 0;
  // |partialURL| resolved against the document's base URL.
  virtual CefString GetCompleteURL(const CefString& partialURL) = 0;
};

class CefDOMNode : public virtual CefBaseRefCounted {
 public:
  typedef std::map<CefString, CefString> AttributeMap;
  typedef cef_dom_node_type_t Type;

  virtual Type GetType() = 0;
  virtual bool IsText() = 0;
  virtual bool IsElement() = 0;
  // True for a text field, a text area, a select box and any element the
  // user can type into (contenteditable).
  virtual bool IsEditable() = 0;
  virtual bool IsFormControlElement() = 0;
  // "text", "password", "textarea", "select-one" ... for form controls;
  // empty otherwise.
  virtual CefString GetFormControlElementType() = 0;
  virtual bool IsSame(CefRefPtr<CefDOMNode> that) = 0;
  // The DOM nodeName ("INPUT", "#text").
  virtual CefString GetName() = 0;
  // The DOM nodeValue, or a form control's value.
  virtual CefString GetValue() = 0;
  virtual bool SetValue(const CefString& value) = 0;
  virtual CefString GetAsMarkup() = 0;
  virtual CefRefPtr<CefDOMDocument> GetDocument() = 0;
  virtual CefRefPtr<CefDOMNode> GetParent() = 0;
  virtual CefRefPtr<CefDOMNode> GetPreviousSibling() = 0;
  virtual CefRefPtr<CefDOMNode> GetNextSibling() = 0;
  virtual bool HasChildren() = 0;
  virtual CefRefPtr<CefDOMNode> GetFirstChild() = 0;
  virtual CefRefPtr<CefDOMNode> GetLastChild() = 0;

  // Elements only; empty / false for other nodes.
  virtual CefString GetElementTagName() = 0;
  virtual bool HasElementAttributes() = 0;
  virtual bool HasElementAttribute(const CefString& attrName) = 0;
  virtual CefString GetElementAttribute(const CefString& attrName) = 0;
  virtual void GetElementAttributes(AttributeMap& attrMap) = 0;
  virtual bool SetElementAttribute(const CefString& attrName,
                                   const CefString& value) = 0;
  virtual CefString GetElementInnerText() = 0;
};

#endif  // QUILLON_CEF_INCLUDE_CEF_DOM_H_
