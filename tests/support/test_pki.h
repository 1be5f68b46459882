// A test PKI built directly on OpenSSL (with the GOST engine): keys,
// authorities, end entities, CRLs and PFX files, for tests of every area.
//
//   using namespace varnock::testing;
//   TestAuthority root = TestAuthority::CreateRoot(
//       CertificateSpec().WithSubject(Name().CommonName("Test Root")));
//   TestCertificate signer = root.Issue(
//       CertificateSpec()
//           .WithKey(KeyType::kGost2012_256)
//           .WithSubject(Name().Surname("Иванов").GivenName("Иван Иванович").CommonName("Иванов И.
//           И.")) .WithSerial({0x9F, 0x01})                       // encodes as 00 9F 01
//           .WithValidity(FromUtc(2019, 12, 31, 21, 30), FromUtc(2030, 1, 1))
//           .WithKeyUsage({"digitalSignature", "nonRepudiation"})
//           .WithExtendedKeyUsage({"1.3.6.1.5.5.7.3.2", "1.3.6.1.5.5.7.3.4"}));
//   Bytes crl = root.IssueCrl({signer}, FromUtc(2024, 1, 1), FromUtc(2034, 1, 1));
//   Bytes pfx = MakePfx(signer, {root.Certificate()}, "password");
//
// Every certificate gets a fresh key of its type (RSA keys have 1024 bits to
// keep the suites fast; P-256 keys serve TLS servers), a subject and authority key identifier, and
// a random positive serial unless one is given. Authorities are CA:TRUE with keyCertSign and
// cRLSign. A failure of OpenSSL throws std::runtime_error naming the call.
#pragma once

#include <cstdint>
#include <ctime>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/crypt/certificate.h"
#include "platform/crypt/openssl_handles.h"

namespace varnock::testing {

using platform::crypt::Bytes;

enum class KeyType { kGost2012_256, kGost2012_512, kGost2001, kRsa, kEcP256 };

// The public key algorithm OID a certificate of the key type carries.
const char* PublicKeyOid(KeyType type);

// A POSIX time from UTC calendar fields.
std::time_t FromUtc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

// A private key of one of the four types.
class TestKey {
 public:
  static std::shared_ptr<TestKey> Generate(KeyType type);

  KeyType Type() const { return m_type; }
  EVP_PKEY* Native() const { return m_key.get(); }
  // The unencrypted PKCS #8 PrivateKeyInfo, DER.
  Bytes Pkcs8Der() const;

 private:
  TestKey(KeyType type, platform::crypt::EvpPkeyPtr key) : m_type(type), m_key(std::move(key)) {}
  KeyType m_type;
  platform::crypt::EvpPkeyPtr m_key;
};

// A distinguished name as attributes in encoded order.
class Name {
 public:
  // Any attribute by dotted OID, UTF8String; `same_rdn` joins it to the
  // previous attribute's relative name (a multi-valued RDN).
  Name& Add(std::string oid, std::string value, bool same_rdn = false);
  Name& CommonName(std::string value) { return Add("2.5.4.3", std::move(value)); }
  Name& Surname(std::string value) { return Add("2.5.4.4", std::move(value)); }
  Name& GivenName(std::string value) { return Add("2.5.4.42", std::move(value)); }
  Name& Organization(std::string value) { return Add("2.5.4.10", std::move(value)); }
  Name& OrganizationalUnit(std::string value) { return Add("2.5.4.11", std::move(value)); }
  Name& Title(std::string value) { return Add("2.5.4.12", std::move(value)); }
  Name& Country(std::string value) { return Add("2.5.4.6", std::move(value)); }
  Name& Locality(std::string value) { return Add("2.5.4.7", std::move(value)); }
  Name& Inn(std::string value) { return Add("1.2.643.3.131.1.1", std::move(value)); }
  Name& Ogrn(std::string value) { return Add("1.2.643.100.1", std::move(value)); }
  Name& Snils(std::string value) { return Add("1.2.643.100.3", std::move(value)); }
  Name& Email(std::string value) { return Add("1.2.840.113549.1.9.1", std::move(value)); }

  // The X509_NAME for these attributes (lengths are not limited).
  platform::crypt::X509NamePtr Build() const;

 private:
  struct Attribute {
    std::string oid;
    std::string value;
    bool same_rdn;
  };
  std::vector<Attribute> m_attributes;
};

// The end of every default validity: a year after the process first asks,
// the same for every certificate, so that one made with the defaults never
// outlives its issuer made with them a clock tick before.
std::time_t DefaultValidityEnd();

// What to put in a certificate. Defaults: a GOST R 34.10-2012 256-bit key,
// subject CN "Test", valid from a day ago for a year, no key usage, no
// extended key usage, no distribution point, no OCSP responder, random serial.
struct CertificateSpec {
  KeyType key_type = KeyType::kGost2012_256;
  std::shared_ptr<TestKey> key;  // this key instead of a fresh one
  Name subject = Name().CommonName("Test");
  std::optional<Bytes> serial;  // magnitude, most significant first
  std::time_t not_before = std::time(nullptr) - 86400;
  std::time_t not_after = DefaultValidityEnd();
  std::vector<std::string> key_usage;                // OpenSSL names: digitalSignature, ...
  std::vector<std::string> extended_key_usage;       // dotted OIDs
  std::vector<std::string> crl_distribution_points;  // URLs
  std::vector<std::string> ocsp_responders;          // URLs, in authority information access
  std::vector<std::string> email_alternative_names;  // rfc822Name entries
  std::vector<std::string> ip_alternative_names;     // iPAddress entries, for TLS servers
  bool version1 = false;           // a version 1 certificate: no extensions at all
  std::optional<int> path_length;  // an authority's pathLenConstraint

  CertificateSpec& WithKey(KeyType type) {
    key_type = type;
    return *this;
  }
  CertificateSpec& WithKey(std::shared_ptr<TestKey> given) {
    key_type = given->Type();
    key = std::move(given);
    return *this;
  }
  CertificateSpec& WithSubject(Name name) {
    subject = std::move(name);
    return *this;
  }
  CertificateSpec& WithSerial(Bytes magnitude) {
    serial = std::move(magnitude);
    return *this;
  }
  CertificateSpec& WithValidity(std::time_t from, std::time_t to) {
    not_before = from;
    not_after = to;
    return *this;
  }
  CertificateSpec& WithKeyUsage(std::vector<std::string> usages) {
    key_usage = std::move(usages);
    return *this;
  }
  CertificateSpec& WithExtendedKeyUsage(std::vector<std::string> oids) {
    extended_key_usage = std::move(oids);
    return *this;
  }
  CertificateSpec& WithCrlDistributionPoint(std::string url) {
    crl_distribution_points.push_back(std::move(url));
    return *this;
  }
  CertificateSpec& WithOcspResponder(std::string url) {
    ocsp_responders.push_back(std::move(url));
    return *this;
  }
  CertificateSpec& WithEmailAlternativeName(std::string address) {
    email_alternative_names.push_back(std::move(address));
    return *this;
  }
  CertificateSpec& WithIpAlternativeName(std::string address) {
    ip_alternative_names.push_back(std::move(address));
    return *this;
  }
  CertificateSpec& WithPathLength(int length) {
    path_length = length;
    return *this;
  }
  CertificateSpec& AsVersion1() {
    version1 = true;
    return *this;
  }
};

// An issued certificate with its private key.
class TestCertificate {
 public:
  TestCertificate(platform::crypt::X509Ptr x509, std::shared_ptr<TestKey> key);

  X509* Native() const { return m_x509.get(); }
  const std::shared_ptr<TestKey>& Key() const { return m_key; }
  Bytes Der() const;
  std::string Pem() const;
  // A new platform context of this certificate, without properties.
  platform::crypt::Certificate Context() const;

 private:
  std::shared_ptr<X509> m_x509;  // shared: copies of a TestCertificate are cheap
  std::shared_ptr<TestKey> m_key;
};

// A certificate authority: issues certificates, authorities and CRLs.
class TestAuthority {
 public:
  // A self-signed root. Key usage, when `wanted` gives none, is
  // keyCertSign and cRLSign.
  static TestAuthority CreateRoot(const CertificateSpec& wanted);

  // An authority that signs with the certificate's key, whatever the
  // certificate says its key may do (to build chains a verifier must refuse).
  static TestAuthority ActingAs(TestCertificate certificate) {
    return TestAuthority(std::move(certificate));
  }
  const TestCertificate& Certificate() const { return m_certificate; }

  // An end-entity certificate signed by this authority.
  TestCertificate Issue(const CertificateSpec& wanted) const;
  // A subordinate authority signed by this one.
  TestAuthority IssueAuthority(const CertificateSpec& wanted) const;
  // A CRL of this authority listing the certificates as revoked.
  Bytes IssueCrl(const std::vector<TestCertificate>& revoked, std::time_t this_update,
                 std::time_t next_update) const;

 private:
  explicit TestAuthority(TestCertificate certificate) : m_certificate(std::move(certificate)) {}
  TestCertificate m_certificate;
};

// A PFX (PKCS #12, DER) of the end entity's key and certificate followed by
// the other certificates, in that order, as `openssl pkcs12 -export -in
// ee.crt -certfile chain.pem` writes it.
Bytes MakePfx(const TestCertificate& end_entity, const std::vector<TestCertificate>& others,
              const std::string& password);

// A PFX whose MAC the password verifies but whose one certificate bag holds
// an OCTET STRING where the certificate should be: a file no reader can use.
Bytes MakePfxWithoutReadableCertificate(const std::string& password);

// Writes octets to a new file at `path`, replacing one that is there;
// throws std::runtime_error on failure.
void WriteFile(const std::string& path, const Bytes& octets);

}  // namespace varnock::testing
