// The algorithm table on certificates and on key OIDs.
#include "certs/hash_algorithms.h"

#include <gtest/gtest.h>

#include "platform/crypt/hashing.h"
#include "tests/support/test_pki.h"

namespace varnock {
namespace {

using namespace varnock::testing;
namespace crypt = platform::crypt;

// The expected answers, made when a test runs.
THashAlg Gost256() {
  return {crypt::CALG_GR3411_2012_256, "1.2.643.7.1.1.2.2"};
}
THashAlg Gost512() {
  return {crypt::CALG_GR3411_2012_512, "1.2.643.7.1.1.2.3"};
}
THashAlg Gost94() {
  return {crypt::CALG_GR3411, "1.2.643.2.2.9"};
}
THashAlg NoAlgorithm() {
  return {0, ""};
}

TEST(HashAlgForKeyOid, Table) {
  const struct {
    const char* key_oid;
    THashAlg expected;
  } rows[] = {
      {"1.2.643.2.2.3", Gost94()},
      {"1.2.643.7.1.1.1.1", Gost256()},
      {"1.2.643.7.1.1.3.2", Gost256()},
      {"1.2.643.7.1.1.1.2", Gost512()},
      {"1.2.643.7.1.1.3.3", Gost512()},
      {"1.2.643.2.2.19", NoAlgorithm()},        // the 2001 public-key identifier
      {"1.2.840.113549.1.1.1", NoAlgorithm()},  // RSA
      {"1.2.643.7.1.1.1.1 ", NoAlgorithm()},    // trailing blank
      {"1.2.643.7.1.1.01.1", NoAlgorithm()},    // leading zero in an arc
      {"", NoAlgorithm()},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.key_oid);
    EXPECT_EQ(HashAlgForKeyOid(row.key_oid), row.expected);
  }
}

TEST(HashAlgForCert, ByTheCertificatesKey) {
  const struct {
    KeyType type;
    THashAlg expected;
  } rows[] = {
      {KeyType::kGost2012_256, Gost256()},
      {KeyType::kGost2012_512, Gost512()},
      {KeyType::kGost2001, NoAlgorithm()},
      {KeyType::kRsa, NoAlgorithm()},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(PublicKeyOid(row.type));
    const auto root = TestAuthority::CreateRoot(CertificateSpec().WithKey(row.type));
    EXPECT_EQ(HashAlgForCert(root.Certificate().Context()), row.expected);
  }
}

TEST(ResolveHashOid, ThroughThePlatformsOidInformation) {
  EXPECT_EQ(ResolveHashOid("1.2.643.7.1.1.2.3"), Gost512());
  EXPECT_EQ(ResolveHashOid("1.2.840.113549.2.5"),
            (THashAlg{crypt::CALG_MD5, "1.2.840.113549.2.5"}));
  EXPECT_EQ(ResolveHashOid("1.2.643.7.1.1.1.1"), NoAlgorithm());
  EXPECT_EQ(ResolveHashOid("1.2.643.7.1.1.2.2 "), NoAlgorithm());
}

}  // namespace
}  // namespace varnock
