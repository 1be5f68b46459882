// Certificate contexts: decoding, fields, properties and the
// issuer-and-serial identity that hosts store.
#include "platform/crypt/certificate.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/base/error_codes.h"
#include "platform/crypt/internal/openssl_text.h"
#include "platform/sys/last_error.h"
#include "tests/support/command.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_pki.h"

namespace platform::crypt {
namespace {

using internal::HexUpper;
using namespace varnock::testing;

// Checks what a certificate context reads out of its DER, which properties it stores or computes,
// and how it judges a time against its validity. The issuer-and-serial identity is compared with a
// Python script run as a separate process, so two unrelated implementations have to agree. Apart
// from one fixture file, the certificates are built by the test authority with just the fields a
// test needs. Serial numbers come back lowest octet first, the reverse of their order in the DER.
Bytes ReadFixture(const std::string& name) {
  const std::string path = std::string(VARNOCK_TEST_DATA_DIR) + "/" + name;
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An independent computation of the identity: Python reads the issuer's
// encoding and the serial's content octets out of the DER itself.
constexpr const char* kPythonUid = R"(import hashlib, sys
der = open(sys.argv[1], 'rb').read()
def element(data, at):
    tag, length, at = data[at], data[at + 1], at + 2
    if length & 0x80:
        count = length & 0x7F
        length, at = int.from_bytes(data[at:at + count], 'big'), at + count
    return tag, at, at + length
_, body, _ = element(der, 0)
_, tbs, _ = element(der, body)
tag, start, end = element(der, tbs)
if tag == 0xA0:
    tag, start, end = element(der, end)
serial = der[start:end]
_, start, end = element(der, end)             # signature algorithm
issuer_start = end
_, start, end = element(der, issuer_start)    # issuer
print(hashlib.md5(der[issuer_start:end] + serial[::-1]).hexdigest().upper())
)";

TEST(CertificateIdentity, UidEqualsAnIndependentMd5OverIssuerAndReversedSerial) {
  TempFolder folder;
  // The length comes from strlen, so the terminating zero does not end up in the script.
  WriteFile(folder / "uid.py", Bytes(kPythonUid, kPythonUid + std::strlen(kPythonUid)));
  const std::string fixture = std::string(VARNOCK_TEST_DATA_DIR) + "/uid_fixture.der";
  const auto peer = RunCommand("python3 " + (folder / "uid.py") + " " + fixture);
  ASSERT_EQ(peer.exit_status, 0);

  const auto certificate = Certificate::FromDer(ReadFixture("uid_fixture.der"));
  ASSERT_TRUE(certificate);
  // The fixture's serial 9F 01 A2 B3 C4 has its top bit set: its encoding
  // holds a leading zero octet, which the identity includes.
  EXPECT_EQ(HexUpper(certificate->SerialNumber()), "C4B3A2019F00");
  const auto uid = certificate->Property(CERT_ISSUER_SERIAL_NUMBER_MD5_HASH_PROP_ID);
  ASSERT_TRUE(uid);
  // An MD5 value is 32 hex digits. The cut drops the line end that Python prints after them.
  EXPECT_EQ(HexUpper(*uid), peer.output.substr(0, 32));
}

TEST(CertificateIdentity, UidOfBuiltCertificatesMatchesPython) {
  TempFolder folder;
  WriteFile(folder / "uid.py", Bytes(kPythonUid, kPythonUid + std::strlen(kPythonUid)));
  // The serials sit around the sign bit: 80 needs a leading zero octet in DER while 01 and 7F FF
  // do not. FF 00 01 needs one too and has a zero inside that must survive.
  for (const Bytes& serial :
       {Bytes{0x01}, Bytes{0x80}, Bytes{0x7F, 0xFF}, Bytes{0xFF, 0x00, 0x01}}) {
    const auto root = TestAuthority::CreateRoot(CertificateSpec().WithSerial(serial));
    // The same file is rewritten in each round, so the script has to run before the next
    // certificate is built.
    WriteFile(folder / "cert.der", root.Certificate().Der());
    const auto peer = RunCommand("python3 " + (folder / "uid.py") + " " + (folder / "cert.der"));
    ASSERT_EQ(peer.exit_status, 0);
    EXPECT_EQ(HexUpper(*root.Certificate().Context().Property(
                  CERT_ISSUER_SERIAL_NUMBER_MD5_HASH_PROP_ID)),
              peer.output.substr(0, 32));
  }
}

TEST(Certificate, DecodedFields) {
  // The root gets a different key type from the leaf's default, so a field read from the issuer by
  // mistake would show.
  const auto root = TestAuthority::CreateRoot(
      CertificateSpec().WithSubject(Name().CommonName("Root")).WithKey(KeyType::kGost2012_512));
  const auto issued =
      root.Issue(CertificateSpec()
                     .WithSubject(Name().CommonName("Leaf"))
                     .WithSerial({0x00, 0x9F, 0x01})
                     .WithValidity(FromUtc(2019, 12, 31, 21, 30), FromUtc(2030, 1, 1)));
  const Certificate leaf = issued.Context();
  // The octets 00 9F 01 appear reversed, with the leading zero kept at the end.
  EXPECT_EQ(HexUpper(leaf.SerialNumber()), "019F00");
  EXPECT_EQ(leaf.NotBefore(), FileTimeFromUnix(FromUtc(2019, 12, 31, 21, 30)));
  EXPECT_EQ(leaf.NotAfter(), FileTimeFromUnix(FromUtc(2030, 1, 1)));
  EXPECT_TRUE(std::ranges::equal(leaf.IssuerName(), root.Certificate().Context().SubjectName()));
  // This is the identifier of the 256-bit GOST R 34.10-2012 key, the leaf's own. The root's
  // 512-bit key has another one.
  EXPECT_EQ(leaf.PublicKeyAlgorithm(), "1.2.643.7.1.1.1.1");
  EXPECT_FALSE(leaf.PublicKeyParameters().empty());
  EXPECT_TRUE(std::ranges::equal(leaf.Der(), issued.Der()));
}

TEST(Certificate, PublicKeyAlgorithmOfEveryKeyType) {
  for (const KeyType type :
       {KeyType::kGost2012_256, KeyType::kGost2012_512, KeyType::kGost2001, KeyType::kRsa}) {
    SCOPED_TRACE(PublicKeyOid(type));
    const auto root = TestAuthority::CreateRoot(CertificateSpec().WithKey(type));
    EXPECT_EQ(root.Certificate().Context().PublicKeyAlgorithm(), PublicKeyOid(type));
  }
}

TEST(Certificate, NotACertificateIsBadTag) {
  const auto root = TestAuthority::CreateRoot(CertificateSpec());
  Bytes der = root.Certificate().Der();
  // It works on a copy, because the truncated case below still needs the unchanged encoding.
  const Bytes with_trailer = [&] {
    Bytes longer = der;
    longer.push_back(0);
    return longer;
  }();
  // In turn: nothing, an empty SEQUENCE, one octet too few, one too many, and an OCTET STRING in
  // place of the SEQUENCE. The fourth shows that the certificate must fill the input exactly.
  for (const Bytes& bad : {Bytes{}, Bytes{0x30, 0x00}, Bytes(der.begin(), der.end() - 1),
                           with_trailer, Bytes{0x04, 0x02, 0x30, 0x00}}) {
    SetLastError(0);
    EXPECT_FALSE(Certificate::FromDer(bad));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(CRYPT_E_ASN1_BADTAG));
  }
}

TEST(Certificate, PropertiesAreSharedByReferencesAndCopiedByCopy) {
  Certificate first = TestAuthority::CreateRoot(CertificateSpec()).Certificate().Context();
  Certificate second = first;  // another reference to the same context
  // The copy is made before the property is set, so it can only have the name if the two wrongly
  // share their properties.
  const Certificate copy = first.Copy();
  const Bytes name{'n', 0};
  second.SetProperty(CERT_FRIENDLY_NAME_PROP_ID, name);
  EXPECT_EQ(first.Property(CERT_FRIENDLY_NAME_PROP_ID), name);
  // Same context means shared state, while same encoding compares only the certificate itself. A
  // copy passes the second test and not the first.
  EXPECT_TRUE(first.IsSameContext(second));
  EXPECT_FALSE(first.IsSameContext(copy));
  EXPECT_TRUE(first.HasSameEncoding(copy));
  SetLastError(0);
  EXPECT_FALSE(copy.Property(CERT_FRIENDLY_NAME_PROP_ID));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(CRYPT_E_NOT_FOUND));
  ASSERT_EQ(first.StoredProperties().size(), 1u);
  // Deleting through one reference takes the property away from the other as well.
  first.DeleteProperty(CERT_FRIENDLY_NAME_PROP_ID);
  EXPECT_TRUE(second.StoredProperties().empty());
}

TEST(Certificate, ComputedProperties) {
  const auto root = TestAuthority::CreateRoot(CertificateSpec());
  const Certificate context = root.Certificate().Context();
  const Bytes der = root.Certificate().Der();
  unsigned char sha1[20];
  // OpenSSL hashes the whole encoding here, as a value to compare with that does not come from the
  // context.
  SHA1(der.data(), der.size(), sha1);
  EXPECT_EQ(*context.Property(CERT_SHA1_HASH_PROP_ID), Bytes(sha1, sha1 + 20));
  const ASN1_OCTET_STRING* key_id = X509_get0_subject_key_id(root.Certificate().Native());
  ASSERT_NE(key_id, nullptr);
  // For a certificate with a subject key identifier extension, the property is the content of that
  // extension.
  EXPECT_EQ(*context.Property(CERT_KEY_IDENTIFIER_PROP_ID),
            Bytes(ASN1_STRING_get0_data(key_id),
                  ASN1_STRING_get0_data(key_id) + ASN1_STRING_length(key_id)));
  EXPECT_EQ(context.Property(CERT_MD5_HASH_PROP_ID)->size(), 16u);
  // Reading computed properties does not store them, so they do not turn up among the stored ones.
  EXPECT_TRUE(context.StoredProperties().empty());
}

TEST(Certificate, TimeValidity) {
  const Certificate context =
      TestAuthority::CreateRoot(
          CertificateSpec().WithValidity(FromUtc(2020, 1, 1), FromUtc(2021, 1, 1)))
          .Certificate()
          .Context();
  // The result is -1 before the period, 0 within it and 1 after it. Both ends belong to the
  // period: one second before the start gives -1, the start and the end give 0, and one second
  // past the end gives 1.
  EXPECT_EQ(VerifyTimeValidity(context, FileTimeFromUnix(FromUtc(2019, 12, 31, 23, 59, 59))), -1);
  EXPECT_EQ(VerifyTimeValidity(context, FileTimeFromUnix(FromUtc(2020, 1, 1))), 0);
  EXPECT_EQ(VerifyTimeValidity(context, FileTimeFromUnix(FromUtc(2021, 1, 1))), 0);
  EXPECT_EQ(VerifyTimeValidity(context, FileTimeFromUnix(FromUtc(2021, 1, 1, 0, 0, 1))), 1);
  // Without a time the current one is used, and the period ended with the start of 2021.
  EXPECT_EQ(VerifyTimeValidity(context), 1);
}

}  // namespace
}  // namespace platform::crypt
