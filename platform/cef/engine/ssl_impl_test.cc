// Certificates and TLS state as the engine hands them to the program.

#include "ssl_impl.h"

#include <gtest/gtest.h>

#include <string>

namespace cef_internal {
namespace {

// Checks three things: the display-name fallback on both principals, that list getters copy every
// entry, and that fields left unset surface as null binaries and an empty chain.
TEST(SslTest, PrincipalDisplayNameFallsBack) {
  CertificateData data;
  data.subject.organization_unit_names = {"Unit"};
  data.issuer.organization_names = {"Org", "Other"};
  // An empty common name counts as absent, so the issuer falls back to its first organization
  // name.
  data.issuer.common_name = "";
  CefRefPtr<CefX509Certificate> cert = CreateX509Certificate(data);
  EXPECT_EQ("Unit", cert->GetSubject()->GetDisplayName().ToString());
  EXPECT_EQ("Org", cert->GetIssuer()->GetDisplayName().ToString());
  std::vector<CefString> names;
  cert->GetIssuer()->GetOrganizationNames(names);
  EXPECT_EQ(2u, names.size());

  // CertificateData is copied at construction, so this change needs a new certificate; cert itself
  // still reports "Unit".
  data.subject.common_name = "client.example";
  EXPECT_EQ("client.example", CreateX509Certificate(data)
                                  ->GetSubject()
                                  ->GetDisplayName()
                                  .ToString());
  // Unknown encodings are null, not empty values.
  EXPECT_FALSE(cert->GetDEREncoded());
  EXPECT_FALSE(cert->GetPEMEncoded());
  EXPECT_FALSE(cert->GetSerialNumber());
  EXPECT_EQ(0u, cert->GetIssuerChainSize());
}

// 100 bytes give 136 base64 characters, so the first body line is a full 64 characters and the
// check below can measure it.
TEST(SslTest, PemWrapsBase64At64Columns) {
  std::vector<unsigned char> der(100, 0xAB);
  std::string pem = DerToPem(der);
  EXPECT_EQ(0u, pem.find("-----BEGIN CERTIFICATE-----\n"));
  EXPECT_NE(std::string::npos, pem.find("\n-----END CERTIFICATE-----\n"));
  size_t first_line = pem.find('\n') + 1;
  EXPECT_EQ(64u, pem.find('\n', first_line) - first_line);
  EXPECT_EQ("", DerToPem({}));

  CertificateData data;
  data.der = der;
  data.issuer_chain_der = {{1, 2, 3}, {4}};
  CefRefPtr<CefX509Certificate> cert = CreateX509Certificate(data);
  EXPECT_EQ(100u, cert->GetDEREncoded()->GetSize());
  // The PEM binary holds only the text bytes, with no terminating null, so its size equals the
  // string's.
  EXPECT_EQ(pem.size(), cert->GetPEMEncoded()->GetSize());
  CefX509Certificate::IssuerChainBinaryList chain;
  cert->GetPEMEncodedIssuerChain(chain);
  ASSERT_EQ(2u, chain.size());
  // Reusing chain works because each getter clears it first. Afterwards chain[0] is the three-byte
  // DER entry {1, 2, 3}.
  cert->GetDEREncodedIssuerChain(chain);
  EXPECT_EQ(3u, chain[0]->GetSize());
}

TEST(SslTest, StatusBitsAndErrors) {
  // The cases cover ERR_NONE for no bits and for a non-error flag alone. They also cover the first
  // table match when two errors are set, and the ERR_CERT_INVALID fallback for an error bit with
  // no table entry.
  struct Case {
    int status;
    cef_errorcode_t error;
  } cases[] = {
      {CERT_STATUS_NONE, ERR_NONE},
      {CERT_STATUS_IS_EV, ERR_NONE},
      {CERT_STATUS_AUTHORITY_INVALID, ERR_CERT_AUTHORITY_INVALID},
      {CERT_STATUS_DATE_INVALID | CERT_STATUS_IS_EV, ERR_CERT_DATE_INVALID},
      {CERT_STATUS_COMMON_NAME_INVALID | CERT_STATUS_REVOKED,
       ERR_CERT_COMMON_NAME_INVALID},
      {1 << 3, ERR_CERT_INVALID},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error, CertStatusToError(c.status)) << c.status;
    EXPECT_EQ(c.error != ERR_NONE,
              CefIsCertStatusError(static_cast<cef_cert_status_t>(c.status)))
        << c.status;
  }
  // A null certificate is accepted; only the stored status is checked.
  CefRefPtr<CefSSLInfo> info =
      CreateSSLInfo(CERT_STATUS_AUTHORITY_INVALID, nullptr);
  EXPECT_EQ(CERT_STATUS_AUTHORITY_INVALID, info->GetCertStatus());
  CefRefPtr<CefSSLStatus> status =
      CreateSSLStatus(true, CERT_STATUS_NONE, SSL_CONNECTION_VERSION_TLS1_2,
                      SSL_CONTENT_NORMAL_CONTENT, nullptr);
  EXPECT_TRUE(status->IsSecureConnection());
  EXPECT_EQ(SSL_CONNECTION_VERSION_TLS1_2, status->GetSSLVersion());
}

}  // namespace
}  // namespace cef_internal
