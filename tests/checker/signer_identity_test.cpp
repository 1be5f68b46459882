// extractSignerName and extractSignerUID over DER and armoured files, the
// signer index, and signers the peer names by key identifier.
#include "checker/signer_identity.h"

#include "certs/cert_description.h"
#include "checker_test_support.h"
#include "frame/streams.h"

namespace varnock::testing {
namespace {

class SignerIdentity : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const Bytes& octets) const {
    WriteFile(m_profile.PathFor(name), octets);
    return m_profile.PathFor(name);
  }
  TemporaryProfile m_profile;
  Chain m_chain{m_profile};
  Bytes m_signature = SignWith(m_chain.context, m_chain.type, m_chain.LeafFirst(), Document(1000));
};

TEST_F(SignerIdentity, ReadsDerAndArmouredFilesAlike) {
  const std::string uid = CertField(m_chain.context, "uid");
  ASSERT_EQ(uid.size(), 32u);
  for (const std::string& path :
       {Write("der.sig", m_signature), Write("armoured.sig", OctetsOf(Armoured(m_signature)))}) {
    EXPECT_EQ(ExtractSignerName(path, true, 0), "Петров Пётр") << path;
    EXPECT_EQ(ExtractSignerName(path, false, 0), "Петров, Пётр, Петров Пётр") << path;
    EXPECT_EQ(ExtractSignerUid(path, 0), uid) << path;
  }
}

TEST_F(SignerIdentity, AnswersNothingWhereThereIsNoSigner) {
  const struct {
    const char* reason;
    std::string path;
    std::int32_t index;
  } cases[] = {
      {"an index equal to the signer count", Write("der.sig", m_signature), 1},
      {"a negative index", Write("der.sig", m_signature), -1},
      {"armour without the space",
       Write("nospace.sig", OctetsOf(Armoured(m_signature, "\r\n", "-----"))), 0},
      {"armour with LF line ends", Write("lf.sig", OctetsOf(Armoured(m_signature, "\n"))), 0},
      {"not a signature", Write("text.sig", OctetsOf("just text")), 0},
      {"a signer whose certificate is not carried",
       Write("bare.sig", SignWith(m_chain.context, m_chain.type,
                                  {m_chain.root.Certificate().Context()}, Document(10))),
       0},
  };
  for (const auto& entry : cases) {
    EXPECT_EQ(ExtractSignerName(entry.path, true, entry.index), "") << entry.reason;
    EXPECT_EQ(ExtractSignerUid(entry.path, entry.index), "") << entry.reason;
  }
  EXPECT_THROW(ExtractSignerName(m_profile.PathFor("missing.sig"), true, 0), EFOpenError);
  EXPECT_THROW(ExtractSignerUid(m_profile.PathFor("missing.sig"), 0), EFOpenError);
}

TEST_F(SignerIdentity, GivesTheCommonNameWithoutASurnameAndCutsTheSubject) {
  const TestCertificate plain = m_chain.issuer.Issue(
      CertificateSpec().WithSubject(Name().CommonName("Организация").Organization([] {
        std::string long_name;
        for (int i = 0; i < 5000; ++i) long_name += "я";
        return long_name;
      }())));
  const Certificate installed = m_profile.Install(plain, Location::kCurrentUser);
  const std::string path =
      Write("plain.sig", SignWith(installed, KeyType::kGost2012_256, {installed}, Document(10)));
  EXPECT_EQ(ExtractSignerName(path, true, 0), "Организация");
  const std::string subject = ExtractSignerName(path, false, 0);
  EXPECT_EQ(
      subject, "Организация, " + [] {
        std::string cut;
        for (int i = 0; i < 4095 - 13; ++i) cut += "я";
        return cut;
      }());
}

TEST_F(SignerIdentity, FindsASignerNamedByItsKeyIdentifier) {
  const Bytes signature = PeerSignature(m_profile, m_chain.signer,
                                        {m_chain.issuer.Certificate(), m_chain.root.Certificate()},
                                        m_chain.type, Document(10), /*by_key_identifier=*/true);
  const std::string path = Write("keyid.sig", signature);
  EXPECT_EQ(ExtractSignerName(path, true, 0), "Петров Пётр");
  EXPECT_EQ(ExtractSignerUid(path, 0), CertField(m_chain.context, "uid"));
}

}  // namespace
}  // namespace varnock::testing
