/*
 * Builds Base64 data URIs for the built-in test pages and turns numeric net error codes into their
 * names.
 */
#include "builtin_pages/test_runner.h"

#include "cef_parser.h"

namespace client {
namespace test_runner {

// The Base64 text goes through CefURIEncode with use_plus false, so +, / and = become percent
// escapes: "<b>?" gives ";base64,PGI%2BPw%3D%3D". The MIME type is inserted as written, so a
// parameter such as ";charset=UTF-8" stays readable. Empty data gives a URI that ends in
// ";base64,".
std::string MakeDataUri(const std::string& data, const std::string& mime_type) {
  return "data:" + mime_type + ";base64," +
         CefURIEncode(CefBase64Encode(data.data(), data.size()), false).ToString();
}

// Only the exact codes in the cases have names. Any other code gives "UNKNOWN", including -1,
// every positive code and gaps such as -118. A new name needs its own case.
std::string ErrorCodeName(int code) {
  switch (code) {
    case 0: return "ERR_NONE";
    case -2: return "ERR_FAILED";
    case -3: return "ERR_ABORTED";
    case -4: return "ERR_INVALID_ARGUMENT";
    case -5: return "ERR_INVALID_HANDLE";
    case -6: return "ERR_FILE_NOT_FOUND";
    case -7: return "ERR_TIMED_OUT";
    case -8: return "ERR_FILE_TOO_BIG";
    case -9: return "ERR_UNEXPECTED";
    case -10: return "ERR_ACCESS_DENIED";
    case -11: return "ERR_NOT_IMPLEMENTED";
    case -100: return "ERR_CONNECTION_CLOSED";
    case -101: return "ERR_CONNECTION_RESET";
    case -102: return "ERR_CONNECTION_REFUSED";
    case -103: return "ERR_CONNECTION_ABORTED";
    case -104: return "ERR_CONNECTION_FAILED";
    case -105: return "ERR_NAME_NOT_RESOLVED";
    case -106: return "ERR_INTERNET_DISCONNECTED";
    case -107: return "ERR_SSL_PROTOCOL_ERROR";
    case -108: return "ERR_ADDRESS_INVALID";
    case -109: return "ERR_ADDRESS_UNREACHABLE";
    case -110: return "ERR_SSL_CLIENT_AUTH_CERT_NEEDED";
    case -111: return "ERR_TUNNEL_CONNECTION_FAILED";
    case -112: return "ERR_NO_SSL_VERSIONS_ENABLED";
    case -113: return "ERR_SSL_VERSION_OR_CIPHER_MISMATCH";
    case -114: return "ERR_SSL_RENEGOTIATION_REQUESTED";
    case -200: return "ERR_CERT_COMMON_NAME_INVALID";
    case -201: return "ERR_CERT_DATE_INVALID";
    case -202: return "ERR_CERT_AUTHORITY_INVALID";
    case -203: return "ERR_CERT_CONTAINS_ERRORS";
    case -204: return "ERR_CERT_NO_REVOCATION_MECHANISM";
    case -205: return "ERR_CERT_UNABLE_TO_CHECK_REVOCATION";
    case -206: return "ERR_CERT_REVOKED";
    case -207: return "ERR_CERT_INVALID";
    case -213: return "ERR_CERT_END";
    case -300: return "ERR_INVALID_URL";
    case -301: return "ERR_DISALLOWED_URL_SCHEME";
    case -302: return "ERR_UNKNOWN_URL_SCHEME";
    case -310: return "ERR_TOO_MANY_REDIRECTS";
    case -311: return "ERR_UNSAFE_REDIRECT";
    case -312: return "ERR_UNSAFE_PORT";
    case -320: return "ERR_INVALID_RESPONSE";
    case -321: return "ERR_INVALID_CHUNKED_ENCODING";
    case -322: return "ERR_METHOD_NOT_SUPPORTED";
    case -323: return "ERR_UNEXPECTED_PROXY_AUTH";
    case -324: return "ERR_EMPTY_RESPONSE";
    case -325: return "ERR_RESPONSE_HEADERS_TOO_BIG";
    case -400: return "ERR_CACHE_MISS";
    case -501: return "ERR_INSECURE_RESPONSE";
    default: return "UNKNOWN";
  }
}

}  // namespace test_runner
}  // namespace client
