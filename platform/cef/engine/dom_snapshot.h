// CefDOMNode and CefDOMDocument snapshots made from what the page's bootstrap
// script reports (renderer_protocol.h): a lone <node> for focus reports, a
// whole <document> for VisitDOM.
//
// Threads: renderer host main thread (TID_RENDERER), like every DOM object.

#ifndef QUILLON_CEF_ENGINE_DOM_SNAPSHOT_H_
#define QUILLON_CEF_ENGINE_DOM_SNAPSHOT_H_

#include <string>

#include "cef_dom.h"
#include "cef_values.h"

namespace cef_internal {

// A node on its own (no document, no neighbours); it stays readable for as
// long as the program keeps it. Null when |node| is not a dictionary.
CefRefPtr<CefDOMNode> CreateDOMNodeSnapshot(CefRefPtr<CefDictionaryValue> node);

// Builds the document of |snapshot| (a <document>), hands it to |visitor|
// and then invalidates it and every node reached from it, as the visitor's
// contract says: afterwards they answer empty values. False (and no visit)
// when |snapshot| is not a well-formed document.
bool VisitDOMSnapshot(CefRefPtr<CefDictionaryValue> snapshot,
                      CefRefPtr<CefDOMVisitor> visitor);

// |partial| resolved against |base| as a browser resolves a link; empty when
// either does not parse.
std::string ResolveUrlAgainst(const std::string& base,
                              const std::string& partial);

}  // namespace cef_internal

#endif  // QUILLON_CEF_ENGINE_DOM_SNAPSHOT_H_
