// Engine-side construction of certificates and TLS state, for back ends that
// report certificate errors and connection security.

#ifndef QUILLON_CEF_ENGINE_SSL_IMPL_H_
#define QUILLON_CEF_ENGINE_SSL_IMPL_H_

#include <string>
#include <vector>

#include "cef_ssl_info.h"
#include "cef_ssl_status.h"
#include "cef_x509_certificate.h"

namespace cef_internal {

struct CertPrincipalData {
  std::string common_name;
  std::string locality_name;
  std::string state_or_province_name;
  std::string country_name;
  std::vector<std::string> street_addresses;
  std::vector<std::string> organization_names;
  std::vector<std::string> organization_unit_names;
  std::vector<std::string> domain_components;
};

struct CertificateData {
  CertPrincipalData subject;
  CertPrincipalData issuer;
  std::vector<unsigned char> serial_number;
  CefTime valid_start;
  CefTime valid_expiry;
  // DER bytes of the certificate and of its issuers, nearest first; may be
  // empty when the back end does not have them.
  std::vector<unsigned char> der;
  std::vector<std::vector<unsigned char>> issuer_chain_der;
};

CefRefPtr<CefX509Certificate> CreateX509Certificate(
    const CertificateData& data);
CefRefPtr<CefSSLInfo> CreateSSLInfo(cef_cert_status_t status,
                                    CefRefPtr<CefX509Certificate> cert);
CefRefPtr<CefSSLStatus> CreateSSLStatus(bool is_secure,
                                        cef_cert_status_t status,
                                        cef_ssl_version_t version,
                                        cef_ssl_content_status_t content,
                                        CefRefPtr<CefX509Certificate> cert);

// PEM text ("-----BEGIN CERTIFICATE-----" ...) of DER bytes.
std::string DerToPem(const std::vector<unsigned char>& der);

// The certificate error code that matches the first error bit of |status|
// (ERR_CERT_INVALID when none is known, ERR_NONE without error bits).
cef_errorcode_t CertStatusToError(int status);

}  // namespace cef_internal

#endif  // QUILLON_CEF_ENGINE_SSL_IMPL_H_
