// testSign's revocation check through OCSP: the responder the signer's
// certificate names, played by `openssl ocsp` on 127.0.0.1 and asked in
// plain http only, decides when no list does; an answer that does not
// count is answered as a list that could not be fetched.
#include "checker_test_support.h"
#include "tests/support/ocsp_server.h"
#include "tests/support/temp_folder.h"

namespace varnock::testing {
namespace {

class TestSignOcsp : public ::testing::Test {
 protected:
  // A chain whose signer names the responder, which answers for its issuer.
  Chain ChainAnsweredBy(const std::string& url) {
    Chain chain(m_profile, KeyType::kGost2012_256, CertificateSpec().WithOcspResponder(url));
    m_responder.AnswerFor(chain.issuer);
    return chain;
  }
  // testSign with revocation of a signature by the chain, the chain leaf
  // first; the intermediate's own status comes from its root's list.
  std::string CheckRevocationOf(const Chain& chain) {
    m_profile.InstallCrl(chain.root.IssueCrl({}, Now() - 3600, Now() + kDay),
                         Location::kCurrentUser);
    const SignedFiles files = WriteSigned(
        m_profile, m_document, SignWith(chain.context, chain.type, chain.LeafFirst(), m_document));
    return TestSign(files.data, files.signature, Checks(true));
  }

  TemporaryProfile m_profile;
  OcspServer m_responder{m_profile};
  Bytes m_document = Document(1000);
};

TEST_F(TestSignOcsp, TheResponderDecides) {
  const struct {
    const char* reason;
    bool listed;
    bool revoked;
    bool authorised;
    const char* expected;
  } cases[] = {
      {"good", true, false, true, ""},
      {"revoked", true, true, true, kRevoked},
      {"unknown", false, false, true, kOffline},
      {"signed by a key the issuer did not authorise", true, false, false, kOffline},
  };
  for (const auto& row : cases) {
    const Chain chain = ChainAnsweredBy(m_responder.Url());
    if (!row.authorised) {
      m_responder.SignWith(
          chain.issuer.Issue(CertificateSpec().WithSubject(Name().CommonName("Not a responder"))));
    }
    if (row.listed && row.revoked) m_responder.Revoke(chain.signer);
    if (row.listed && !row.revoked) m_responder.Approve(chain.signer);
    EXPECT_EQ(CheckRevocationOf(chain), row.expected) << row.reason;
  }
}

TEST_F(TestSignOcsp, AReplayedAnswerWithAnotherNonceIsNone) {
  const Chain chain = ChainAnsweredBy(m_responder.Url());
  m_responder.Revoke(chain.signer);
  EXPECT_EQ(CheckRevocationOf(chain), kRevoked);
  m_responder.Use(OcspServer::Mode::kReplay);
  EXPECT_EQ(CheckRevocationOf(chain), kOffline);
}

TEST_F(TestSignOcsp, ASilentResponderIsOfflineWithinTheCallsTime) {
  const ScopedEnvironment timeouts("VARNOCK_HTTP_TIMEOUTS", "1000,1000,300");
  m_responder.Use(OcspServer::Mode::kSilent);
  EXPECT_EQ(CheckRevocationOf(ChainAnsweredBy(m_responder.Url())), kOffline);
}

// The responder comes with the signature, as its distribution points do:
// an https one is not asked.
TEST_F(TestSignOcsp, AsksNoHttpsResponder) {
  const Chain chain = ChainAnsweredBy("https://127.0.0.1:1/ocsp");
  EXPECT_EQ(CheckRevocationOf(chain), kNoRevocationCheck);
  EXPECT_EQ(m_responder.Requests(), 0);
}

}  // namespace
}  // namespace varnock::testing
