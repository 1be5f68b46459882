// NIST's Public Key Interoperability Test Suite (PKITS) through the chain
// engine: every path of the suite's sections on signatures, validity,
// names, revocation, self-issued certificates, basic constraints, key
// usage, name constraints, distribution points, delta CRLs and private
// extensions, each judged at one fixed time with the suite's trust anchor
// as the only root, every other authority and every CRL in the authority
// store. A case named "Valid..." must give a chain without errors (time
// nesting apart, a status of its own), an "Invalid..." one a chain with one;
// the few cases the engine cannot agree with are listed with the reason
// and held to the verdict it gives.
// The suite's files come from Debian's python3-cryptography-vectors.
#include <gtest/gtest.h>

#include "platform/crypt/chain_engine.h"
#include "tests/crypt/pkits_suite.h"
#include "tests/support/test_pki.h"

namespace platform::crypt {
namespace {

using testing::PkitsCase;

class Pkits : public ::testing::TestWithParam<PkitsCase> {};

TEST_P(Pkits, VerdictIsTheOneItsNameStates) {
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
  const DWORD errors = chain->trust_status.error_status & ~CERT_TRUST_IS_NOT_TIME_NESTED;
  if (row.disagrees != nullptr) RecordProperty("disagrees", row.disagrees);
  if (testing::EngineFindsValid(row)) {
    EXPECT_EQ(errors, CERT_TRUST_NO_ERROR) << std::hex << errors;
  } else {
    EXPECT_NE(errors, CERT_TRUST_NO_ERROR);
  }
}

INSTANTIATE_TEST_SUITE_P(Suite, Pkits, ::testing::ValuesIn(testing::kPkitsCases),
                         testing::PkitsTestName);

}  // namespace
}  // namespace platform::crypt
