// NIST's PKITS through the signer as a host calls it: the suite's trust
// anchor in "ROOT", every other authority and every CRL in "CA", the case's
// end entity in "MY" without a key, then beforeBatchSigning with both
// switches set. A path the signer accepts ends at the key container's
// message; any other answer is a refusal. Runs at the present time, as the
// signer does, while the suite's certificates are valid.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <set>
#include <string>

#include "tests/crypt/pkits_suite.h"
#include "tests/signer/signer_test_support.h"

namespace varnock::testing {
namespace {

using platform::crypt::testing::PkitsCase;

const std::string kNoKey = "Ошибка доступа к контейнеру закрытого ключа.";

// Cases whose end entity's validity is not inside its issuer's: the signer
// refuses a chain that is not time-nested by design.
const std::set<std::string> kNotNested = {"4.2.3", "4.2.4", "4.2.8"};

class PkitsSigner : public ::testing::TestWithParam<PkitsCase> {
 protected:
  void SaveStore(const platform::crypt::CertStore& store, const std::string& name) const {
    const std::string folder = m_profile.ProfileFolder(Location::kCurrentUser) + "/stores";
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(store.SaveToFile(folder + "/" + name + ".sst")) << name;
  }

  std::string Before(const std::string& id) {
    auto signer = m_server.Create<Isigner>(CLSID_signer, IID_Isigner);
    EXPECT_TRUE(signer);
    if (!signer) return {};
    BSTR res = nullptr;
    EXPECT_EQ(signer->beforeBatchSigning(NewBstr(id).Get(), VARIANT_TRUE, VARIANT_TRUE,
                                         NewBstr("").Get(), &res),
              S_OK);
    return TakeAnsi(res);
  }

  TemporaryProfile m_profile;
  LoadedServer m_server;
};

TEST_P(PkitsSigner, BeforeBatchSigningGivesTheVerdictItsNameStates) {
  const PkitsCase& row = GetParam();
  if (row.not_supported != nullptr) GTEST_SKIP() << row.not_supported;
  if (std::time(nullptr) >= FromUtc(2030, 12, 31)) {
    GTEST_SKIP() << "the suite's certificates end on 31 December 2030";
  }
  const auto& sources = platform::crypt::testing::PkitsSources();
  SaveStore(sources.roots[0], "ROOT");
  SaveStore(sources.authorities[0], "CA");
  const auto end_entity = platform::crypt::testing::PkitsEndEntity(row);
  ASSERT_TRUE(end_entity);
  platform::crypt::CertStore personal = platform::crypt::CertStore::OpenMemory();
  ASSERT_TRUE(personal.AddCertificate(*end_entity, platform::crypt::CERT_STORE_ADD_NEW));
  SaveStore(personal, "MY");

  const std::string answer = Before("#" + CertField(*end_entity, "uid"));
  const bool accepted =
      platform::crypt::testing::EngineFindsValid(row) && !kNotNested.contains(row.number);
  if (accepted) {
    EXPECT_EQ(answer, kNoKey);
  } else {
    EXPECT_NE(answer, kNoKey);
    EXPECT_NE(answer, "");
  }
  if (kNotNested.contains(row.number)) RecordProperty("refused", "not time-nested");
}

INSTANTIATE_TEST_SUITE_P(Suite, PkitsSigner,
                         ::testing::ValuesIn(platform::crypt::testing::kPkitsCases),
                         platform::crypt::testing::PkitsTestName);

}  // namespace
}  // namespace varnock::testing
