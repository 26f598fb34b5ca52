// Plain types and enumerations of the renderer-side engine API: process
// identifiers, script (V8) property flags, navigation and DOM node types.

#ifndef QUILLON_CEF_INCLUDE_INTERNAL_CEF_TYPES_RENDERER_H_
#define QUILLON_CEF_INCLUDE_INTERNAL_CEF_TYPES_RENDERER_H_

// The process a process message comes from or goes to.
typedef enum {
  PID_BROWSER = 0,
  PID_RENDERER = 1,
} cef_process_id_t;

// Cross-context access rules of a script property served by an accessor
// (bit flags). Within one context every access is allowed; the rules are kept
// for the page and PROHIBITS_OVERWRITING is enforced by CefV8Value::SetValue.
typedef enum {
  V8_ACCESS_CONTROL_DEFAULT = 0,
  V8_ACCESS_CONTROL_ALL_CAN_READ = 1,
  V8_ACCESS_CONTROL_ALL_CAN_WRITE = 1 << 1,
  V8_ACCESS_CONTROL_PROHIBITS_OVERWRITING = 1 << 2,
} cef_v8_accesscontrol_t;

// Attributes of a script property (bit flags).
typedef enum {
  V8_PROPERTY_ATTRIBUTE_NONE = 0,
  // Assignments leave the value unchanged.
  V8_PROPERTY_ATTRIBUTE_READONLY = 1 << 0,
  // Left out of key enumeration (for-in, Object.keys, GetKeys).
  V8_PROPERTY_ATTRIBUTE_DONTENUM = 1 << 1,
  // The property cannot be deleted.
  V8_PROPERTY_ATTRIBUTE_DONTDELETE = 1 << 2,
} cef_v8_propertyattribute_t;

// What started a navigation in the renderer.
typedef enum {
  NAVIGATION_LINK_CLICKED = 0,
  NAVIGATION_FORM_SUBMITTED,
  NAVIGATION_BACK_FORWARD,
  NAVIGATION_RELOAD,
  NAVIGATION_FORM_RESUBMITTED,
  NAVIGATION_OTHER,
} cef_navigation_type_t;

// Kind of a DOM document.
typedef enum {
  DOM_DOCUMENT_TYPE_UNKNOWN = 0,
  DOM_DOCUMENT_TYPE_HTML,
  DOM_DOCUMENT_TYPE_XHTML,
  DOM_DOCUMENT_TYPE_PLUGIN,
} cef_dom_document_type_t;

// Kind of a DOM node; the values are the DOM's own nodeType numbers.
typedef enum {
  DOM_NODE_TYPE_UNSUPPORTED = 0,
  DOM_NODE_TYPE_ELEMENT = 1,
  DOM_NODE_TYPE_ATTRIBUTE = 2,
  DOM_NODE_TYPE_TEXT = 3,
  DOM_NODE_TYPE_CDATA_SECTION = 4,
  DOM_NODE_TYPE_PROCESSING_INSTRUCTIONS = 7,
  DOM_NODE_TYPE_COMMENT = 8,
  DOM_NODE_TYPE_DOCUMENT = 9,
  DOM_NODE_TYPE_DOCUMENT_TYPE = 10,
  DOM_NODE_TYPE_DOCUMENT_FRAGMENT = 11,
} cef_dom_node_type_t;

#endif  // QUILLON_CEF_INCLUDE_INTERNAL_CEF_TYPES_RENDERER_H_
