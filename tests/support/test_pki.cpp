// The test PKI over OpenSSL and the GOST engine.
#include "tests/support/test_pki.h"

#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <fstream>
#include <stdexcept>

#include "platform/crypt/gost_engine.h"

namespace varnock::testing {

using platform::crypt::Asn1IntegerPtr;
using platform::crypt::Asn1ObjectPtr;
using platform::crypt::Asn1TimePtr;
using platform::crypt::BigNumPtr;
using platform::crypt::BioPtr;
using platform::crypt::EvpPkeyCtxPtr;
using platform::crypt::EvpPkeyPtr;
using platform::crypt::OpenSslBufferPtr;
using platform::crypt::Pkcs12Ptr;
using platform::crypt::X509CrlPtr;
using platform::crypt::X509ExtensionPtr;
using platform::crypt::X509NamePtr;
using platform::crypt::X509Ptr;
using platform::crypt::X509RevokedPtr;

namespace {

[[noreturn]] void Fail(const char* call) {
  char text[256];
  ERR_error_string_n(ERR_get_error(), text, sizeof text);
  ERR_clear_error();
  throw std::runtime_error(std::string(call) + " failed: " + text);
}

template <typename T>
T* Check(T* result, const char* call) {
  if (result == nullptr) Fail(call);
  return result;
}

void Check(int result, const char* call) {
  if (result <= 0) Fail(call);
}

int KeyNid(KeyType type) {
  switch (type) {
    case KeyType::kGost2012_256:
      return NID_id_GostR3410_2012_256;
    case KeyType::kGost2012_512:
      return NID_id_GostR3410_2012_512;
    case KeyType::kGost2001:
      return NID_id_GostR3410_2001;
    case KeyType::kRsa:
      return EVP_PKEY_RSA;
    case KeyType::kEcP256:
      return EVP_PKEY_EC;
  }
  return NID_undef;
}

// The digest a key of the type signs with.
const EVP_MD* SigningDigest(KeyType type) {
  switch (type) {
    case KeyType::kGost2012_256:
      return Check(EVP_get_digestbynid(NID_id_GostR3411_2012_256), "EVP_get_digestbynid");
    case KeyType::kGost2012_512:
      return Check(EVP_get_digestbynid(NID_id_GostR3411_2012_512), "EVP_get_digestbynid");
    case KeyType::kGost2001:
      return Check(EVP_get_digestbynid(NID_id_GostR3411_94), "EVP_get_digestbynid");
    case KeyType::kRsa:
    case KeyType::kEcP256:
      return EVP_sha256();
  }
  return nullptr;
}

Bytes ToDer(const X509* x509) {
  unsigned char* der = nullptr;
  const int length = i2d_X509(x509, &der);
  if (length <= 0) Fail("i2d_X509");
  OpenSslBufferPtr owner(der);
  return Bytes(der, der + length);
}

// Adds an extension given in OpenSSL's configuration syntax.
void AddExtension(X509* certificate, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX context;
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509ExtensionPtr extension(
      Check(X509V3_EXT_nconf_nid(nullptr, &context, nid, value.c_str()), "X509V3_EXT_nconf_nid"));
  Check(X509_add_ext(certificate, extension.get(), -1), "X509_add_ext");
}

std::string Joined(const std::vector<std::string>& items, const std::string& prefix) {
  std::string text;
  for (const auto& item : items) {
    if (!text.empty()) text += ',';
    text += prefix;
    text += item;
  }
  return text;
}

void SetTime(ASN1_TIME* field, std::time_t time) {
  Check(ASN1_TIME_set(field, time) != nullptr, "ASN1_TIME_set");
}

Asn1IntegerPtr SerialFor(const CertificateSpec& wanted) {
  Bytes magnitude = wanted.serial.value_or(Bytes(16));
  if (!wanted.serial) {
    Check(RAND_bytes(magnitude.data(), static_cast<int>(magnitude.size())), "RAND_bytes");
    magnitude[0] &= 0x7F;
    magnitude[0] |= 0x40;
  }
  BigNumPtr number(
      Check(BN_bin2bn(magnitude.data(), static_cast<int>(magnitude.size()), nullptr), "BN_bin2bn"));
  return Asn1IntegerPtr(Check(BN_to_ASN1_INTEGER(number.get(), nullptr), "BN_to_ASN1_INTEGER"));
}

// The extensions of a version 3 certificate.
void AddExtensions(X509* certificate, X509* issuer, const CertificateSpec& wanted, bool authority) {
  if (authority) {
    AddExtension(
        certificate, issuer, NID_basic_constraints,
        "critical,CA:TRUE" + (wanted.path_length ? ",pathlen:" + std::to_string(*wanted.path_length)
                                                 : std::string()));
  }
  AddExtension(certificate, issuer, NID_subject_key_identifier, "hash");
  // A version 1 issuer has no key identifier to name.
  if (X509_get_version(issuer) != 0) {
    AddExtension(certificate, issuer, NID_authority_key_identifier, "keyid:always");
  }
  std::vector<std::string> key_usage = wanted.key_usage;
  if (authority && key_usage.empty()) key_usage = {"keyCertSign", "cRLSign"};
  if (!key_usage.empty()) {
    AddExtension(certificate, issuer, NID_key_usage, Joined(key_usage, ""));
  }
  if (!wanted.extended_key_usage.empty()) {
    AddExtension(certificate, issuer, NID_ext_key_usage, Joined(wanted.extended_key_usage, ""));
  }
  if (!wanted.crl_distribution_points.empty()) {
    AddExtension(certificate, issuer, NID_crl_distribution_points,
                 Joined(wanted.crl_distribution_points, "URI:"));
  }
  if (!wanted.ocsp_responders.empty()) {
    AddExtension(certificate, issuer, NID_info_access, Joined(wanted.ocsp_responders, "OCSP;URI:"));
  }
  if (!wanted.email_alternative_names.empty() || !wanted.ip_alternative_names.empty()) {
    std::string names = Joined(wanted.email_alternative_names, "email:");
    const std::string addresses = Joined(wanted.ip_alternative_names, "IP:");
    if (!names.empty() && !addresses.empty()) names += ',';
    AddExtension(certificate, issuer, NID_subject_alt_name, names + addresses);
  }
}

// Builds and signs a certificate; `issuer` null makes it self-signed.
TestCertificate BuildCertificate(const CertificateSpec& wanted, const TestCertificate* issuer,
                                 bool authority) {
  std::shared_ptr<TestKey> key = wanted.key ? wanted.key : TestKey::Generate(wanted.key_type);
  X509Ptr x509(Check(X509_new(), "X509_new"));
  Check(X509_set_version(x509.get(), wanted.version1 ? 0 : 2), "X509_set_version");
  Check(X509_set_serialNumber(x509.get(), SerialFor(wanted).get()), "X509_set_serialNumber");
  X509NamePtr subject = wanted.subject.Build();
  Check(X509_set_subject_name(x509.get(), subject.get()), "X509_set_subject_name");
  Check(X509_set_issuer_name(x509.get(),
                             issuer ? X509_get_subject_name(issuer->Native()) : subject.get()),
        "X509_set_issuer_name");
  SetTime(X509_getm_notBefore(x509.get()), wanted.not_before);
  SetTime(X509_getm_notAfter(x509.get()), wanted.not_after);
  Check(X509_set_pubkey(x509.get(), key->Native()), "X509_set_pubkey");

  if (!wanted.version1) {
    AddExtensions(x509.get(), issuer ? issuer->Native() : x509.get(), wanted, authority);
  }
  const TestKey& signing_key = issuer ? *issuer->Key() : *key;
  Check(X509_sign(x509.get(), signing_key.Native(), SigningDigest(signing_key.Type())),
        "X509_sign");
  return TestCertificate(std::move(x509), std::move(key));
}

}  // namespace

const char* PublicKeyOid(KeyType type) {
  switch (type) {
    case KeyType::kGost2012_256:
      return "1.2.643.7.1.1.1.1";
    case KeyType::kGost2012_512:
      return "1.2.643.7.1.1.1.2";
    case KeyType::kGost2001:
      return "1.2.643.2.2.19";
    case KeyType::kRsa:
      return "1.2.840.113549.1.1.1";
    case KeyType::kEcP256:
      return "1.2.840.10045.2.1";
  }
  return "";
}

std::time_t DefaultValidityEnd() {
  static const std::time_t end = std::time(nullptr) + 365L * 86400;
  return end;
}

std::time_t FromUtc(int year, int month, int day, int hour, int minute, int second) {
  std::tm fields{};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  return timegm(&fields);
}

std::shared_ptr<TestKey> TestKey::Generate(KeyType type) {
  if (!platform::crypt::GostEngineLoaded()) {
    throw std::runtime_error("the GOST engine is not loaded");
  }
  if (type == KeyType::kEcP256) {
    EvpPkeyPtr key(Check(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), "EVP_PKEY_Q_keygen"));
    return std::shared_ptr<TestKey>(new TestKey(type, std::move(key)));
  }
  EvpPkeyCtxPtr context(Check(EVP_PKEY_CTX_new_id(KeyNid(type), nullptr), "EVP_PKEY_CTX_new_id"));
  Check(EVP_PKEY_keygen_init(context.get()), "EVP_PKEY_keygen_init");
  if (type == KeyType::kRsa) {
    Check(EVP_PKEY_CTX_set_rsa_keygen_bits(context.get(), 1024),
          "EVP_PKEY_CTX_set_rsa_keygen_bits");
  } else {
    Check(EVP_PKEY_CTX_ctrl_str(context.get(), "paramset", "A"), "EVP_PKEY_CTX_ctrl_str");
  }
  EVP_PKEY* generated = nullptr;
  Check(EVP_PKEY_keygen(context.get(), &generated), "EVP_PKEY_keygen");
  // Owned before the allocation below can throw.
  EvpPkeyPtr key(generated);
  return std::shared_ptr<TestKey>(new TestKey(type, std::move(key)));
}

Bytes TestKey::Pkcs8Der() const {
  platform::crypt::Pkcs8InfoPtr info(Check(EVP_PKEY2PKCS8(m_key.get()), "EVP_PKEY2PKCS8"));
  unsigned char* der = nullptr;
  const int length = i2d_PKCS8_PRIV_KEY_INFO(info.get(), &der);
  if (length <= 0) Fail("i2d_PKCS8_PRIV_KEY_INFO");
  OpenSslBufferPtr owner(der);
  return Bytes(der, der + length);
}

Name& Name::Add(std::string oid, std::string value, bool same_rdn) {
  m_attributes.push_back({std::move(oid), std::move(value), same_rdn});
  return *this;
}

X509NamePtr Name::Build() const {
  X509NamePtr name(Check(X509_NAME_new(), "X509_NAME_new"));
  for (const auto& attribute : m_attributes) {
    Asn1ObjectPtr object(Check(OBJ_txt2obj(attribute.oid.c_str(), 1), "OBJ_txt2obj"));
    // A plain string type (not an MBSTRING_ one) skips OpenSSL's length limits.
    Check(X509_NAME_add_entry_by_OBJ(name.get(), object.get(), V_ASN1_UTF8STRING,
                                     reinterpret_cast<const unsigned char*>(attribute.value.data()),
                                     static_cast<int>(attribute.value.size()), -1,
                                     attribute.same_rdn ? -1 : 0),
          "X509_NAME_add_entry_by_OBJ");
  }
  return name;
}

TestCertificate::TestCertificate(X509Ptr x509, std::shared_ptr<TestKey> key)
    : m_x509(x509.release(), X509_free), m_key(std::move(key)) {}

Bytes TestCertificate::Der() const {
  return ToDer(m_x509.get());
}

std::string TestCertificate::Pem() const {
  BioPtr bio(Check(BIO_new(BIO_s_mem()), "BIO_new"));
  Check(PEM_write_bio_X509(bio.get(), m_x509.get()), "PEM_write_bio_X509");
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(length));
}

platform::crypt::Certificate TestCertificate::Context() const {
  auto context = platform::crypt::Certificate::FromDer(Der());
  if (!context) throw std::runtime_error("the platform did not decode a test certificate");
  return *context;
}

TestAuthority TestAuthority::CreateRoot(const CertificateSpec& wanted) {
  return TestAuthority(BuildCertificate(wanted, nullptr, true));
}

TestCertificate TestAuthority::Issue(const CertificateSpec& wanted) const {
  return BuildCertificate(wanted, &m_certificate, false);
}

TestAuthority TestAuthority::IssueAuthority(const CertificateSpec& wanted) const {
  return TestAuthority(BuildCertificate(wanted, &m_certificate, true));
}

Bytes TestAuthority::IssueCrl(const std::vector<TestCertificate>& revoked, std::time_t this_update,
                              std::time_t next_update) const {
  X509CrlPtr crl(Check(X509_CRL_new(), "X509_CRL_new"));
  Check(X509_CRL_set_version(crl.get(), 1), "X509_CRL_set_version");
  Check(X509_CRL_set_issuer_name(crl.get(), X509_get_subject_name(m_certificate.Native())),
        "X509_CRL_set_issuer_name");
  Asn1TimePtr last(Check(ASN1_TIME_set(nullptr, this_update), "ASN1_TIME_set"));
  Asn1TimePtr next(Check(ASN1_TIME_set(nullptr, next_update), "ASN1_TIME_set"));
  Check(X509_CRL_set1_lastUpdate(crl.get(), last.get()), "X509_CRL_set1_lastUpdate");
  Check(X509_CRL_set1_nextUpdate(crl.get(), next.get()), "X509_CRL_set1_nextUpdate");
  for (const auto& certificate : revoked) {
    X509RevokedPtr entry(Check(X509_REVOKED_new(), "X509_REVOKED_new"));
    Check(X509_REVOKED_set_serialNumber(entry.get(), X509_get_serialNumber(certificate.Native())),
          "X509_REVOKED_set_serialNumber");
    Check(X509_REVOKED_set_revocationDate(entry.get(), last.get()),
          "X509_REVOKED_set_revocationDate");
    Check(X509_CRL_add0_revoked(crl.get(), entry.get()), "X509_CRL_add0_revoked");
    static_cast<void>(entry.release());  // the CRL owns it now
  }
  Check(X509_CRL_sort(crl.get()), "X509_CRL_sort");
  const TestKey& key = *m_certificate.Key();
  Check(X509_CRL_sign(crl.get(), key.Native(), SigningDigest(key.Type())), "X509_CRL_sign");
  unsigned char* der = nullptr;
  const int length = i2d_X509_CRL(crl.get(), &der);
  if (length <= 0) Fail("i2d_X509_CRL");
  OpenSslBufferPtr owner(der);
  return Bytes(der, der + length);
}

Bytes MakePfx(const TestCertificate& end_entity, const std::vector<TestCertificate>& others,
              const std::string& password) {
  platform::crypt::X509StackPtr chain(Check(sk_X509_new_null(), "sk_X509_new_null"));
  for (const auto& other : others) {
    X509Ptr reference(other.Native());
    X509_up_ref(reference.get());
    Check(sk_X509_push(chain.get(), reference.get()), "sk_X509_push");
    static_cast<void>(reference.release());  // the stack holds the reference now
  }
  Pkcs12Ptr pfx(Check(PKCS12_create(password.c_str(), nullptr, end_entity.Key()->Native(),
                                    end_entity.Native(), chain.get(), 0, 0, 0, 0, 0),
                      "PKCS12_create"));
  unsigned char* der = nullptr;
  const int length = i2d_PKCS12(pfx.get(), &der);
  if (length <= 0) Fail("i2d_PKCS12");
  OpenSslBufferPtr owner(der);
  return Bytes(der, der + length);
}

Bytes MakePfxWithoutReadableCertificate(const std::string& password) {
  const platform::crypt::Asn1OctetStringPtr junk(
      Check(ASN1_OCTET_STRING_new(), "ASN1_OCTET_STRING_new"));
  Check(ASN1_OCTET_STRING_set(junk.get(), reinterpret_cast<const unsigned char*>("junk"), 4),
        "ASN1_OCTET_STRING_set");
  platform::crypt::SafeBagStackPtr bags(
      Check(sk_PKCS12_SAFEBAG_new_null(), "sk_PKCS12_SAFEBAG_new_null"));
  PKCS12_SAFEBAG* bag =
      Check(PKCS12_item_pack_safebag(junk.get(), ASN1_ITEM_rptr(ASN1_OCTET_STRING),
                                     NID_x509Certificate, NID_certBag),
            "PKCS12_item_pack_safebag");
  if (sk_PKCS12_SAFEBAG_push(bags.get(), bag) == 0) {
    PKCS12_SAFEBAG_free(bag);
    Fail("sk_PKCS12_SAFEBAG_push");
  }
  STACK_OF(PKCS7)* safes_out = nullptr;
  // -1: the bags go unencrypted, as data.
  const bool added = PKCS12_add_safe(&safes_out, bags.get(), -1, 0, nullptr) != 0;
  const platform::crypt::Pkcs7StackPtr safes(safes_out);
  if (!added) Fail("PKCS12_add_safe");
  Pkcs12Ptr pfx(Check(PKCS12_add_safes(safes.get(), 0), "PKCS12_add_safes"));
  Check(PKCS12_set_mac(pfx.get(), password.c_str(), -1, nullptr, 0, 0, nullptr), "PKCS12_set_mac");
  unsigned char* der = nullptr;
  const int length = i2d_PKCS12(pfx.get(), &der);
  if (length <= 0) Fail("i2d_PKCS12");
  OpenSslBufferPtr owner(der);
  return Bytes(der, der + length);
}

void WriteFile(const std::string& path, const Bytes& octets) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(octets.data()),
             static_cast<std::streamsize>(octets.size()));
  if (!file) throw std::runtime_error("cannot write " + path);
}

}  // namespace varnock::testing
