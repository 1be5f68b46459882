// signFileWithPfx: every answer of its table, the chain completed from the
// system stores, the extension form of the signature path, and the PFX's
// key gone from the profile afterwards.
#include "signer/pfx_signing.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "signer_test_support.h"
#include "tests/support/command.h"

namespace varnock::testing {
namespace {

using platform::crypt::testing::PeerAccepts;

class PfxSigning : public ::testing::Test {
 protected:
  PfxSigning()
      : m_root(TestAuthority::CreateRoot(
            CertificateSpec().WithSubject(Name().CommonName("PFX Root")))),
        m_issuer(m_root.IssueAuthority(CertificateSpec().WithSubject(Name().CommonName("PFX CA")))),
        m_signer(m_issuer.Issue(CertificateSpec()
                                    .WithKey(KeyType::kGost2012_512)
                                    .WithSubject(Name().CommonName("PFX signer")))) {
    WriteFile(Path("doc"), Bytes{'d', 'o', 'c'});
    WriteFile(Path("signer.pfx"), MakePfx(m_signer, {}, "пароль"));
  }

  void InstallAuthoritiesOnTheMachine(bool root = true) {
    if (root)
      m_profile.Install(m_root.Certificate(), Location::kLocalMachine, "ROOT", KeyBinding::kNone);
    m_profile.Install(m_issuer.Certificate(), Location::kLocalMachine, "CA", KeyBinding::kNone);
  }
  std::string Path(const std::string& name) const { return m_profile.PathFor(name); }
  std::size_t UserKeyCount() const {
    const std::string keys = m_profile.ProfileFolder(Location::kCurrentUser) + "/keys";
    if (!std::filesystem::exists(keys)) return 0;
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(keys),
                                                  std::filesystem::directory_iterator()));
  }

  TemporaryProfile m_profile;
  TestAuthority m_root;
  TestAuthority m_issuer;
  TestCertificate m_signer;
};

TEST_F(PfxSigning, AnEndEntityAloneIsCompletedFromTheStores) {
  InstallAuthoritiesOnTheMachine();
  EXPECT_EQ(SignFileWithPfx(Path("doc"), Path("doc.sig"), Path("signer.pfx"), "пароль"), "");
  const Bytes signature = FileOctets(Path("doc.sig"));
  EXPECT_TRUE(PeerAccepts(m_profile, signature, {'d', 'o', 'c'}, {&m_root}));
  EXPECT_EQ(EmbeddedCertificates(signature),
            (std::vector<Bytes>{m_signer.Der(), m_issuer.Certificate().Der(),
                                m_root.Certificate().Der()}));
  EXPECT_EQ(UserKeyCount(), 0u) << "the PFX's key does not stay in the profile";
}

TEST_F(PfxSigning, APfxWrittenEndEntityFirstSignsWithTheEndEntity) {
  // As `openssl pkcs12 -export -in ee.crt -certfile chain.pem` writes it.
  WriteFile(Path("chain.pfx"),
            MakePfx(m_signer, {m_issuer.Certificate(), m_root.Certificate()}, "пароль"));
  EXPECT_EQ(SignFileWithPfx(Path("doc"), Path("doc.sig"), Path("chain.pfx"), "пароль"), "");
  const Bytes signature = FileOctets(Path("doc.sig"));
  EXPECT_TRUE(PeerAccepts(m_profile, signature, {'d', 'o', 'c'}, {&m_root}));
  EXPECT_EQ(EmbeddedCertificates(signature),
            (std::vector<Bytes>{m_signer.Der(), m_issuer.Certificate().Der(),
                                m_root.Certificate().Der()}));
}

TEST_F(PfxSigning, AnExtensionSignsBesideTheDocument) {
  InstallAuthoritiesOnTheMachine();
  EXPECT_EQ(SignFileWithPfx(Path("doc"), ".p7s", Path("signer.pfx"), "пароль"), "");
  EXPECT_TRUE(PeerAccepts(m_profile, FileOctets(Path("doc.p7s")), {'d', 'o', 'c'}, {&m_root}));
}

TEST_F(PfxSigning, EveryRefusalHasItsText) {
  InstallAuthoritiesOnTheMachine();
  WriteFile(Path("not.pfx"), Bytes{0x30, 0x03, 0x02, 0x01, 0x03});
  const struct {
    std::string file, sig, pfx, password, answer;
    const char* why;
  } cases[] = {
      {Path("doc"), Path("1.sig"), Path("none.pfx"), "пароль", "Pfx file not found", "no PFX"},
      {Path("none"), Path("1.sig"), Path("signer.pfx"), "пароль", "File not found: " + Path("none"),
       "no document"},
      {Path("doc"), Path("1.sig"), Path("not.pfx"), "пароль", "Неверный файл Pfx", "not a PFX"},
      {Path("doc"), Path("1.sig"), Path("signer.pfx"), "парол", "Неверный пароль к файлу Pfx",
       "a wrong password"},
      {Path("doc") + ";" + Path("doc"), ".sig", Path("signer.pfx"), "пароль",
       "File not found: " + Path("doc") + ";" + Path("doc"), "the whole text is one path"},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(SignFileWithPfx(test.file, test.sig, test.pfx, test.password), test.answer)
        << test.why;
  }
  EXPECT_FALSE(std::filesystem::exists(Path("1.sig")));
  EXPECT_EQ(UserKeyCount(), 0u) << "nothing imported";
}

// A Windows export's encryption (the certificates under RC2-40, the key
// under 3DES), as `openssl pkcs12 -export -legacy` writes it, and the key
// under RC2-40 too.
TEST_F(PfxSigning, APfxOfTheLegacyEncryptionsSigns) {
  InstallAuthoritiesOnTheMachine();
  WriteFile(Path("signer.pem"), m_signer.Pem());
  WriteFile(Path("signer.p8"), m_signer.Key()->Pkcs8Der());
  for (const std::string options : {"-legacy", "-legacy -keypbe PBE-SHA1-RC2-40"}) {
    SCOPED_TRACE(options);
    const auto exported =
        RunCommand("openssl pkey -engine gost -inform DER -in '" + Path("signer.p8") + "' -out '" +
                   Path("signer.key") + "' 2>&1 && openssl pkcs12 -engine gost -export " + options +
                   " -in '" + Path("signer.pem") + "' -inkey '" + Path("signer.key") +
                   "' -passout pass:пароль -out '" + Path("legacy.pfx") + "' 2>&1");
    ASSERT_EQ(exported.exit_status, 0) << exported.output;
    EXPECT_EQ(SignFileWithPfx(Path("doc"), Path("doc.sig"), Path("legacy.pfx"), "пароль"), "");
    const Bytes signature = FileOctets(Path("doc.sig"));
    EXPECT_TRUE(PeerAccepts(m_profile, signature, {'d', 'o', 'c'}, {&m_root}));
    EXPECT_EQ(EmbeddedCertificates(signature),
              (std::vector<Bytes>{m_signer.Der(), m_issuer.Certificate().Der(),
                                  m_root.Certificate().Der()}));
    EXPECT_EQ(SignFileWithPfx(Path("doc"), Path("doc.sig"), Path("legacy.pfx"), "парол"),
              "Неверный пароль к файлу Pfx");
  }
  EXPECT_EQ(UserKeyCount(), 0u);
}

TEST_F(PfxSigning, APfxWhoseContentsCannotBeReadIsNoPfx) {
  InstallAuthoritiesOnTheMachine();
  WriteFile(Path("unreadable.pfx"), MakePfxWithoutReadableCertificate("пароль"));
  EXPECT_EQ(SignFileWithPfx(Path("doc"), Path("doc.sig"), Path("unreadable.pfx"), "пароль"),
            "Неверный файл Pfx");
  EXPECT_FALSE(std::filesystem::exists(Path("doc.sig")));
}

TEST_F(PfxSigning, AMissingRootWritesNothing) {
  InstallAuthoritiesOnTheMachine(false);
  EXPECT_EQ(SignFileWithPfx(Path("doc"), Path("doc.sig"), Path("signer.pfx"), "пароль"),
            "Нет возможности построить полную цепочку сертификатов.");
  EXPECT_FALSE(std::filesystem::exists(Path("doc.sig")));
  EXPECT_EQ(UserKeyCount(), 0u);
}

TEST_F(PfxSigning, APfxWithoutAKey) {
  InstallAuthoritiesOnTheMachine();
  WriteFile(Path("ee.pem"), m_signer.Pem());
  const auto exported = RunCommand("openssl pkcs12 -export -nokeys -in '" + Path("ee.pem") +
                                   "' -passout pass:x -out '" + Path("nokey.pfx") + "' 2>&1");
  ASSERT_EQ(exported.exit_status, 0) << exported.output;
  EXPECT_EQ(SignFileWithPfx(Path("doc"), Path("doc.sig"), Path("nokey.pfx"), "x"),
            "Не удалось получить доступ к контейнеру закрытого ключа подписанта.");
  EXPECT_FALSE(std::filesystem::exists(Path("doc.sig")));
}

TEST_F(PfxSigning, APfxWithAKeyAloneHasNoCertificate) {
  WriteFile(Path("signer.p8"), m_signer.Key()->Pkcs8Der());
  const auto exported = RunCommand(
      "openssl pkey -engine gost -inform DER -in '" + Path("signer.p8") + "' -out '" +
      Path("signer.key") + "' 2>&1 && openssl pkcs12 -engine gost -export -nocerts -inkey '" +
      Path("signer.key") + "' -passout pass:x -out '" + Path("keyonly.pfx") + "' 2>&1");
  ASSERT_EQ(exported.exit_status, 0) << exported.output;
  EXPECT_EQ(SignFileWithPfx(Path("doc"), Path("doc.sig"), Path("keyonly.pfx"), "x"),
            "В Pfx файле не найдено сертификатов");
  EXPECT_FALSE(std::filesystem::exists(Path("doc.sig")));
  EXPECT_EQ(UserKeyCount(), 0u);
}

}  // namespace
}  // namespace varnock::testing
