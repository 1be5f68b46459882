// The test PKI judged by the openssl command: chains verify, CRLs revoke,
// PFX files open with their password and keep their order.
#include "tests/support/test_pki.h"

#include <gtest/gtest.h>

#include "tests/support/command.h"
#include "tests/support/temp_folder.h"

namespace varnock::testing {
namespace {

std::string Quiet(const std::string& command) {
  return command + " 2>&1";
}

class TestPkiPeer : public ::testing::TestWithParam<KeyType> {
 protected:
  std::string Save(const std::string& name, const std::string& pem) {
    WriteFile(m_folder / name, Bytes(pem.begin(), pem.end()));
    return m_folder / name;
  }
  TempFolder m_folder;
};

TEST_P(TestPkiPeer, ChainVerifiesAndCrlRevokes) {
  const TestAuthority root = TestAuthority::CreateRoot(
      CertificateSpec().WithKey(GetParam()).WithSubject(Name().CommonName("Peer Root")));
  const TestAuthority intermediate = root.IssueAuthority(
      CertificateSpec().WithKey(GetParam()).WithSubject(Name().CommonName("Peer Intermediate")));
  const TestCertificate leaf = intermediate.Issue(
      CertificateSpec()
          .WithKey(GetParam())
          .WithSubject(Name().CommonName("Peer Leaf").Inn("007700000001").Snils("12345678901"))
          .WithSerial({0x9F, 0x01})
          .WithKeyUsage({"digitalSignature"})
          .WithExtendedKeyUsage({"1.3.6.1.5.5.7.3.2"})
          .WithCrlDistributionPoint("http://127.0.0.1:1/peer.crl"));
  const std::string root_pem = Save("root.pem", root.Certificate().Pem());
  const std::string intermediate_pem = Save("intermediate.pem", intermediate.Certificate().Pem());
  const std::string leaf_pem = Save("leaf.pem", leaf.Pem());
  const std::string verify =
      "openssl verify -engine gost -CAfile " + root_pem + " -untrusted " + intermediate_pem + " ";
  const auto verified = RunCommand(Quiet(verify + leaf_pem));
  EXPECT_EQ(verified.exit_status, 0) << verified.output;
  EXPECT_NE(verified.output.find(leaf_pem + ": OK"), std::string::npos) << verified.output;

  const auto text = RunCommand(Quiet("openssl x509 -engine gost -noout -text -in " + leaf_pem));
  EXPECT_NE(text.output.find("URI:http://127.0.0.1:1/peer.crl"), std::string::npos);
  EXPECT_NE(text.output.find("Serial Number:"), std::string::npos);
  EXPECT_NE(text.output.find("40705 (0x9f01)"), std::string::npos) << text.output;

  const Bytes crl =
      intermediate.IssueCrl({leaf}, std::time(nullptr) - 60, std::time(nullptr) + 3600);
  WriteFile(m_folder / "crl.der", crl);
  ASSERT_EQ(RunCommand(Quiet("openssl crl -inform DER -in " + (m_folder / "crl.der") + " -out " +
                             (m_folder / "crl.pem")))
                .exit_status,
            0);
  const Bytes root_crl = root.IssueCrl({}, std::time(nullptr) - 60, std::time(nullptr) + 3600);
  WriteFile(m_folder / "root-crl.der", root_crl);
  ASSERT_EQ(RunCommand(Quiet("openssl crl -inform DER -in " + (m_folder / "root-crl.der") +
                             " -out " + (m_folder / "root-crl.pem")))
                .exit_status,
            0);
  const auto revoked =
      RunCommand(Quiet(verify + "-crl_check_all -CRLfile " + (m_folder / "crl.pem") + " -CRLfile " +
                       (m_folder / "root-crl.pem") + " " + leaf_pem));
  EXPECT_NE(revoked.exit_status, 0);
  EXPECT_NE(revoked.output.find("certificate revoked"), std::string::npos) << revoked.output;
}

TEST_P(TestPkiPeer, PfxOpensWithItsPasswordEndEntityFirst) {
  const TestAuthority root = TestAuthority::CreateRoot(
      CertificateSpec().WithKey(GetParam()).WithSubject(Name().CommonName("Pfx Root")));
  const TestCertificate leaf =
      root.Issue(CertificateSpec().WithKey(GetParam()).WithSubject(Name().CommonName("Pfx Leaf")));
  WriteFile(m_folder / "leaf.pfx", MakePfx(leaf, {root.Certificate()}, "секрет"));
  const std::string open =
      "openssl pkcs12 -engine gost -in " + (m_folder / "leaf.pfx") + " -nokeys ";
  const auto opened = RunCommand(Quiet(open + "-passin 'pass:секрет'"));
  ASSERT_EQ(opened.exit_status, 0) << opened.output;
  const auto leaf_at = opened.output.find("subject=CN = Pfx Leaf");
  const auto root_at = opened.output.find("subject=CN = Pfx Root");
  ASSERT_NE(leaf_at, std::string::npos) << opened.output;
  ASSERT_NE(root_at, std::string::npos) << opened.output;
  EXPECT_LT(leaf_at, root_at);
  EXPECT_NE(RunCommand(Quiet(open + "-passin pass:wrong")).exit_status, 0);
}

std::string KeyTypeName(const ::testing::TestParamInfo<KeyType>& param) {
  static const char* const kNames[] = {"Gost2012_256", "Gost2012_512", "Gost2001", "Rsa"};
  return kNames[static_cast<int>(param.param)];
}

INSTANTIATE_TEST_SUITE_P(KeyTypes, TestPkiPeer,
                         ::testing::Values(KeyType::kGost2012_256, KeyType::kGost2012_512,
                                           KeyType::kGost2001, KeyType::kRsa),
                         KeyTypeName);

}  // namespace
}  // namespace varnock::testing
