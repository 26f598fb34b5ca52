// Engine-side access to requests and responses: the fields only the engine
// sets (resource and transition type, identifier) and the read-only switch.

#ifndef QUILLON_CEF_ENGINE_REQUEST_IMPL_H_
#define QUILLON_CEF_ENGINE_REQUEST_IMPL_H_

#include <cstdint>

#include "cef_request.h"
#include "cef_response.h"

namespace cef_internal {

// Each call does nothing when the object was not made by this engine.
void SetRequestReadOnly(CefRefPtr<CefRequest> request, bool read_only);
void SetRequestResourceType(CefRefPtr<CefRequest> request,
                            cef_resource_type_t type);
void SetRequestTransitionType(CefRefPtr<CefRequest> request,
                              cef_transition_type_t type);
void SetRequestIdentifier(CefRefPtr<CefRequest> request, uint64_t id);
// A process-wide identifier for a new request, starting at 1.
uint64_t NextRequestIdentifier();
// A writable copy with the same engine-set fields.
CefRefPtr<CefRequest> CopyRequest(CefRefPtr<CefRequest> request);

void SetResponseReadOnly(CefRefPtr<CefResponse> response, bool read_only);

// Post data element from the engine: |excluded| marks data that could not
// be handed over (HasExcludedElements).
void SetPostDataHasExcluded(CefRefPtr<CefPostData> data, bool excluded);

}  // namespace cef_internal

#endif  // QUILLON_CEF_ENGINE_REQUEST_IMPL_H_
