/*
 * Translates between Chromium's textual network error names, numeric error codes, Fetch domain
 * reason words and cef_cert_status_t bits, using constant tables searched front to back. Name
 * lookups strip an optional leading "net::" and then need an exact, case-sensitive match; code
 * lookups scan the same rows by number. Fetch translation tries the exact reasons, then the kin
 * table, then falls back to the first reason row. No input is rejected: an unknown name or reason
 * becomes -2, and an unknown code gets an empty name, status 0 or "Failed". Nothing here is
 * mutable, so the functions share no state.
 */
#include "backend/chromium/net_errors.h"

namespace cef_internal {

namespace {

// One row of kNetErrors. name views a string literal with static storage, so a view handed out by
// NetErrorShortName never outlives its characters.
struct NetError {
  // 0 for ERR_NONE and negative otherwise; no code appears twice, so the first row a scan finds is
  // the only one.
  int code;
  // Stored without "net::" and compared byte for byte, so case and surrounding spaces must match.
  std::string_view name;
};

// Chromium's names for the codes the engine reports. Sorted by code,
// descending, so a reader finds a number quickly; lookups are linear, the
// table is small and errors are rare.
constexpr NetError kNetErrors[] = {
    {0, "ERR_NONE"},
    {-1, "ERR_IO_PENDING"},
    {-2, "ERR_FAILED"},
    {-3, "ERR_ABORTED"},
    {-4, "ERR_INVALID_ARGUMENT"},
    {-5, "ERR_INVALID_HANDLE"},
    {-6, "ERR_FILE_NOT_FOUND"},
    {-7, "ERR_TIMED_OUT"},
    {-8, "ERR_FILE_TOO_BIG"},
    {-9, "ERR_UNEXPECTED"},
    {-10, "ERR_ACCESS_DENIED"},
    {-11, "ERR_NOT_IMPLEMENTED"},
    {-12, "ERR_INSUFFICIENT_RESOURCES"},
    {-13, "ERR_OUT_OF_MEMORY"},
    {-14, "ERR_UPLOAD_FILE_CHANGED"},
    {-15, "ERR_SOCKET_NOT_CONNECTED"},
    {-16, "ERR_FILE_EXISTS"},
    {-17, "ERR_FILE_PATH_TOO_LONG"},
    {-18, "ERR_FILE_NO_SPACE"},
    {-19, "ERR_FILE_VIRUS_INFECTED"},
    {-20, "ERR_BLOCKED_BY_CLIENT"},
    {-21, "ERR_NETWORK_CHANGED"},
    {-22, "ERR_BLOCKED_BY_ADMINISTRATOR"},
    {-23, "ERR_SOCKET_IS_CONNECTED"},
    {-26, "ERR_CONTEXT_SHUT_DOWN"},
    // Older Chromium called -27 ERR_BLOCKED_BY_XSS_AUDITOR; the one we drive
    // sends this name.
    {-27, "ERR_BLOCKED_BY_RESPONSE"},
    {-29, "ERR_CLEARTEXT_NOT_PERMITTED"},
    {-30, "ERR_BLOCKED_BY_CSP"},
    {-100, "ERR_CONNECTION_CLOSED"},
    {-101, "ERR_CONNECTION_RESET"},
    {-102, "ERR_CONNECTION_REFUSED"},
    {-103, "ERR_CONNECTION_ABORTED"},
    {-104, "ERR_CONNECTION_FAILED"},
    {-105, "ERR_NAME_NOT_RESOLVED"},
    {-106, "ERR_INTERNET_DISCONNECTED"},
    {-107, "ERR_SSL_PROTOCOL_ERROR"},
    {-108, "ERR_ADDRESS_INVALID"},
    {-109, "ERR_ADDRESS_UNREACHABLE"},
    {-110, "ERR_SSL_CLIENT_AUTH_CERT_NEEDED"},
    {-111, "ERR_TUNNEL_CONNECTION_FAILED"},
    {-112, "ERR_NO_SSL_VERSIONS_ENABLED"},
    {-113, "ERR_SSL_VERSION_OR_CIPHER_MISMATCH"},
    {-114, "ERR_SSL_RENEGOTIATION_REQUESTED"},
    {-118, "ERR_CONNECTION_TIMED_OUT"},
    {-119, "ERR_HOST_RESOLVER_QUEUE_TOO_LARGE"},
    {-120, "ERR_SOCKS_CONNECTION_FAILED"},
    {-130, "ERR_PROXY_CONNECTION_FAILED"},
    {-137, "ERR_NAME_RESOLUTION_FAILED"},
    {-138, "ERR_NETWORK_ACCESS_DENIED"},
    {-139, "ERR_TEMPORARILY_THROTTLED"},
    {-149, "ERR_SSL_BAD_PEER_PUBLIC_KEY"},
    {-150, "ERR_SSL_PINNED_KEY_NOT_IN_CERT_CHAIN"},
    {-200, "ERR_CERT_COMMON_NAME_INVALID"},
    {-201, "ERR_CERT_DATE_INVALID"},
    {-202, "ERR_CERT_AUTHORITY_INVALID"},
    {-203, "ERR_CERT_CONTAINS_ERRORS"},
    {-204, "ERR_CERT_NO_REVOCATION_MECHANISM"},
    {-205, "ERR_CERT_UNABLE_TO_CHECK_REVOCATION"},
    {-206, "ERR_CERT_REVOKED"},
    {-207, "ERR_CERT_INVALID"},
    {-208, "ERR_CERT_WEAK_SIGNATURE_ALGORITHM"},
    {-210, "ERR_CERT_NON_UNIQUE_NAME"},
    {-211, "ERR_CERT_WEAK_KEY"},
    {-212, "ERR_CERT_NAME_CONSTRAINT_VIOLATION"},
    {-213, "ERR_CERT_VALIDITY_TOO_LONG"},
    {-214, "ERR_CERT_END"},
    {-300, "ERR_INVALID_URL"},
    {-301, "ERR_DISALLOWED_URL_SCHEME"},
    {-302, "ERR_UNKNOWN_URL_SCHEME"},
    {-310, "ERR_TOO_MANY_REDIRECTS"},
    {-311, "ERR_UNSAFE_REDIRECT"},
    {-312, "ERR_UNSAFE_PORT"},
    {-320, "ERR_INVALID_RESPONSE"},
    {-321, "ERR_INVALID_CHUNKED_ENCODING"},
    {-322, "ERR_METHOD_NOT_SUPPORTED"},
    {-323, "ERR_UNEXPECTED_PROXY_AUTH"},
    {-324, "ERR_EMPTY_RESPONSE"},
    {-325, "ERR_RESPONSE_HEADERS_TOO_BIG"},
    {-330, "ERR_CONTENT_DECODING_FAILED"},
    {-379, "ERR_HTTP_RESPONSE_CODE_FAILURE"},
    {-400, "ERR_CACHE_MISS"},
    {-501, "ERR_INSECURE_RESPONSE"},
};

// Shared fallback of NetErrorFromName and NetErrorFromFetchReason; it is also the code of the
// ERR_FAILED row and of the "Failed" reason.
constexpr int kErrFailed = -2;
// Upper, inclusive end of the certificate range tested by IsCertificateError.
constexpr int kErrCertBegin = -200;
// Lower, exclusive end: -214 has a name in the table but is not counted as a certificate error.
constexpr int kErrCertEnd = -214;
// Matched only at the very start and case-sensitively, so "NET::" or "net:" stay part of the name
// and then match nothing.
constexpr std::string_view kNetPrefix = "net::";

// A Fetch reason word and the code a page sees for it, used by both the exact and the kin tables.
// Each kin reason also appears in kFetchReasons, so NetErrorFromFetchReason turns whatever
// FetchReasonFromNetError returns into a listed code rather than -2.
struct FetchReason {
  std::string_view reason;
  int code;
};

// Every reason the Fetch domain accepts, with the code the page sees.
constexpr FetchReason kFetchReasons[] = {
    {"Failed", -2},
    {"Aborted", -3},
    {"TimedOut", -7},
    {"AccessDenied", -10},
    {"ConnectionClosed", -100},
    {"ConnectionReset", -101},
    {"ConnectionRefused", -102},
    {"ConnectionAborted", -103},
    {"ConnectionFailed", -104},
    {"NameNotResolved", -105},
    {"InternetDisconnected", -106},
    {"AddressUnreachable", -109},
    {"BlockedByClient", -20},
    {"BlockedByResponse", -27},
};

// Codes without a reason of their own that have a close kin among them.
constexpr FetchReason kFetchKin[] = {
    {"TimedOut", -118},            // ERR_CONNECTION_TIMED_OUT
    {"NameNotResolved", -137},     // ERR_NAME_RESOLUTION_FAILED
    {"AddressUnreachable", -108},  // ERR_ADDRESS_INVALID
    {"AccessDenied", -138},        // ERR_NETWORK_ACCESS_DENIED
    {"BlockedByClient", -22},      // ERR_BLOCKED_BY_ADMINISTRATOR
    {"ConnectionFailed", -120},    // ERR_SOCKS_CONNECTION_FAILED
    {"ConnectionFailed", -130},    // ERR_PROXY_CONNECTION_FAILED
    {"ConnectionFailed", -111},    // ERR_TUNNEL_CONNECTION_FAILED
};

// One certificate code and its single cef_cert_status_t bit. -203 has no row, so it gives 0, while
// -150 has a row although it lies above the certificate range: that code gets a status bit yet
// IsCertificateError says false for it.
struct CertBit {
  int code;
  uint32_t bit;
};

// cef_cert_status_t values.
constexpr CertBit kCertBits[] = {
    {-200, 1u << 0},   // COMMON_NAME_INVALID
    {-201, 1u << 1},   // DATE_INVALID
    {-202, 1u << 2},   // AUTHORITY_INVALID
    {-204, 1u << 4},   // NO_REVOCATION_MECHANISM
    {-205, 1u << 5},   // UNABLE_TO_CHECK_REVOCATION
    {-206, 1u << 6},   // REVOKED
    {-207, 1u << 7},   // INVALID
    {-208, 1u << 8},   // WEAK_SIGNATURE_ALGORITHM
    {-210, 1u << 10},  // NON_UNIQUE_NAME
    {-211, 1u << 11},  // WEAK_KEY
    {-150, 1u << 13},  // PINNED_KEY_MISSING
    {-212, 1u << 14},  // NAME_CONSTRAINT_VIOLATION
    {-213, 1u << 15},  // VALIDITY_TOO_LONG
};

}  // namespace

// Trace: "net::ERR_TIMED_OUT" loses its prefix, meets the -7 row and returns -7; "net::net::ERR_X"
// loses one prefix only and ends at -2.
int NetErrorFromName(std::string_view name) {
  // substr at position 0 never throws and clamps to the name's length, so a name shorter than the
  // prefix just compares unequal.
  if (name.substr(0, kNetPrefix.size()) == kNetPrefix)
    name.remove_prefix(kNetPrefix.size());
  // "ERR_NONE" is a row too, so a name can yield 0 here.
  for (const NetError& e : kNetErrors) {
    if (e.name == name)
      return e.code;
  }
  // Reached alike by empty text, a bare "net::", wrong case, trailing spaces and unknown names.
  return kErrFailed;
}

// The same linear scan as NetErrorFromName, keyed on the code instead of the name.
std::string_view NetErrorShortName(int code) {
  for (const NetError& e : kNetErrors) {
    if (e.code == code)
      return e.name;
  }
  // An empty view means no row: positive codes and gaps such as -24 or -209 end here.
  return {};
}

// Example: -105 gives "net::" plus the 21-character short name, 26 characters in all.
std::string NetErrorFullName(int code) {
  std::string_view name = NetErrorShortName(code);
  // Keeps an unknown code from becoming a bare "net::"; callers test for empty just as with the
  // short name.
  if (name.empty())
    return {};
  // Constructing from the string_view copies the prefix, so the result owns its characters.
  std::string full(kNetPrefix);
  full.append(name);
  return full;
}

bool IsCertificateError(int code) {
  // Trace: -200 passes both tests, -213 passes, -214 fails the second and -199 fails the first;
  // positive codes never pass.
  return code <= kErrCertBegin && code > kErrCertEnd;
}

// Exact match on the code; the rows are not in code order (-150 comes late), but each code occurs
// once, so order does not change the result.
uint32_t CertStatusFromNetError(int code) {
  for (const CertBit& c : kCertBits) {
    if (c.code == code)
      return c.bit;
  }
  // 0 carries no bit and covers unknown codes, codes outside the table and -203.
  return 0;
}

// Trace: -105 is found in the first table as "NameNotResolved"; -118 is not, but kFetchKin gives
// "TimedOut"; -200 is in neither table and takes the fallback.
std::string_view FetchReasonFromNetError(int code) {
  for (const FetchReason& r : kFetchReasons) {
    if (r.code == code)
      return r.reason;
  }
  // Several kin rows share a reason (three give "ConnectionFailed"); lookup goes by code, which is
  // unique, so the sharing causes no ambiguity.
  for (const FetchReason& r : kFetchKin) {
    if (r.code == code)
      return r.reason;
  }
  // Row 0 is "Failed"; moving another row to the front of kFetchReasons would change this
  // fallback.
  return kFetchReasons[0].reason;
}

// Only the exact table is searched, never kFetchKin, so -118 becomes "TimedOut" and then -7, not
// -118 again.
int NetErrorFromFetchReason(std::string_view reason) {
  for (const FetchReason& r : kFetchReasons) {
    if (r.reason == reason)
      return r.code;
  }
  // Matching is case-sensitive: "aborted" or an empty reason ends here.
  return kErrFailed;
}

}  // namespace cef_internal
