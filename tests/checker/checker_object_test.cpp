// The loaded library's checker as a host calls it: signatures of the
// library's own signFile and of openssl cms -sign verify, the paths
// persist, and a signature file that cannot be opened is an automation error.
#include "checker/checker_interface.h"
#include "checker_test_support.h"

namespace varnock::testing {
namespace {

class CheckerObject : public ::testing::Test {
 protected:
  std::string TestSign(const std::string& file, const std::string& sig, bool root = true,
                       bool revocations = true) {
    BSTR res = nullptr;
    m_status = m_checker->testSign(NewBstr(file).Get(), NewBstr(sig).Get(), NewBstr("").Get(),
                                   revocations ? VARIANT_TRUE : VARIANT_FALSE,
                                   root ? VARIANT_TRUE : VARIANT_FALSE, &res);
    return TakeAnsi(res);
  }
  std::string SignerName(const std::string& sig) {
    BSTR res = nullptr;
    m_status = m_checker->extractSignerName(NewBstr(sig).Get(), VARIANT_TRUE, 0, &res);
    return TakeAnsi(res);
  }

  TemporaryProfile m_profile;
  LoadedServer m_server;
  ComPtr<Ichecker> m_checker = m_server.Create<Ichecker>(CLSID_checker, IID_Ichecker);
  HRESULT m_status = E_FAIL;
};

TEST_F(CheckerObject, VerifiesWhatTheSignerWrites) {
  const InstalledChain chain(m_profile, KeyType::kGost2012_256);
  auto signer = m_server.Create<Isigner>(CLSID_signer, IID_Isigner);
  ASSERT_TRUE(signer);
  const std::string document = m_profile.PathFor("doc.txt");
  const std::string signature = m_profile.PathFor("doc.txt.sig");
  WriteFile(document, Document(300000));
  BSTR res = nullptr;
  ASSERT_EQ(signer->signFile(NewBstr(document).Get(), NewBstr(signature).Get(),
                             NewBstr(chain.Id()).Get(), VARIANT_TRUE, NewBstr("").Get(), &res),
            S_OK);
  ASSERT_EQ(TakeAnsi(res), "");
  EXPECT_EQ(TestSign(document, signature), "");
  EXPECT_EQ(m_status, S_OK);
  EXPECT_EQ(SignerName(signature), "Петров Пётр");
}

TEST_F(CheckerObject, VerifiesThePeersSignatures) {
  for (const KeyType type : {KeyType::kGost2012_256, KeyType::kGost2012_512}) {
    const Chain chain(m_profile, type);
    m_profile.Install(chain.root.Certificate(), Location::kCurrentUser, "ROOT", KeyBinding::kNone);
    const Bytes document = Document(200000);
    for (const bool by_key_identifier : {false, true}) {
      const Bytes signature = PeerSignature(m_profile, chain.signer,
                                            {chain.issuer.Certificate(), chain.root.Certificate()},
                                            type, document, by_key_identifier);
      const SignedFiles files = WriteSigned(m_profile, document, signature, "peer");
      EXPECT_EQ(TestSign(files.data, files.signature, true, false), "")
          << static_cast<int>(type) << by_key_identifier;
      EXPECT_EQ(SignerName(files.signature), "Петров Пётр");
    }
  }
}

TEST_F(CheckerObject, RaisesForASignatureFileThatCannotBeOpened) {
  const std::string missing = m_profile.PathFor("missing.sig");
  EXPECT_EQ(TestSign(m_profile.PathFor("doc"), missing), "");
  EXPECT_EQ(m_status, E_UNEXPECTED);
  EXPECT_TRUE(ErrorDescription().starts_with("Cannot open file \"" + missing + "\". "))
      << ErrorDescription();
  EXPECT_EQ(SignerName(missing), "");
  EXPECT_EQ(m_status, E_UNEXPECTED);
}

TEST_F(CheckerObject, KeepsTheTrustAnchorPaths) {
  for (const auto& [get, put] :
       {std::pair{&Ichecker::get_tslFilePath, &Ichecker::put_tslFilePath},
        std::pair{&Ichecker::get_crossCertsFilePath, &Ichecker::put_crossCertsFilePath}}) {
    ASSERT_EQ((m_checker.Get()->*put)(NewBstr("/nowhere/Путь.xml").Get()), S_OK);
    BSTR value = nullptr;
    ASSERT_EQ((m_checker.Get()->*get)(&value), S_OK);
    EXPECT_EQ(TakeAnsi(value), "/nowhere/Путь.xml");
  }
}

}  // namespace
}  // namespace varnock::testing
