// NIST's PKITS through the signer as a host calls it: the suite's trust
// anchor in "ROOT", every other authority and every CRL in "CA", the case's
// end entity with its own key (the suite's pkcs12/, password "password";
// DSA ones without) in "MY", then beforeBatchSigning with both switches
// set. A path the signer accepts is answered "", a refused one with the
// messages of the status bits the suite's table names for it, so that a
// case refused for another reason fails. Runs at the present time, as the
// signer does, while the suite's certificates are valid.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/crypt/pfx_import.h"
#include "signer/chain_status.h"
#include "tests/crypt/pkits_suite.h"
#include "tests/signer/signer_test_support.h"

namespace varnock::testing {
namespace {

using platform::crypt::testing::PkitsCase;

constexpr const char* kDsaKeyOid = "1.2.840.10040.4.1";

class PkitsSigner : public ::testing::TestWithParam<PkitsCase> {
 protected:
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

TEST_P(PkitsSigner, BeforeBatchSigningRefusesForTheReasonOfTheCase) {
  const PkitsCase& row = GetParam();
  if (row.not_supported != nullptr) GTEST_SKIP() << row.not_supported;
  if (std::time(nullptr) >= FromUtc(2030, 12, 31)) {
    GTEST_SKIP() << "the suite's certificates end on 31 December 2030";
  }
  const std::filesystem::path stores =
      std::filesystem::path(m_profile.ProfileFolder(Location::kCurrentUser)) / "stores";
  platform::crypt::testing::SavePkitsStores(stores);
  // The end entity with its own key, as a PFX import puts it into "MY"; a
  // DSA one, whose key the platform cannot keep (GOST and RSA only),
  // without it: accepted, its answer is then the key container's message.
  const auto end_entity = platform::crypt::testing::PkitsEndEntity(row);
  ASSERT_TRUE(end_entity);
  const bool keyless = end_entity->PublicKeyAlgorithm() == kDsaKeyOid;
  std::optional<platform::crypt::CertStore> personal;
  if (keyless) {
    personal = platform::crypt::CertStore::OpenMemory();
    ASSERT_TRUE(personal->AddCertificate(*end_entity, platform::crypt::CERT_STORE_ADD_NEW));
  } else {
    personal = platform::crypt::PfxImportCertStore(
        platform::crypt::testing::PkitsFile(std::filesystem::path("pkcs12") /
                                            (std::string(row.name) + "EE.p12")),
        "password", Location::kCurrentUser);
    ASSERT_TRUE(personal);
  }
  ASSERT_TRUE(personal->SaveToFile((stores / "MY.sst").string()));
  const std::string accepted = keyless ? "Ошибка доступа к контейнеру закрытого ключа." : "";

  if (row.disagrees != nullptr) RecordProperty("disagrees", row.disagrees);
  EXPECT_EQ(Before("#" + CertField(*end_entity, "uid")),
            row.status == 0 ? accepted : ChainStatusText(row.status, true, true));
}

INSTANTIATE_TEST_SUITE_P(Suite, PkitsSigner,
                         ::testing::ValuesIn(platform::crypt::testing::kPkitsCases),
                         platform::crypt::testing::PkitsTestName);

}  // namespace
}  // namespace varnock::testing
