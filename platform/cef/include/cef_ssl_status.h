// The TLS state of a navigation entry.

#ifndef QUILLON_CEF_INCLUDE_CEF_SSL_STATUS_H_
#define QUILLON_CEF_INCLUDE_CEF_SSL_STATUS_H_

#include "cef_base.h"
#include "cef_x509_certificate.h"
#include "internal/cef_types_net.h"

// Every member is a pure virtual getter, so callers only read this state.
class CefSSLStatus : public virtual CefBaseRefCounted {
 public:
  virtual bool IsSecureConnection() = 0;
  // These are cef_cert_status_t bits; CefIsCertStatusError tells whether they hold a certificate
  // error bit.
  virtual cef_cert_status_t GetCertStatus() = 0;
  virtual cef_ssl_version_t GetSSLVersion() = 0;
  virtual cef_ssl_content_status_t GetContentStatus() = 0;
  virtual CefRefPtr<CefX509Certificate> GetX509Certificate() = 0;
};

#endif  // QUILLON_CEF_INCLUDE_CEF_SSL_STATUS_H_
