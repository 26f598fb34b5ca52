// CefDOMNode snapshots made from the page's <node> JSON (renderer_protocol.h).

#ifndef QUILLON_CEF_ENGINE_DOM_SNAPSHOT_H_
#define QUILLON_CEF_ENGINE_DOM_SNAPSHOT_H_

#include "cef_dom.h"
#include "cef_values.h"

namespace cef_internal {

// Null when |node| is not a dictionary.
CefRefPtr<CefDOMNode> CreateDOMNodeSnapshot(CefRefPtr<CefDictionaryValue> node);

}  // namespace cef_internal

#endif  // QUILLON_CEF_ENGINE_DOM_SNAPSHOT_H_
