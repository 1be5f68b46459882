// The signer's chain check with revocation through OCSP: the responder its
// certificate names, played by `openssl ocsp` on 127.0.0.1, decides when no
// list does; an answer that does not count is an unknown status, offline.
#include <gtest/gtest.h>

#include "certs/cert_description.h"
#include "signer/signer_preparation.h"
#include "tests/support/ocsp_server.h"
#include "tests/support/temp_folder.h"
#include "tests/support/temporary_profile.h"

namespace varnock {
namespace {

using namespace varnock::testing;

constexpr std::time_t kDay = 86400;

// The blank at its start belongs to the text. PrepareSigner's whole error is compared with these
// constants, so a second status reported beside the expected one fails the test.
const std::string kRevoked =
    " Trust for this certificate or one of the certificates in the certificate chain has been "
    "revoked";
// Two status texts in one literal: the unknown status, then the notice that no on-line check was
// made.
const std::string kUnknownOffline =
    " The revocation status of the certificate or one of the certificates in the certificate "
    "chain is unknown Не была проведена проверка списка отозванных сертификатов on-line";

// The root is trusted, the issuer lies in "CA", and the responder answers for the issuer's
// certificates. The member order matters: m_responder takes m_profile, and m_issuer is issued by
// m_root, so both sources are declared first.
class SignerOcspTest : public ::testing::Test {
 protected:
  SignerOcspTest()
      : m_root(TestAuthority::CreateRoot(
            CertificateSpec().WithSubject(Name().CommonName("Signer OCSP Root")))),
        m_issuer(m_root.IssueAuthority(
            CertificateSpec().WithSubject(Name().CommonName("Signer OCSP CA")))),
        m_responder(m_profile) {
    m_responder.AnswerFor(m_issuer);
    m_profile.Install(m_root.Certificate(), Location::kCurrentUser, "ROOT", KeyBinding::kNone);
    m_profile.Install(m_issuer.Certificate(), Location::kCurrentUser, "CA", KeyBinding::kNone);
    const std::time_t now = std::time(nullptr);
    // The root's list settles the issuer's own status. No list of the issuer is installed, so the
    // signer's status is left to the responder.
    m_profile.InstallCrl(m_root.IssueCrl({}, now - kDay, now + 30 * kDay), Location::kCurrentUser);
  }

  // A signer whose responder is the test's.
  TestCertificate IssueSigner() const {
    return m_issuer.Issue(CertificateSpec()
                              .WithSubject(Name().CommonName("OCSP signer"))
                              .WithOcspResponder(m_responder.Url()));
  }
  // The signer installed in "MY" with its key; its identifier.
  std::string Installed(const TestCertificate& signer) {
    // Install returns the certificate as installed, and the uid is read from that.
    return "#" + CertField(m_profile.Install(signer, Location::kCurrentUser), "uid");
  }

  // PrepareSigner's text with AValidate and AllCerts set.
  static std::string Validated(const std::string& id) {
    return PrepareSigner(id, true, true, "").Error;
  }

  TemporaryProfile m_profile;
  TestAuthority m_root;
  TestAuthority m_issuer;
  OcspServer m_responder;
};

TEST_F(SignerOcspTest, TheResponderDecides) {
  // Issued by the same authority, but from a spec that asks for no responder usage.
  const TestCertificate without_usage =
      m_issuer.Issue(CertificateSpec().WithSubject(Name().CommonName("Not a responder")));
  const struct {
    const char* reason;
    // When false, neither Revoke nor Approve is called, so the responder has no record of the
    // signer and `revoked` plays no part.
    bool listed;
    bool revoked;
    // Null means that the issuer signs its own answers.
    const TestCertificate* signer;
    std::string expected;
  } cases[] = {
      {"good", true, false, nullptr, ""},
      {"revoked", true, true, nullptr, kRevoked},
      {"unknown", false, false, nullptr, kUnknownOffline},
      {"signed by a key the issuer did not authorise", true, false, &without_usage,
       kUnknownOffline},
  };
  for (const auto& row : cases) {
    // The responder is shared by the rows, so its signing certificate is set anew each time.
    m_responder.SignWith(row.signer != nullptr ? *row.signer : m_issuer.Certificate());
    // A fresh signer per row keeps a status recorded for an earlier one out of this result. In the
    // last row the signer is approved, so the unknown status comes from who signed the answer, not
    // from what it says.
    const TestCertificate signer = IssueSigner();
    const std::string id = Installed(signer);
    if (row.listed && row.revoked) m_responder.Revoke(signer);
    if (row.listed && !row.revoked) m_responder.Approve(signer);
    EXPECT_EQ(Validated(id), row.expected) << row.reason;
    // Without AValidate the revocation status is not fatal.
    EXPECT_EQ(PrepareSigner(id, false, true, "").Error, "") << row.reason;
  }
}

TEST_F(SignerOcspTest, AReplayedAnswerWithAnotherNonceIsNone) {
  const TestCertificate signer = IssueSigner();
  const std::string id = Installed(signer);
  m_responder.Revoke(signer);
  // This check comes before the change of mode: it draws a genuine answer and shows that it
  // counts. The signer is revoked so that a replay wrongly taken would show as kRevoked.
  EXPECT_EQ(Validated(id), kRevoked);
  m_responder.Use(OcspServer::Mode::kReplay);
  EXPECT_EQ(Validated(id), kUnknownOffline);
}

TEST_F(SignerOcspTest, ASilentResponderIsOfflineAfterTheTimeOut) {
  // In force while the object lives, so it is set before the check that has to wait for the silent
  // responder.
  const ScopedEnvironment timeouts("VARNOCK_HTTP_TIMEOUTS", "1000,1000,300");
  m_responder.Use(OcspServer::Mode::kSilent);
  EXPECT_EQ(Validated(Installed(IssueSigner())), kUnknownOffline);
}

}  // namespace
}  // namespace varnock
