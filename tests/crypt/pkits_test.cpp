// NIST's Public Key Interoperability Test Suite (PKITS) through the chain
// engine: every path of the suite's sections on signatures, validity,
// names, revocation, self-issued certificates, basic constraints, key
// usage, name constraints, distribution points, delta CRLs and private
// extensions, each judged at one fixed time with the suite's trust anchor
// as the only root, every other authority and every CRL in the authority
// store. Each case must give exactly the status the table names: none for
// a valid path, the bits of its reason for an invalid one; the few cases
// whose status is not the verdict their name states say why.
// The suite's files come from Debian's python3-cryptography-vectors.
#include <gtest/gtest.h>

#include <algorithm>
#include <span>

#include "platform/base/error_codes.h"
#include "platform/crypt/chain_engine.h"
#include "platform/crypt/issuers.h"
#include "platform/crypt/revocation.h"
#include "platform/sys/last_error.h"
#include "tests/crypt/pkits_suite.h"
#include "tests/support/test_pki.h"

namespace platform::crypt {
namespace {

using testing::PkitsCase;

class Pkits : public ::testing::TestWithParam<PkitsCase> {};

TEST_P(Pkits, StatusIsTheOneOfItsReason) {
  const PkitsCase& row = GetParam();
  if (row.not_supported != nullptr) GTEST_SKIP() << row.not_supported;
  const auto end_entity = testing::PkitsEndEntity(row);
  ASSERT_TRUE(end_entity);
  const auto engine = ChainEngine::Create({testing::PkitsSources(), 0, 1000});
  ASSERT_TRUE(engine);
  ChainRequest request;
  request.time = FileTimeFromUnix(varnock::testing::FromUtc(2015, 1, 1));
  request.flags = CERT_CHAIN_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT;
  const auto chain = engine->GetChain(*end_entity, request);
  ASSERT_TRUE(chain);
  if (row.disagrees != nullptr) RecordProperty("disagrees", row.disagrees);
  EXPECT_EQ(chain->trust_status.error_status, row.status)
      << std::hex << chain->trust_status.error_status;
}

// Every case whose status or testSign answer is not the verdict its name
// states says why.
TEST(PkitsTable, EachDisagreementHasItsReason) {
  for (const PkitsCase& row : testing::kPkitsCases) {
    if (row.not_supported != nullptr) continue;
    const bool valid = testing::NameStatesValid(row);
    const bool test_sign_disagrees = row.test_sign != testing::TestSignAnswer::kNotSigned &&
                                     (row.test_sign == testing::TestSignAnswer::kAccepted) != valid;
    const bool disagrees = (row.status == 0) != valid || test_sign_disagrees;
    EXPECT_EQ(disagrees, row.disagrees != nullptr) << row.number;
  }
}

// An issuer's CRLs of other scopes stay side by side in a store (the suite's
// reason-partitioned CRLs, a base and its delta); one of the same scope
// replaces the one there.
TEST(PkitsStore, AddingReplacesOnlyACrlOfTheSameScope) {
  const auto crl_of = [](const char* name) {
    return Crl::FromDer(testing::PkitsFile(std::filesystem::path("crls") / name));
  };
  CertStore store = CertStore::OpenMemory();
  for (const char* name :
       {"onlySomeReasonsCA1compromiseCRL.crl", "onlySomeReasonsCA1otherreasonsCRL.crl",
        "deltaCRLCA1CRL.crl", "deltaCRLCA1deltaCRL.crl"}) {
    const auto crl = crl_of(name);
    ASSERT_TRUE(crl) << name;
    ASSERT_TRUE(store.AddCrl(*crl, CERT_STORE_ADD_NEW)) << name << std::hex << GetLastError();
  }
  EXPECT_EQ(store.Crls().size(), 4u);
  EXPECT_FALSE(store.AddCrl(*crl_of("deltaCRLCA1deltaCRL.crl"), CERT_STORE_ADD_NEW));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(CRYPT_E_EXISTS));
  ASSERT_TRUE(store.AddCrl(*crl_of("deltaCRLCA1CRL.crl"), CERT_STORE_ADD_REPLACE_EXISTING));
  EXPECT_EQ(store.Crls().size(), 4u);
  EXPECT_TRUE(store.Crls()[2].HasSameEncoding(*crl_of("deltaCRLCA1CRL.crl")))
      << "a replacement keeps the old one's place";
}

// A CRL counts only when its issuer's own path is sound and unrevoked,
// whichever certificates the request asks about: the end entity's CRL of
// 4.4.21 is signed by a certificate that the anchor's CRL revokes.
TEST(PkitsRevocation, ACrlSignedByARevokedCertificateDoesNotCount) {
  const auto revocation_of = [](const char* name) {
    const auto end_entity = testing::PkitsEndEntity({"", name});
    EXPECT_TRUE(end_entity) << name;
    if (!end_entity) return E_FAIL;
    RevocationSources sources;
    sources.time = FileTimeFromUnix(varnock::testing::FromUtc(2015, 1, 1));
    sources.trust_sources = testing::PkitsSources();
    RevocationStatus status;
    return VerifyRevocation(std::span(&*end_entity, 1), sources, std::nullopt, status)
               ? S_OK
               : status.error;
  };
  EXPECT_EQ(revocation_of("ValidSeparateCertificateandCRLKeysTest19"), S_OK);
  EXPECT_EQ(revocation_of("InvalidSeparateCertificateandCRLKeysTest20"), CRYPT_E_REVOKED);
  EXPECT_EQ(revocation_of("InvalidSeparateCertificateandCRLKeysTest21"),
            CRYPT_E_NO_REVOCATION_CHECK);
}

// An end entity's issuer name links to its authority's subject as RFC 5280
// compares names: blanks, case and the string type do not count, the order
// of the attributes does.
TEST(PkitsNames, IssuerNamesMatchAsRfc5280ComparesThem) {
  const auto links = [](const char* test, const char* authority) {
    const auto end_entity = testing::PkitsEndEntity({"", test});
    const auto issuer = Certificate::FromDer(
        testing::PkitsFile(std::filesystem::path("certs") / (std::string(authority) + ".crt")));
    EXPECT_TRUE(end_entity && issuer) << test;
    if (!end_entity || !issuer) return false;
    EXPECT_FALSE(std::ranges::equal(end_entity->IssuerName(), issuer->SubjectName())) << test;
    return CompareCertificateName(end_entity->IssuerName(), issuer->SubjectName());
  };
  EXPECT_TRUE(links("ValidNameChainingWhitespaceTest3", "GoodCACert"));
  EXPECT_TRUE(links("ValidNameChainingWhitespaceTest4", "GoodCACert"));
  EXPECT_TRUE(links("ValidNameChainingCapitalizationTest5", "GoodCACert"));
  EXPECT_TRUE(links("ValidRolloverfromPrintableStringtoUTF8StringTest10",
                    "RolloverfromPrintableStringtoUTF8StringCACert"));
  EXPECT_TRUE(
      links("ValidUTF8StringCaseInsensitiveMatchTest11", "UTF8StringCaseInsensitiveMatchCACert"));
  EXPECT_FALSE(links("InvalidNameChainingOrderTest2", "NameOrderingCACert"));
}

INSTANTIATE_TEST_SUITE_P(Suite, Pkits, ::testing::ValuesIn(testing::kPkitsCases),
                         testing::PkitsTestName);

}  // namespace
}  // namespace platform::crypt
