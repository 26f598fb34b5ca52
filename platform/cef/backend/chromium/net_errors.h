// Chromium's network error names and the engine's error codes.
//
// Chromium reports a failed load as text: Page.navigate's errorText and
// Network.loadingFailed's errorText read "net::ERR_NAME_NOT_RESOLVED", a
// certificate error event names its error the same way. The engine reports
// numbers (cef_errorcode_t and Chromium's own codes, which the engine passes
// on unchanged), and the Fetch domain fails a request with one of a few
// reason words ("NameNotResolved"). These functions translate between the
// three forms. They are pure and may be called on any thread.

#ifndef QUILLON_CEF_BACKEND_CHROMIUM_NET_ERRORS_H_
#define QUILLON_CEF_BACKEND_CHROMIUM_NET_ERRORS_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace cef_internal {

// The code of a Chromium error name, with or without the "net::" prefix
// ("net::ERR_ABORTED" and "ERR_ABORTED" both give -3). Anything unknown,
// including an empty name, gives ERR_FAILED (-2): a load that failed for a
// reason we cannot name still failed.
int NetErrorFromName(std::string_view name);

// The short name of a code, "ERR_NAME_NOT_RESOLVED" for -105, as debug lines
// and error pages show it. "ERR_NONE" for 0; empty for a code we do not know.
std::string_view NetErrorShortName(int code);

// The name as Chromium writes it, "net::ERR_NAME_NOT_RESOLVED"; empty for a
// code we do not know.
std::string NetErrorFullName(int code);

// True for the certificate errors, -200 down to (not including) ERR_CERT_END.
bool IsCertificateError(int code);

// The certificate status bit (cef_cert_status_t) that a certificate error
// stands for, 0 when |code| is no certificate error or has no bit of its
// own (ERR_CERT_CONTAINS_ERRORS).
uint32_t CertStatusFromNetError(int code);

// The Fetch domain's error reason (Fetch.failRequest's errorReason) that
// comes closest to |code|: the exact reason where Fetch has one, a kindred
// one where it has not (a connection time-out is "TimedOut"), "Failed"
// otherwise. The page then sees NetErrorFromFetchReason() of the result.
std::string_view FetchReasonFromNetError(int code);

// The code of a Fetch error reason ("ConnectionRefused" gives -102);
// ERR_FAILED (-2) for anything unknown.
int NetErrorFromFetchReason(std::string_view reason);

}  // namespace cef_internal

#endif  // QUILLON_CEF_BACKEND_CHROMIUM_NET_ERRORS_H_
