// Hashing by algorithm identifier and the OID information of the hash
// algorithms; the GOST digests are checked against the openssl command.
#include "platform/crypt/hashing.h"

#include <gtest/gtest.h>

#include "platform/base/ascii.h"
#include "platform/base/error_codes.h"
#include "platform/crypt/gost_engine.h"
#include "platform/crypt/internal/openssl_text.h"
#include "platform/crypt/oid_info.h"
#include "platform/sys/last_error.h"
#include "tests/support/command.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_pki.h"

namespace platform::crypt {
namespace {

using internal::HexUpper;
using varnock::testing::RunCommand;
using varnock::testing::TempFolder;

std::span<const std::uint8_t> Octets(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string UpperHex(const std::string& text) {
  return platform::base::AsciiUppercase(text);
}

TEST(GostEngine, LoadsWhateverTheConfigurationSays) {
  // ctest runs each case in a process of its own, so nothing has loaded the
  // engine yet: a configuration file that is not there and an engines folder
  // without the engine leave the loader its compiled-in folder.
  varnock::testing::ScopedEnvironment configuration("OPENSSL_CONF", "/nonexistent/openssl.cnf");
  varnock::testing::ScopedEnvironment engines("OPENSSL_ENGINES", "/nonexistent");
  EXPECT_TRUE(GostEngineLoaded());
  EXPECT_TRUE(GostEngineLoaded());
  EXPECT_TRUE(HashCertificate(CALG_GR3411_2012_256, Octets("abc")));
}

TEST(HashCertificate, KnownAnswersOfMd5AndSha) {
  EXPECT_EQ(HexUpper(*HashCertificate(CALG_MD5, Octets("abc"))),
            "900150983CD24FB0D6963F7D28E17F72");
  EXPECT_EQ(HexUpper(*HashCertificate(CALG_MD5, Octets(""))), "D41D8CD98F00B204E9800998ECF8427E");
  EXPECT_EQ(HexUpper(*HashCertificate(CALG_SHA1, Octets("abc"))),
            "A9993E364706816ABA3E25717850C26C9CD0D89D");
  // FIPS 180-2's examples.
  EXPECT_EQ(HexUpper(*HashCertificate(CALG_SHA_256, Octets("abc"))),
            "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
  EXPECT_EQ(HexUpper(*HashCertificate(CALG_SHA_384, Octets("abc"))),
            "CB00753F45A35E8BB5A03D699AC65007272C32AB0EDED1631A8B605A43FF5BED"
            "8086072BA1E7CC2358BAECA134C825A7");
  EXPECT_EQ(HexUpper(*HashCertificate(CALG_SHA_512, Octets("abc"))),
            "DDAF35A193617ABACC417349AE20413112E6FA4E89A97EA20A9EEEE64B55D39A"
            "2192992A274FC1A836BA3C23A3FEEBBD454D4423643CE80E2A9AC94FA54CA49F");
}

TEST(HashCertificate, GostDigestsEqualTheOpensslCommand) {
  TempFolder folder;
  const std::string data = "The quick brown fox jumps over the lazy dog";
  varnock::testing::WriteFile(folder / "data", varnock::testing::Bytes(data.begin(), data.end()));
  const struct {
    ALG_ID algorithm;
    const char* openssl_digest;
    std::size_t size;
  } cases[] = {
      {CALG_GR3411, "md_gost94", 32},
      {CALG_GR3411_2012_256, "md_gost12_256", 32},
      {CALG_GR3411_2012_512, "md_gost12_512", 64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.openssl_digest);
    const auto digest = HashCertificate(c.algorithm, Octets(data));
    ASSERT_TRUE(digest);
    EXPECT_EQ(digest->size(), c.size);
    const auto peer = RunCommand(std::string("openssl dgst -engine gost -") + c.openssl_digest +
                                 " -r " + (folder / "data") + " 2>/dev/null");
    ASSERT_EQ(peer.exit_status, 0);
    EXPECT_EQ(HexUpper(*digest), UpperHex(peer.output.substr(0, peer.output.find(' '))));
  }
}

TEST(Hash, StreamingEqualsOneShot) {
  auto hash = Hash::Create(CALG_GR3411_2012_256);
  ASSERT_TRUE(hash);
  EXPECT_TRUE(hash->Update(Octets("The quick brown fox ")));
  EXPECT_TRUE(hash->Update(Octets("jumps over the lazy dog")));
  EXPECT_EQ(*hash->Finish(),
            *HashCertificate(CALG_GR3411_2012_256,
                             Octets("The quick brown fox jumps over the lazy dog")));
}

TEST(HashCertificate, UnknownAlgorithmIsBadAlgid) {
  SetLastError(0);
  EXPECT_FALSE(HashCertificate(0x6610, Octets("abc")));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(NTE_BAD_ALGID));
  EXPECT_FALSE(Hash::Create(0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(NTE_BAD_ALGID));
}

TEST(OidInfo, HashGroupTable) {
  const struct {
    const char* oid;
    ALG_ID algorithm;
  } rows[] = {
      {"1.2.643.2.2.9", CALG_GR3411},
      {"1.2.643.7.1.1.2.2", CALG_GR3411_2012_256},
      {"1.2.643.7.1.1.2.3", CALG_GR3411_2012_512},
      {"1.2.840.113549.2.5", CALG_MD5},
      {"1.3.14.3.2.26", CALG_SHA1},
      {"2.16.840.1.101.3.4.2.1", CALG_SHA_256},
      {"2.16.840.1.101.3.4.2.2", CALG_SHA_384},
      {"2.16.840.1.101.3.4.2.3", CALG_SHA_512},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.oid);
    const OidInfo* info = FindOidInfoByOid(row.oid, CRYPT_HASH_ALG_OID_GROUP_ID);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->algorithm, row.algorithm);
    EXPECT_EQ(info->oid, row.oid);
    EXPECT_EQ(FindOidInfoByAlgorithm(row.algorithm, CRYPT_HASH_ALG_OID_GROUP_ID), info);
    EXPECT_TRUE(HashCertificate(info->algorithm, Octets("x")));
  }
}

TEST(OidInfo, Sha224IsKnownByItsOidAlone) {
  const OidInfo* info = FindOidInfoByOid("2.16.840.1.101.3.4.2.4", CRYPT_HASH_ALG_OID_GROUP_ID);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->algorithm, CALG_OID_INFO_CNG_ONLY);
  EXPECT_EQ(FindOidInfoByAlgorithm(CALG_OID_INFO_CNG_ONLY, CRYPT_HASH_ALG_OID_GROUP_ID), nullptr);
  SetLastError(0);
  EXPECT_FALSE(Hash::Create(CALG_OID_INFO_CNG_ONLY));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(NTE_BAD_ALGID));
}

TEST(OidInfo, OnlyExactOidsOfTheHashGroup) {
  for (const char* oid :
       {"1.2.643.7.1.1.2.2 ", " 1.2.643.7.1.1.2.2", "1.2.643.7.1.1.2.02", "1.2.643.7.1.1.1.1", "",
        "1.2.840.113549.1.1.11", "2.16.840.1.101.3.4.2.01"}) {
    SCOPED_TRACE(oid);
    EXPECT_EQ(FindOidInfoByOid(oid, CRYPT_HASH_ALG_OID_GROUP_ID), nullptr);
  }
  EXPECT_EQ(FindOidInfoByOid("1.2.643.7.1.1.2.2", 2), nullptr);  // the encryption group
  EXPECT_NE(FindOidInfoByOid("1.2.643.7.1.1.2.2", 0), nullptr);
}

}  // namespace
}  // namespace platform::crypt
