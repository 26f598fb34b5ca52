// Stand-ins for types of other parts of the engine API that the request
// headers need before those parts exist. Each section steps aside as soon as
// the owner's header is in the tree; the owner's header is the real one.
// (Owner: remove the matching section here once your header has landed.)

#ifndef QUILLON_CEF_INCLUDE_INTERNAL_PENDING_E2_H_
#define QUILLON_CEF_INCLUDE_INTERNAL_PENDING_E2_H_

#include "cef_base.h"

// Cookie manager (E4): request contexts hand it out.
#if __has_include("cef_cookie.h")
#include "cef_cookie.h"
#else
class CefCookieManager : public virtual CefBaseRefCounted {};
#endif

#endif  // QUILLON_CEF_INCLUDE_INTERNAL_PENDING_E2_H_
