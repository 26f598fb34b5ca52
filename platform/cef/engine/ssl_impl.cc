// Certificates, SSL info and SSL status as plain immutable objects.

#include "ssl_impl.h"

#include "cef_parser.h"

namespace cef_internal {
namespace {

// Clears the output before copying, so anything the caller's vector already held is dropped rather
// than appended to.
void CopyList(const std::vector<std::string>& from, std::vector<CefString>* to) {
  to->clear();
  for (const auto& s : from)
    to->push_back(s);
}

// Returns null for empty input instead of a zero-length value, so callers can tell a missing
// serial number or DER encoding from a present one. The string overload below does the same for
// PEM text.
CefRefPtr<CefBinaryValue> Binary(const std::vector<unsigned char>& bytes) {
  if (bytes.empty())
    return nullptr;
  return CefBinaryValue::Create(bytes.data(), bytes.size());
}

CefRefPtr<CefBinaryValue> Binary(const std::string& text) {
  if (text.empty())
    return nullptr;
  return CefBinaryValue::Create(text.data(), text.size());
}

class PrincipalImpl : public CefX509CertPrincipal {
 public:
  explicit PrincipalImpl(const CertPrincipalData& data) : data_(data) {}

  // Falls back in a fixed order: the common name, then the first organization name, then the first
  // organizational unit name, then an empty string. For example, an empty common name with
  // organizations {"Org", "Other"} gives "Org".
  CefString GetDisplayName() override {
    if (!data_.common_name.empty())
      return data_.common_name;
    if (!data_.organization_names.empty())
      return data_.organization_names[0];
    if (!data_.organization_unit_names.empty())
      return data_.organization_unit_names[0];
    return CefString();
  }
  CefString GetCommonName() override { return data_.common_name; }
  CefString GetLocalityName() override { return data_.locality_name; }
  CefString GetStateOrProvinceName() override {
    return data_.state_or_province_name;
  }
  CefString GetCountryName() override { return data_.country_name; }
  void GetStreetAddresses(std::vector<CefString>& addresses) override {
    CopyList(data_.street_addresses, &addresses);
  }
  void GetOrganizationNames(std::vector<CefString>& names) override {
    CopyList(data_.organization_names, &names);
  }
  void GetOrganizationUnitNames(std::vector<CefString>& names) override {
    CopyList(data_.organization_unit_names, &names);
  }
  void GetDomainComponents(std::vector<CefString>& components) override {
    CopyList(data_.domain_components, &components);
  }

 private:
  // Held by value, so later changes to the CertPrincipalData the caller passed in do not reach
  // this object.
  const CertPrincipalData data_;

  IMPLEMENT_REFCOUNTING(PrincipalImpl);
};

class CertificateImpl : public CefX509Certificate {
 public:
  // Both principals are built once here, so GetSubject and GetIssuer return the same object on
  // every call.
  explicit CertificateImpl(const CertificateData& data)
      : data_(data),
        subject_(new PrincipalImpl(data.subject)),
        issuer_(new PrincipalImpl(data.issuer)) {}

  CefRefPtr<CefX509CertPrincipal> GetSubject() override { return subject_; }
  CefRefPtr<CefX509CertPrincipal> GetIssuer() override { return issuer_; }
  CefRefPtr<CefBinaryValue> GetSerialNumber() override {
    return Binary(data_.serial_number);
  }
  CefTime GetValidStart() override { return data_.valid_start; }
  CefTime GetValidExpiry() override { return data_.valid_expiry; }
  CefRefPtr<CefBinaryValue> GetDEREncoded() override {
    return Binary(data_.der);
  }
  // The PEM text is recomputed from the DER bytes on every call. Empty DER gives empty text, and
  // so a null result.
  CefRefPtr<CefBinaryValue> GetPEMEncoded() override {
    return Binary(DerToPem(data_.der));
  }
  // Counts every stored issuer entry, including empty ones. The two chain getters below still emit
  // those as null elements, so their list sizes match this count.
  size_t GetIssuerChainSize() override { return data_.issuer_chain_der.size(); }
  // The caller's list is cleared first, so one list can be reused across calls.
  void GetDEREncodedIssuerChain(IssuerChainBinaryList& chain) override {
    chain.clear();
    for (const auto& der : data_.issuer_chain_der)
      chain.push_back(Binary(der));
  }
  void GetPEMEncodedIssuerChain(IssuerChainBinaryList& chain) override {
    chain.clear();
    for (const auto& der : data_.issuer_chain_der)
      chain.push_back(Binary(DerToPem(der)));
  }

 private:
  const CertificateData data_;
  CefRefPtr<CefX509CertPrincipal> subject_;
  CefRefPtr<CefX509CertPrincipal> issuer_;

  IMPLEMENT_REFCOUNTING(CertificateImpl);
};

class SSLInfoImpl : public CefSSLInfo {
 public:
  // The certificate may be null; it is stored and returned as given.
  SSLInfoImpl(cef_cert_status_t status, CefRefPtr<CefX509Certificate> cert)
      : status_(status), cert_(cert) {}

  cef_cert_status_t GetCertStatus() override { return status_; }
  CefRefPtr<CefX509Certificate> GetX509Certificate() override { return cert_; }

 private:
  const cef_cert_status_t status_;
  CefRefPtr<CefX509Certificate> cert_;

  IMPLEMENT_REFCOUNTING(SSLInfoImpl);
};

class SSLStatusImpl : public CefSSLStatus {
 public:
  SSLStatusImpl(bool is_secure,
                cef_cert_status_t status,
                cef_ssl_version_t version,
                cef_ssl_content_status_t content,
                CefRefPtr<CefX509Certificate> cert)
      : is_secure_(is_secure),
        status_(status),
        version_(version),
        content_(content),
        cert_(cert) {}

  bool IsSecureConnection() override { return is_secure_; }
  cef_cert_status_t GetCertStatus() override { return status_; }
  cef_ssl_version_t GetSSLVersion() override { return version_; }
  cef_ssl_content_status_t GetContentStatus() override { return content_; }
  CefRefPtr<CefX509Certificate> GetX509Certificate() override { return cert_; }

 private:
  const bool is_secure_;
  const cef_cert_status_t status_;
  const cef_ssl_version_t version_;
  const cef_ssl_content_status_t content_;
  CefRefPtr<CefX509Certificate> cert_;

  IMPLEMENT_REFCOUNTING(SSLStatusImpl);
};

// Error bits 0..15; 3, 9 and 12 are unused.
constexpr int kCertErrorMask = (CERT_STATUS_LAST_ERROR << 1) - 1;

}  // namespace

CefRefPtr<CefX509Certificate> CreateX509Certificate(
    const CertificateData& data) {
  return new CertificateImpl(data);
}

CefRefPtr<CefSSLInfo> CreateSSLInfo(cef_cert_status_t status,
                                    CefRefPtr<CefX509Certificate> cert) {
  return new SSLInfoImpl(status, cert);
}

CefRefPtr<CefSSLStatus> CreateSSLStatus(bool is_secure,
                                        cef_cert_status_t status,
                                        cef_ssl_version_t version,
                                        cef_ssl_content_status_t content,
                                        CefRefPtr<CefX509Certificate> cert) {
  return new SSLStatusImpl(is_secure, status, version, content, cert);
}

// Example: 100 DER bytes encode to 136 base64 characters. These are written as lines of 64, 64 and
// 8 characters, each ending in a newline, between the header and footer lines. Empty input returns
// an empty string with no header, which the PEM getters turn into null.
std::string DerToPem(const std::vector<unsigned char>& der) {
  if (der.empty())
    return std::string();
  std::string base64 = CefBase64Encode(der.data(), der.size()).ToString();
  std::string pem = "-----BEGIN CERTIFICATE-----\n";
  // Each step takes up to 64 characters; substr clamps the last chunk to whatever is left.
  for (size_t i = 0; i < base64.size(); i += 64) {
    pem += base64.substr(i, 64);
    pem += '\n';
  }
  pem += "-----END CERTIFICATE-----\n";
  return pem;
}

cef_errorcode_t CertStatusToError(int status) {
  static const struct {
    int bit;
    cef_errorcode_t error;
  } kMap[] = {
      {CERT_STATUS_COMMON_NAME_INVALID, ERR_CERT_COMMON_NAME_INVALID},
      {CERT_STATUS_DATE_INVALID, ERR_CERT_DATE_INVALID},
      {CERT_STATUS_AUTHORITY_INVALID, ERR_CERT_AUTHORITY_INVALID},
      {CERT_STATUS_NO_REVOCATION_MECHANISM, ERR_CERT_NO_REVOCATION_MECHANISM},
      {CERT_STATUS_UNABLE_TO_CHECK_REVOCATION,
       ERR_CERT_UNABLE_TO_CHECK_REVOCATION},
      {CERT_STATUS_REVOKED, ERR_CERT_REVOKED},
      {CERT_STATUS_INVALID, ERR_CERT_INVALID},
      {CERT_STATUS_WEAK_SIGNATURE_ALGORITHM, ERR_CERT_WEAK_SIGNATURE_ALGORITHM},
      {CERT_STATUS_NON_UNIQUE_NAME, ERR_CERT_NON_UNIQUE_NAME},
      {CERT_STATUS_WEAK_KEY, ERR_CERT_WEAK_KEY},
      {CERT_STATUS_NAME_CONSTRAINT_VIOLATION,
       ERR_CERT_NAME_CONSTRAINT_VIOLATION},
      {CERT_STATUS_VALIDITY_TOO_LONG, ERR_CERT_VALIDITY_TOO_LONG},
  };
  // Bits outside the mask do not count as errors, so CERT_STATUS_IS_EV alone gives ERR_NONE.
  if (!(status & kCertErrorMask))
    return ERR_NONE;
  // With several error bits set, the first matching entry in table order wins. For example,
  // COMMON_NAME_INVALID | REVOKED yields ERR_CERT_COMMON_NAME_INVALID.
  for (const auto& entry : kMap) {
    if (status & entry.bit)
      return entry.error;
  }
  // Reached when an error bit inside the mask has no table entry, such as 1 << 3.
  return ERR_CERT_INVALID;
}

}  // namespace cef_internal

// Uses the same mask as the first test in CertStatusToError, so it is true exactly when that
// function does not return ERR_NONE.
bool CefIsCertStatusError(cef_cert_status_t status) {
  return (status & cef_internal::kCertErrorMask) != 0;
}
