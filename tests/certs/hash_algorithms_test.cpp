// The algorithm table on certificates and on key OIDs.
#include "certs/hash_algorithms.h"

#include <gtest/gtest.h>

#include "platform/crypt/hashing.h"
#include "tests/support/test_pki.h"

namespace varnock {
namespace {

using namespace varnock::testing;
namespace crypt = platform::crypt;

const THashAlg kGost256{crypt::CALG_GR3411_2012_256, "1.2.643.7.1.1.2.2"};
const THashAlg kGost512{crypt::CALG_GR3411_2012_512, "1.2.643.7.1.1.2.3"};
const THashAlg kGost94{crypt::CALG_GR3411, "1.2.643.2.2.9"};
const THashAlg kNone{0, ""};

TEST(HashAlgForKeyOid, Table) {
  const struct {
    const char* key_oid;
    THashAlg expected;
  } rows[] = {
      {"1.2.643.2.2.3", kGost94},
      {"1.2.643.7.1.1.1.1", kGost256},
      {"1.2.643.7.1.1.3.2", kGost256},
      {"1.2.643.7.1.1.1.2", kGost512},
      {"1.2.643.7.1.1.3.3", kGost512},
      {"1.2.643.2.2.19", kNone},        // the 2001 public-key identifier
      {"1.2.840.113549.1.1.1", kNone},  // RSA
      {"1.2.643.7.1.1.1.1 ", kNone},    // trailing blank
      {"1.2.643.7.1.1.01.1", kNone},    // leading zero in an arc
      {"", kNone},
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
      {KeyType::kGost2012_256, kGost256},
      {KeyType::kGost2012_512, kGost512},
      {KeyType::kGost2001, kNone},
      {KeyType::kRsa, kNone},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(PublicKeyOid(row.type));
    const auto root = TestAuthority::CreateRoot(CertificateSpec().WithKey(row.type));
    EXPECT_EQ(HashAlgForCert(root.Certificate().Context()), row.expected);
  }
}

TEST(ResolveHashOid, ThroughThePlatformsOidInformation) {
  EXPECT_EQ(ResolveHashOid("1.2.643.7.1.1.2.3"), kGost512);
  EXPECT_EQ(ResolveHashOid("1.2.840.113549.2.5"),
            (THashAlg{crypt::CALG_MD5, "1.2.840.113549.2.5"}));
  EXPECT_EQ(ResolveHashOid("1.2.643.7.1.1.1.1"), kNone);
  EXPECT_EQ(ResolveHashOid("1.2.643.7.1.1.2.2 "), kNone);
}

}  // namespace
}  // namespace varnock
