/*
 * Checks the net_errors functions against lists kept in this file and against the engine's
 * cef_errorcode_t and cert-status constants. Each known name must round-trip through all four name
 * functions, near-miss names and unlisted codes must take the fallbacks, and the certificate range
 * and bits are checked code by code around both ends. Fetch reasons must round-trip, other codes
 * must reach a kin reason or "Failed", and every code in kKnown must map to a reason in the test's
 * own reason list. Because these lists are separate copies, a change to the implementation's
 * tables shows up as a failure here.
 */
#include "backend/chromium/net_errors.h"

#include <string>

#include "gtest/gtest.h"
#include "internal/cef_types_net.h"

namespace cef_internal {
namespace {

// name is a C string so it can be joined to "net::", compared with the returned views and passed
// to SCOPED_TRACE.
struct NamedCode {
  int code;
  const char* name;
};

// Every code the back end must name, as Chromium names it.
constexpr NamedCode kKnown[] = {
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
    {-27, "ERR_BLOCKED_BY_RESPONSE"},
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
    {-400, "ERR_CACHE_MISS"},
    {-501, "ERR_INSECURE_RESPONSE"},
};

// Four checks per row: the prefixed and bare names give the code, and the code gives back both
// spellings.
TEST(NetErrorsTest, NamesAndCodesBothWays) {
  for (const NamedCode& e : kKnown) {
    // Every iteration runs the same expectations, so the row's name is attached to any failure to
    // show which row broke.
    SCOPED_TRACE(e.name);
    // std::string plus const char* builds the prefixed form; the temporary lives until the call
    // returns, so the string_view parameter stays valid.
    EXPECT_EQ(e.code, NetErrorFromName(std::string("net::") + e.name));
    EXPECT_EQ(e.code, NetErrorFromName(e.name));
    // Compares a const char* with a string_view by content, not by pointer.
    EXPECT_EQ(e.name, NetErrorShortName(e.code));
    // The std::string from NetErrorFullName is compared with the concatenation by value.
    EXPECT_EQ(std::string("net::") + e.name, NetErrorFullName(e.code));
  }
}

// The ERR_* names come from cef_types_net.h, so a number in the implementation's table that drifts
// from the engine's enum fails here.
TEST(NetErrorsTest, AgreesWithTheEngineEnum) {
  // The codes the program compares against come from cef_errorcode_t.
  EXPECT_EQ(ERR_ABORTED, NetErrorFromName("net::ERR_ABORTED"));
  EXPECT_EQ(ERR_NAME_NOT_RESOLVED,
            NetErrorFromName("net::ERR_NAME_NOT_RESOLVED"));
  EXPECT_EQ(ERR_CONNECTION_REFUSED,
            NetErrorFromName("net::ERR_CONNECTION_REFUSED"));
  EXPECT_EQ(ERR_SSL_PROTOCOL_ERROR,
            NetErrorFromName("net::ERR_SSL_PROTOCOL_ERROR"));
  EXPECT_EQ(ERR_UNKNOWN_URL_SCHEME,
            NetErrorFromName("net::ERR_UNKNOWN_URL_SCHEME"));
  EXPECT_EQ(ERR_CERT_AUTHORITY_INVALID,
            NetErrorFromName("net::ERR_CERT_AUTHORITY_INVALID"));
  // One name is also checked in its bare form against the enum.
  EXPECT_EQ(ERR_INSECURE_RESPONSE, NetErrorFromName("ERR_INSECURE_RESPONSE"));
  // ERR_NONE (0) has a name in the implementation's table even though kKnown leaves it out.
  EXPECT_EQ("ERR_NONE", NetErrorShortName(ERR_NONE));
}

TEST(NetErrorsTest, UnknownNamesAreFailed) {
  // Each entry misses a known name in one way: empty, prefix alone, unknown suffix, lower case,
  // upper-case prefix, trailing space, extra letter, a Fetch reason word, and a prefix with one
  // colon.
  for (const char* name :
       {"", "net::", "net::ERR_SOMETHING_NEW", "ERR_name_not_resolved",
        "NET::ERR_ABORTED", "net::ERR_ABORTED ", "ERR_ABORTEDX", "Aborted",
        "net:ERR_ABORTED"}) {
    SCOPED_TRACE(name);
    // -2 is ERR_FAILED, the fallback for every name not found.
    EXPECT_EQ(-2, NetErrorFromName(name));
  }
}

TEST(NetErrorsTest, UnknownCodesHaveNoName) {
  // Positive codes, gaps between rows (-24, -99, -209), the code just past ERR_CERT_END (-215) and
  // distant values.
  for (int code : {1, -24, -99, -209, -215, -999, 12345}) {
    SCOPED_TRACE(code);
    // Both functions must agree: an empty short name must also give an empty full name rather than
    // a bare "net::".
    EXPECT_TRUE(NetErrorShortName(code).empty());
    EXPECT_TRUE(NetErrorFullName(code).empty());
  }
}

// The cases probe both ends of the range: -199 just above it, -214 at its exclusive end, -203
// inside it without a bit, and -150 with a bit but outside it.
TEST(NetErrorsTest, CertificateErrors) {
  struct Case {
    int code;
    bool is_cert;
    uint32_t bit;
  } cases[] = {
      {-199, false, 0},
      {-200, true, CERT_STATUS_COMMON_NAME_INVALID},
      {-201, true, CERT_STATUS_DATE_INVALID},
      {-202, true, CERT_STATUS_AUTHORITY_INVALID},
      {-203, true, 0},
      {-204, true, CERT_STATUS_NO_REVOCATION_MECHANISM},
      {-205, true, CERT_STATUS_UNABLE_TO_CHECK_REVOCATION},
      {-206, true, CERT_STATUS_REVOKED},
      {-207, true, CERT_STATUS_INVALID},
      {-208, true, CERT_STATUS_WEAK_SIGNATURE_ALGORITHM},
      {-210, true, CERT_STATUS_NON_UNIQUE_NAME},
      {-211, true, CERT_STATUS_WEAK_KEY},
      {-212, true, CERT_STATUS_NAME_CONSTRAINT_VIOLATION},
      {-213, true, CERT_STATUS_VALIDITY_TOO_LONG},
      {-214, false, 0},
      {-107, false, 0},
      {-150, false, CERT_STATUS_PINNED_KEY_MISSING},
      {-2, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // Range membership and the status bit are checked separately because, as -203 and -150 show,
    // they do not always agree.
    EXPECT_EQ(c.is_cert, IsCertificateError(c.code));
    // The expected bits come from the engine's header, so the values in the implementation's
    // kCertBits are checked against it.
    EXPECT_EQ(c.bit, CertStatusFromNetError(c.code));
  }
  // A certificate error event names its error like a failed load does.
  EXPECT_TRUE(
      IsCertificateError(NetErrorFromName("net::ERR_CERT_DATE_INVALID")));
}

// Mirrors the implementation's reason rows with a C string, so an entry can feed SCOPED_TRACE.
struct FetchCase {
  const char* reason;
  int code;
};

// The test's own copy of the reasons Fetch accepts; the last test also uses it as the set of
// allowed answers.
constexpr FetchCase kFetchReasons[] = {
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

// For every listed reason, the reason gives its code and that code gives back the same reason.
TEST(NetErrorsTest, FetchReasonsBothWays) {
  for (const FetchCase& f : kFetchReasons) {
    SCOPED_TRACE(f.reason);
    EXPECT_EQ(f.code, NetErrorFromFetchReason(f.reason));
    // Exact rows are searched before the kin table, so every code here must come back with its own
    // reason.
    EXPECT_EQ(f.reason, FetchReasonFromNetError(f.code));
  }
  // Unknown, empty and lower-case reasons all fall back to -2.
  EXPECT_EQ(-2, NetErrorFromFetchReason("NoSuchReason"));
  EXPECT_EQ(-2, NetErrorFromFetchReason(""));
  EXPECT_EQ(-2, NetErrorFromFetchReason("aborted"));
}

// Kin codes reach their kin reason; codes with a name but no Fetch counterpart, 0 and a positive
// value all reach "Failed".
TEST(NetErrorsTest, CodesWithoutAReasonGetTheClosestOne) {
  // -200, -107, -302 and -501 have Chromium names but neither an exact nor a kin row; 777 has no
  // name at all.
  const FetchCase cases[] = {
      {"TimedOut", -118},
      {"NameNotResolved", -137},
      {"AddressUnreachable", -108},
      {"ConnectionFailed", -130},
      {"Failed", -200},
      {"Failed", -107},
      {"Failed", -302},
      {"Failed", -501},
      {"Failed", 0},
      {"Failed", 777},
  };
  for (const FetchCase& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(c.reason, FetchReasonFromNetError(c.code));
  }
  // Whatever the code, the reason sent is one Fetch accepts.
  for (const NamedCode& e : kKnown) {
    // Every code in kKnown, including those with no Fetch row of any kind, goes through the
    // lookup.
    std::string_view reason = FetchReasonFromNetError(e.code);
    // Becomes true once the reason equals any listed reason; an empty or unlisted reason leaves it
    // false.
    bool accepted = false;
    for (const FetchCase& f : kFetchReasons)
      accepted = accepted || reason == f.reason;
    // The failure text names both the error and the reason it produced.
    EXPECT_TRUE(accepted) << e.name << " -> " << reason;
  }
}

}  // namespace
}  // namespace cef_internal
