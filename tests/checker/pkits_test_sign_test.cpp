// NIST's PKITS through testSign: each case's end entity signs a document
// with its own key (the suite's pkcs12/, password "password") through
// OpenSSL's CMS, with SHA-1 and with SHA-256, the signature carrying the case's path leaf first up
// to the trust anchor; the anchor is in "ROOT", every other authority and every CRL in "CA", and
// testSign checks revocation and the root's trust. Each case must be answered with the message the
// suite's table names for it, so that a case refused for another reason fails. Runs at the present
// time, as testSign does, while the suite's certificates are valid.
#include <gtest/gtest.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/pkcs12.h>

#include <ctime>
#include <filesystem>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "checker/trust_anchors.h"
#include "checker_test_support.h"
#include "platform/crypt/chain_engine.h"
#include "platform/crypt/internal/signed_message_layout.h"
#include "platform/crypt/issuers.h"
#include "platform/crypt/openssl_handles.h"
#include "tests/crypt/pkits_suite.h"

namespace varnock::testing {
namespace {

namespace crypt = platform::crypt;
using crypt::testing::PkitsCase;
using crypt::testing::TestSignAnswer;

struct Digest {
  const char* name;  // the test name's and OpenSSL's
};

constexpr Digest kDigests[] = {{"SHA1"}, {"SHA256"}};

std::string Expected(TestSignAnswer answer) {
  switch (answer) {
    case TestSignAnswer::kAccepted:
      return "";
    case TestSignAnswer::kOutOfValidity:
      return "Срок действия одного из сертификатов, представленных в составе подписи, закончился "
             "или не наступил.";
    case TestSignAnswer::kNotAChain:
      return kNotAChain;
    case TestSignAnswer::kRevoked:
      return kRevoked;
    case TestSignAnswer::kNoRevocationCheck:
      return kNoRevocationCheck;
    case TestSignAnswer::kOffline:
      return kOffline;
    case TestSignAnswer::kNotSigned:
      break;
  }
  return "?";
}

// The case's path as the chain engine builds it, leaf first, ending at the
// trust anchor even where no issuer links to it.
std::vector<Certificate> PathOf(const Certificate& end_entity) {
  const auto engine = crypt::ChainEngine::Create({crypt::testing::PkitsSources(), 0, 1000});
  EXPECT_TRUE(engine);
  if (!engine) return {};
  crypt::ChainRequest request;
  request.time = crypt::FileTimeFromUnix(FromUtc(2015, 1, 1));
  const auto chain = engine->GetChain(end_entity, request);
  EXPECT_TRUE(chain);
  std::vector<Certificate> path;
  if (chain) {
    for (const crypt::ChainElement& element : chain->elements) path.push_back(element.certificate);
  }
  if (path.empty() || !crypt::IsSelfIssued(path.back())) {
    path.push_back(crypt::testing::PkitsSources().roots[0].Certificates().front());
  }
  return path;
}

// A detached signature of the document that OpenSSL's CMS makes with the
// case's end entity and its own key from the suite's PFX, carrying `path`
// in this order (OpenSSL would sort them). Empty when OpenSSL cannot sign
// with the key.
Bytes PeerSignature(const PkitsCase& row, const Digest& digest,
                    const std::vector<Certificate>& path, const Bytes& document) {
  const Bytes pfx = crypt::testing::PkitsFile(std::filesystem::path("pkcs12") /
                                              (std::string(row.name) + "EE.p12"));
  const unsigned char* next = pfx.data();
  const crypt::Pkcs12Ptr parsed(d2i_PKCS12(nullptr, &next, static_cast<long>(pfx.size())));
  EVP_PKEY* key = nullptr;
  X509* certificate = nullptr;
  if (!parsed || PKCS12_parse(parsed.get(), "password", &key, &certificate, nullptr) != 1) {
    ADD_FAILURE() << "the PFX does not open";
    return {};
  }
  const crypt::EvpPkeyPtr key_owner(key);
  const crypt::X509Ptr certificate_owner(certificate);
  const crypt::BioPtr content(BIO_new_mem_buf(document.data(), static_cast<int>(document.size())));
  const crypt::CmsContentInfoPtr cms(
      CMS_sign(nullptr, nullptr, nullptr, nullptr, CMS_PARTIAL | CMS_DETACHED | CMS_BINARY));
  const bool signed_ =
      content && cms &&
      CMS_add1_signer(cms.get(), certificate, key, EVP_get_digestbyname(digest.name),
                      CMS_BINARY | CMS_NOCERTS | CMS_NOSMIMECAP) != nullptr &&
      CMS_final(cms.get(), content.get(), nullptr, CMS_DETACHED | CMS_BINARY) == 1;
  unsigned char* der = nullptr;
  const int length = signed_ ? i2d_CMS_ContentInfo(cms.get(), &der) : 0;
  const crypt::OpenSslBufferPtr der_owner(der);
  ERR_clear_error();
  if (length <= 0) return {};
  auto layout = crypt::internal::ReadSignedData(std::span(der, static_cast<std::size_t>(length)));
  EXPECT_TRUE(layout);
  if (!layout) return {};
  layout->certificates.clear();
  for (const Certificate& on_path : path) {
    layout->certificates.emplace_back(on_path.Der().begin(), on_path.Der().end());
  }
  return layout->Encode();
}

class PkitsTestSign : public ::testing::TestWithParam<std::tuple<PkitsCase, Digest>> {
 protected:
  TemporaryProfile m_profile;
};

TEST_P(PkitsTestSign, AnswersTheMessageOfTheCasesReason) {
  const auto& [row, digest] = GetParam();
  if (row.not_supported != nullptr) GTEST_SKIP() << row.not_supported;
  if (row.test_sign == TestSignAnswer::kNotSigned) GTEST_SKIP() << row.disagrees;
  if (std::time(nullptr) >= FromUtc(2030, 12, 31)) {
    GTEST_SKIP() << "the suite's certificates end on 31 December 2030";
  }
  crypt::testing::SavePkitsStores(
      std::filesystem::path(m_profile.ProfileFolder(Location::kCurrentUser)) / "stores");
  const auto end_entity = crypt::testing::PkitsEndEntity(row);
  ASSERT_TRUE(end_entity);
  const Bytes document = Document(1000);
  const Bytes signature = PeerSignature(row, digest, PathOf(*end_entity), document);
  ASSERT_FALSE(signature.empty());
  const SignedFiles files = WriteSigned(m_profile, document, signature);
  const std::string answer = TestSign(files.data, files.signature, Checks(true, true));

  if (row.disagrees != nullptr) RecordProperty("disagrees", row.disagrees);
  const std::string expected = Expected(row.test_sign);
  if (row.test_sign == TestSignAnswer::kOutOfValidity) {
    EXPECT_TRUE(answer.starts_with(expected)) << answer;
  } else {
    EXPECT_EQ(answer, expected);
  }
}

// The computer's trusted roots hold the candidate's issuer when its subject
// is the candidate's issuer name as RFC 5280 compares names: the suite's
// end entity of 4.3.5 names its issuer in other capitals.
TEST(PkitsTrustAnchors, AnIssuerIsFoundByItsNameAsRfc5280ComparesIt) {
  TemporaryProfile profile;
  const auto certificate = [](const std::string& name) {
    return crypt::Certificate::FromDer(
        crypt::testing::PkitsFile(std::filesystem::path("certs") / (name + ".crt")));
  };
  const auto good_ca = certificate("GoodCACert");
  const auto end_entity = certificate("ValidNameChainingCapitalizationTest5EE");
  ASSERT_TRUE(good_ca && end_entity);
  const std::string not_in_root =
      "Корневой сертификат, использованный в подписи, не найден в списке доверенных корневых "
      "сертификатов компьютера.";
  EXPECT_EQ(CheckRootTrust(*end_entity, "", ""), not_in_root);
  crypt::CertStore roots = crypt::CertStore::OpenMemory();
  ASSERT_TRUE(roots.AddCertificate(*good_ca, crypt::CERT_STORE_ADD_NEW));
  const std::filesystem::path stores =
      std::filesystem::path(profile.ProfileFolder(Location::kCurrentUser)) / "stores";
  std::filesystem::create_directories(stores);
  ASSERT_TRUE(roots.SaveToFile((stores / "ROOT.sst").string()));
  EXPECT_EQ(CheckRootTrust(*end_entity, "", ""), "");
}

std::string TestName(const ::testing::TestParamInfo<std::tuple<PkitsCase, Digest>>& tested) {
  return crypt::testing::PkitsTestName({std::get<0>(tested.param), tested.index}) + "_" +
         std::get<1>(tested.param).name;
}

INSTANTIATE_TEST_SUITE_P(Suite, PkitsTestSign,
                         ::testing::Combine(::testing::ValuesIn(crypt::testing::kPkitsCases),
                                            ::testing::ValuesIn(kDigests)),
                         TestName);

}  // namespace
}  // namespace varnock::testing
