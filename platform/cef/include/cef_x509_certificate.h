// X.509 certificates as the engine reports them (certificate errors, client
// certificate selection, SSL status). Read-only objects; any thread.

#ifndef QUILLON_CEF_INCLUDE_CEF_X509_CERTIFICATE_H_
#define QUILLON_CEF_INCLUDE_CEF_X509_CERTIFICATE_H_

#include <vector>

#include "cef_base.h"
#include "cef_time.h"
#include "cef_values.h"

// The subject or issuer of a certificate.
class CefX509CertPrincipal : public virtual CefBaseRefCounted {
 public:
  // A name fit for display: the common name, else the first organization,
  // else the first organizational unit.
  virtual CefString GetDisplayName() = 0;
  virtual CefString GetCommonName() = 0;
  virtual CefString GetLocalityName() = 0;
  virtual CefString GetStateOrProvinceName() = 0;
  virtual CefString GetCountryName() = 0;
  virtual void GetStreetAddresses(std::vector<CefString>& addresses) = 0;
  virtual void GetOrganizationNames(std::vector<CefString>& names) = 0;
  virtual void GetOrganizationUnitNames(std::vector<CefString>& names) = 0;
  virtual void GetDomainComponents(std::vector<CefString>& components) = 0;
};

class CefX509Certificate : public virtual CefBaseRefCounted {
 public:
  typedef std::vector<CefRefPtr<CefBinaryValue>> IssuerChainBinaryList;

  virtual CefRefPtr<CefX509CertPrincipal> GetSubject() = 0;
  virtual CefRefPtr<CefX509CertPrincipal> GetIssuer() = 0;
  virtual CefRefPtr<CefBinaryValue> GetSerialNumber() = 0;
  // Validity period; zero times when unknown.
  virtual CefTime GetValidStart() = 0;
  virtual CefTime GetValidExpiry() = 0;
  // The certificate itself, DER (binary) or PEM (text) encoded; null when
  // unknown.
  virtual CefRefPtr<CefBinaryValue> GetDEREncoded() = 0;
  virtual CefRefPtr<CefBinaryValue> GetPEMEncoded() = 0;
  // The certificates that issued this one, nearest first.
  virtual size_t GetIssuerChainSize() = 0;
  virtual void GetDEREncodedIssuerChain(IssuerChainBinaryList& chain) = 0;
  virtual void GetPEMEncodedIssuerChain(IssuerChainBinaryList& chain) = 0;
};

typedef std::vector<CefRefPtr<CefX509Certificate>> X509CertificateList;

#endif  // QUILLON_CEF_INCLUDE_CEF_X509_CERTIFICATE_H_
