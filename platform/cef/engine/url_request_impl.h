// Internals of CefURLRequest (libcurl on a thread per request; a URL of a
// registered scheme is answered by its handler instead), shared with
// its tests.

#ifndef QUILLON_CEF_ENGINE_URL_REQUEST_IMPL_H_
#define QUILLON_CEF_ENGINE_URL_REQUEST_IMPL_H_

#include <string>

#include "cef_urlrequest.h"

namespace cef_internal {

// The engine's error code for a libcurl result code (CURLcode).
cef_errorcode_t NetErrorFromCurl(int curl_code);

// Splits an authentication challenge ("Basic realm=\"x\"") into its scheme,
// lower case, and realm.
void ParseAuthChallenge(const std::string& challenge,
                        std::string* scheme,
                        std::string* realm);

}  // namespace cef_internal

#endif  // QUILLON_CEF_ENGINE_URL_REQUEST_IMPL_H_
