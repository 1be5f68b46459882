// Revocation through OCSP: the responder a certificate's authority
// information access names, played by `openssl ocsp` on 127.0.0.1, answers
// good, revoked or unknown; answers signed by a key that may not sign them,
// out of date, with another nonce, garbage or none at all count as none. A
// current CRL in the stores answers before the responder is asked, and a
// distribution point is fetched only when the responder gives no answer.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/ocsp.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/base/error_codes.h"
#include "platform/crypt/chain_engine.h"
#include "platform/crypt/revocation.h"
#include "tests/support/crl_server.h"
#include "tests/support/ocsp_server.h"
#include "tests/support/temporary_profile.h"

namespace platform::crypt {
namespace {

using namespace varnock::testing;

constexpr std::time_t kDay = 86400;
constexpr DWORD kUnknownOffline =
    CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION;
const char* const kOcspSigning = "1.3.6.1.5.5.7.3.9";

class OcspRevocationTest : public ::testing::Test {
 protected:
  OcspRevocationTest()
      : m_root(TestAuthority::CreateRoot(
            CertificateSpec().WithSubject(Name().CommonName("OCSP Root")))),
        m_intermediate(
            m_root.IssueAuthority(CertificateSpec().WithSubject(Name().CommonName("OCSP CA")))),
        m_responder(m_profile) {
    m_responder.AnswerFor(m_intermediate);
    m_profile.Install(m_root.Certificate(), Location::kCurrentUser, "ROOT", KeyBinding::kNone);
    m_profile.Install(m_intermediate.Certificate(), Location::kCurrentUser, "CA",
                      KeyBinding::kNone);
    const std::time_t now = std::time(nullptr);
    m_profile.InstallCrl(m_root.IssueCrl({}, now - kDay, now + 30 * kDay), Location::kCurrentUser);
  }

  TestCertificate Issue(CertificateSpec spec = {}) const {
    return m_intermediate.Issue(spec.WithOcspResponder(m_responder.Url()));
  }

  // The outcome of CertVerifyRevocation for one certificate at `time`.
  static HRESULT Verified(const TestCertificate& certificate,
                          std::optional<FileTime> time = std::nullopt) {
    const Certificate contexts[] = {certificate.Context()};
    RevocationSources sources;
    sources.url_retrieval.timeout_ms = 2000;
    sources.time = time;
    RevocationStatus status;
    VerifyRevocation(contexts, sources, std::nullopt, status);
    return status.error;
  }

  // The end entity's element status in a chain checked to below the root.
  static DWORD EndEntityStatus(const TestCertificate& certificate) {
    const auto engine = ChainEngine::Create({{}, 0, {2000, false}});
    ChainRequest request;
    request.flags = CERT_CHAIN_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT;
    const auto chain = engine->GetChain(certificate.Context(), request);
    if (!chain || chain->elements.size() != 3u) return 0xFFFFFFFF;
    EXPECT_EQ(chain->elements[1].trust_status.error_status, 0u);
    return chain->elements[0].trust_status.error_status;
  }

  std::size_t CachedResponses() const {
    const auto folder =
        std::filesystem::path(m_profile.ProfileFolder(Location::kCurrentUser)) / "ocsp-cache";
    if (!std::filesystem::is_directory(folder)) return 0;
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder),
                                                  std::filesystem::directory_iterator()));
  }

  TemporaryProfile m_profile;
  TestAuthority m_root;
  TestAuthority m_intermediate;
  OcspServer m_responder;
};

TEST_F(OcspRevocationTest, GoodIsCheckedAndCachedUntilItsNextUpdate) {
  const TestCertificate good = Issue();
  m_responder.Approve(good);
  EXPECT_EQ(Verified(good), S_OK);
  EXPECT_EQ(EndEntityStatus(good), 0u);
  // The second check took the cached response.
  EXPECT_EQ(m_responder.Requests(), 1);
  EXPECT_EQ(CachedResponses(), 1u);
  // openssl's responses are good for a day: three days on, the cached one
  // is out of date and so is the responder's, which is no answer.
  const FileTime later = FileTimeFromUnix(std::time(nullptr) + 3 * kDay);
  EXPECT_EQ(Verified(good, later), CRYPT_E_REVOCATION_OFFLINE);
  EXPECT_EQ(m_responder.Requests(), 2);
}

TEST_F(OcspRevocationTest, RevokedIsRevokedAndNeverCached) {
  const TestCertificate revoked = Issue();
  m_responder.Revoke(revoked);
  EXPECT_EQ(Verified(revoked), CRYPT_E_REVOKED);
  EXPECT_EQ(EndEntityStatus(revoked), CERT_TRUST_IS_REVOKED);
  EXPECT_EQ(m_responder.Requests(), 2);
  EXPECT_EQ(CachedResponses(), 0u);
}

TEST_F(OcspRevocationTest, ADelegatedResponderTheIssuerAuthorisedAnswers) {
  const TestCertificate responder =
      m_intermediate.Issue(CertificateSpec()
                               .WithSubject(Name().CommonName("OCSP Responder"))
                               .WithExtendedKeyUsage({kOcspSigning}));
  m_responder.SignWith(responder);
  const TestCertificate good = Issue();
  const TestCertificate revoked = Issue();
  m_responder.Approve(good);
  m_responder.Revoke(revoked);
  EXPECT_EQ(Verified(good), S_OK);
  EXPECT_EQ(Verified(revoked), CRYPT_E_REVOKED);
}

TEST_F(OcspRevocationTest, AnswersThatDoNotCountAreOfflineAndNeverCached) {
  // The CA's name on another key, and OCSP signers the CA did not authorise.
  const TestAuthority impostor =
      TestAuthority::CreateRoot(CertificateSpec().WithSubject(Name().CommonName("OCSP CA")));
  const TestCertificate without_usage =
      m_intermediate.Issue(CertificateSpec().WithSubject(Name().CommonName("Not a responder")));
  const TestCertificate from_elsewhere =
      m_root.Issue(CertificateSpec()
                       .WithSubject(Name().CommonName("Root's responder"))
                       .WithExtendedKeyUsage({kOcspSigning}));
  const struct {
    const char* reason;
    const TestCertificate* signer;
    OcspServer::Mode mode;
    bool listed;
  } cases[] = {
      {"unknown", nullptr, OcspServer::Mode::kAnswer, false},
      {"signed by an impostor of the CA", &impostor.Certificate(), OcspServer::Mode::kAnswer, true},
      {"signed without id-kp-OCSPSigning", &without_usage, OcspServer::Mode::kAnswer, true},
      {"signed by another authority's responder", &from_elsewhere, OcspServer::Mode::kAnswer, true},
      {"garbage", nullptr, OcspServer::Mode::kGarbage, true},
  };
  for (const auto& row : cases) {
    m_responder.SignWith(row.signer != nullptr ? *row.signer : m_intermediate.Certificate());
    m_responder.Use(row.mode);
    const TestCertificate certificate = Issue();
    if (row.listed) m_responder.Approve(certificate);
    EXPECT_EQ(Verified(certificate), CRYPT_E_REVOCATION_OFFLINE) << row.reason;
    EXPECT_EQ(EndEntityStatus(certificate), kUnknownOffline) << row.reason;
  }
  EXPECT_EQ(CachedResponses(), 0u);
}

TEST_F(OcspRevocationTest, AForgedCachedResponseIsAskedOverAndReplaced) {
  const TestCertificate without_usage =
      m_intermediate.Issue(CertificateSpec().WithSubject(Name().CommonName("Not a responder")));
  m_responder.SignWith(without_usage);
  const TestCertificate good = Issue();
  m_responder.Approve(good);
  EXPECT_EQ(Verified(good), CRYPT_E_REVOCATION_OFFLINE);
  // The forged good answer put where the cache keeps this certificate's.
  const OcspCertIdPtr id(
      OCSP_cert_to_id(EVP_sha1(), good.Native(), m_intermediate.Certificate().Native()));
  unsigned char* der = nullptr;
  const int length = i2d_OCSP_CERTID(id.get(), &der);
  unsigned char hash[EVP_MAX_MD_SIZE];
  unsigned int hash_length = 0;
  ASSERT_EQ(
      EVP_Digest(der, static_cast<std::size_t>(length), hash, &hash_length, EVP_sha1(), nullptr),
      1);
  OPENSSL_free(der);
  std::string name;
  for (unsigned int i = 0; i < hash_length; ++i) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02x", hash[i]);
    name += digits;
  }
  const auto file = std::filesystem::path(m_profile.ProfileFolder(Location::kCurrentUser)) /
                    "ocsp-cache" / (name + ".ocsp");
  std::filesystem::create_directories(file.parent_path());
  const Bytes forged = m_responder.LastResponse();
  WriteFile(file.string(), forged);

  m_responder.SignWith(m_intermediate.Certificate());
  EXPECT_EQ(Verified(good), S_OK);
  EXPECT_EQ(m_responder.Requests(), 2);
  std::ifstream in(file, std::ios::binary);
  EXPECT_NE(Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), forged);
}

TEST_F(OcspRevocationTest, AReplayedResponseWithAnotherNonceIsNoAnswer) {
  const TestCertificate revoked = Issue();
  m_responder.Revoke(revoked);
  EXPECT_EQ(Verified(revoked), CRYPT_E_REVOKED);
  m_responder.Use(OcspServer::Mode::kReplay);
  EXPECT_EQ(Verified(revoked), CRYPT_E_REVOCATION_OFFLINE);
  EXPECT_EQ(m_responder.Requests(), 2);
}

TEST_F(OcspRevocationTest, ASilentResponderIsOfflineAfterTheTimeOut) {
  m_responder.Use(OcspServer::Mode::kSilent);
  const TestCertificate certificate = Issue();
  RevocationSources sources;
  sources.url_retrieval.timeout_ms = 300;
  EXPECT_EQ(CheckRevocation(certificate.Context(), m_intermediate.Certificate().Context(), sources),
            CRYPT_E_REVOCATION_OFFLINE);
}

TEST_F(OcspRevocationTest, AStoreCrlFirstThenTheResponderThenTheDistributionPoint) {
  CrlServer points;
  const std::time_t now = std::time(nullptr);
  // A current CRL in the stores answers; the responder is not asked.
  const TestCertificate listed = Issue();
  m_responder.Approve(listed);
  // The responder answers; the point is not fetched.
  const TestCertificate answered = Issue(CertificateSpec().WithCrlDistributionPoint(points.Url()));
  m_responder.Approve(answered);
  // The responder does not know it; the point decides.
  const TestCertificate unknown = Issue(CertificateSpec().WithCrlDistributionPoint(points.Url()));
  points.Serve(m_intermediate.IssueCrl({unknown}, now - kDay, now + 30 * kDay));

  EXPECT_EQ(Verified(answered), S_OK);
  EXPECT_EQ(points.Requests(), 0);
  EXPECT_EQ(Verified(unknown), CRYPT_E_REVOKED);
  EXPECT_EQ(points.Requests(), 1);
  const int asked = m_responder.Requests();
  m_profile.InstallCrl(m_intermediate.IssueCrl({listed}, now - kDay, now + 30 * kDay),
                       Location::kCurrentUser);
  EXPECT_EQ(Verified(listed), CRYPT_E_REVOKED);
  EXPECT_EQ(m_responder.Requests(), asked);
}

TEST_F(OcspRevocationTest, PlainHttpAsksNoHttpsResponder) {
  const TestCertificate certificate =
      m_intermediate.Issue(CertificateSpec().WithOcspResponder("https://127.0.0.1:1/ocsp"));
  const Certificate contexts[] = {certificate.Context()};
  RevocationSources sources;
  sources.url_retrieval.plain_http = true;
  RevocationStatus status;
  EXPECT_FALSE(VerifyRevocation(contexts, sources, std::nullopt, status));
  EXPECT_EQ(status.error, CRYPT_E_NO_REVOCATION_CHECK);
}

}  // namespace
}  // namespace platform::crypt
