// What the engine knows of a failed TLS connection (OnCertificateError).

#ifndef QUILLON_CEF_INCLUDE_CEF_SSL_INFO_H_
#define QUILLON_CEF_INCLUDE_CEF_SSL_INFO_H_

#include "cef_base.h"
#include "cef_x509_certificate.h"
#include "internal/cef_types_net.h"

class CefSSLInfo : public virtual CefBaseRefCounted {
 public:
  // cef_cert_status_t bits.
  virtual cef_cert_status_t GetCertStatus() = 0;
  virtual CefRefPtr<CefX509Certificate> GetX509Certificate() = 0;
};

// True when |status| holds a certificate error bit.
bool CefIsCertStatusError(cef_cert_status_t status);

#endif  // QUILLON_CEF_INCLUDE_CEF_SSL_INFO_H_
