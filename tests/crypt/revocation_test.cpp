// Revocation by CRL: the three outcomes besides "not revoked" (revoked, no
// revocation check, offline), from the "CA" store, from an HTTP
// distribution point on 127.0.0.1 and through the profile's CRL cache.
#include "platform/crypt/revocation.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <sys/socket.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/base/error_codes.h"
#include "platform/crypt/chain_engine.h"
#include "platform/sys/last_error.h"
#include "tests/support/crl_server.h"
#include "tests/support/temporary_profile.h"
#include "tests/support/test_http_server.h"

namespace platform::crypt {
namespace {

using namespace varnock::testing;

constexpr std::time_t kDay = 86400;

// A loopback port that takes connections into its backlog and never
// answers: open for the object's lifetime.
class SilentPort {
 public:
  SilentPort() : m_fd(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(m_fd, 8);
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
  }
  ~SilentPort() { ::close(m_fd); }
  SilentPort(const SilentPort&) = delete;
  SilentPort& operator=(const SilentPort&) = delete;
  int Port() const { return m_port; }

 private:
  int m_fd;
  int m_port = 0;
};

class RevocationTest : public ::testing::Test {
 protected:
  RevocationTest()
      : m_root(TestAuthority::CreateRoot(
            CertificateSpec()
                .WithSubject(Name().CommonName("Revocation Root"))
                .WithValidity(std::time(nullptr) - 10 * kDay, std::time(nullptr) + 3650 * kDay))),
        m_intermediate(m_root.IssueAuthority(
            CertificateSpec()
                .WithSubject(Name().CommonName("Revocation CA"))
                .WithValidity(std::time(nullptr) - 5 * kDay, std::time(nullptr) + 500 * kDay))) {
    m_profile.Install(m_root.Certificate(), Location::kCurrentUser, "ROOT", KeyBinding::kNone);
    m_profile.Install(m_intermediate.Certificate(), Location::kCurrentUser, "CA",
                      KeyBinding::kNone);
    m_profile.InstallCrl(CurrentCrl(m_root, {}), Location::kCurrentUser);
  }

  static Bytes CurrentCrl(const TestAuthority& authority,
                          const std::vector<TestCertificate>& revoked) {
    const std::time_t now = std::time(nullptr);
    return authority.IssueCrl(revoked, now - kDay, now + 30 * kDay);
  }

  TestCertificate IssueWithPoint(const std::string& url) const {
    return m_intermediate.Issue(CertificateSpec().WithCrlDistributionPoint(url));
  }

  static RevocationSources ShortTimeOut() {
    RevocationSources sources;
    sources.url_retrieval.timeout_ms = 2000;
    return sources;
  }

  // The revocation outcome of one certificate as CertVerifyRevocation gives it.
  HRESULT Verified(const TestCertificate& certificate) const {
    const Certificate contexts[] = {certificate.Context()};
    RevocationStatus status{7, E_FAIL};
    const bool verified = VerifyRevocation(contexts, ShortTimeOut(), std::nullopt, status);
    EXPECT_EQ(verified, status.error == S_OK);
    EXPECT_EQ(status.index, 0u);
    if (!verified) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(status.error));
    }
    return status.error;
  }

  // The end entity's element status in a chain checked to below the root.
  static DWORD EndEntityStatus(const TestCertificate& certificate) {
    const auto engine = ChainEngine::Create({{}, 0, 2000});
    ChainRequest request;
    request.flags = CERT_CHAIN_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT;
    const auto chain = engine->GetChain(certificate.Context(), request);
    EXPECT_TRUE(chain && chain->elements.size() == 3u);
    if (!chain || chain->elements.size() != 3u) return 0xFFFFFFFF;
    EXPECT_EQ(chain->elements[1].trust_status.error_status, 0u);
    return chain->elements[0].trust_status.error_status;
  }

  // The file the profile's CRL cache keeps the URL's CRL in: named by the
  // URL's SHA-1 in hex.
  std::filesystem::path CacheFileOf(const std::string& url) const {
    unsigned char hash[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EXPECT_EQ(EVP_Digest(url.data(), url.size(), hash, &length, EVP_sha1(), nullptr), 1);
    std::string name;
    for (unsigned int i = 0; i < length; ++i) {
      char digits[3];
      std::snprintf(digits, sizeof digits, "%02x", hash[i]);
      name += digits;
    }
    return std::filesystem::path(m_profile.ProfileFolder(Location::kCurrentUser)) / "crl-cache" /
           (name + ".crl");
  }

  static void WriteWhole(const std::filesystem::path& file, const Bytes& octets) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(octets.data()),
               static_cast<std::streamsize>(octets.size()));
  }

  // The file's octets; none when it is absent.
  static Bytes ReadWhole(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  TemporaryProfile m_profile;
  TestAuthority m_root;
  TestAuthority m_intermediate;
};

TEST_F(RevocationTest, CrlInCaStoreDecides) {
  const TestCertificate revoked = m_intermediate.Issue(CertificateSpec());
  const TestCertificate sound = m_intermediate.Issue(CertificateSpec());
  m_profile.InstallCrl(CurrentCrl(m_intermediate, {revoked}), Location::kCurrentUser);
  EXPECT_EQ(Verified(revoked), CRYPT_E_REVOKED);
  EXPECT_EQ(Verified(sound), S_OK);
}

TEST_F(RevocationTest, NoCrlAndNoDistributionPointIsNoCheck) {
  const TestCertificate plain = m_intermediate.Issue(CertificateSpec());
  EXPECT_EQ(Verified(plain), CRYPT_E_NO_REVOCATION_CHECK);
  // Nothing was checked on-line either.
  EXPECT_EQ(EndEntityStatus(plain),
            CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION);
  // Only a scheme that is not fetched: the same.
  const TestCertificate ldap = IssueWithPoint("ldap://127.0.0.1/cn=Revocation%20CA");
  EXPECT_EQ(Verified(ldap), CRYPT_E_NO_REVOCATION_CHECK);
}

TEST_F(RevocationTest, HttpDistributionPointDecidesAndIsCached) {
  CrlServer server;
  const TestCertificate revoked = IssueWithPoint(server.Url());
  const TestCertificate sound = IssueWithPoint(server.Url());
  server.Serve(CurrentCrl(m_intermediate, {revoked}));
  EXPECT_EQ(Verified(revoked), CRYPT_E_REVOKED);
  EXPECT_EQ(server.Requests(), 1);
  EXPECT_EQ(EndEntityStatus(revoked), CERT_TRUST_IS_REVOKED);
  EXPECT_EQ(Verified(sound), S_OK);
  EXPECT_EQ(EndEntityStatus(sound), 0u);
  // Every later check took the cached CRL.
  EXPECT_EQ(server.Requests(), 1);
  const auto cache =
      std::filesystem::path(m_profile.ProfileFolder(Location::kCurrentUser)) / "crl-cache";
  ASSERT_TRUE(std::filesystem::is_directory(cache));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(cache),
                          std::filesystem::directory_iterator()),
            1);
}

TEST_F(RevocationTest, OutOfDateCacheIsFetchedAgain) {
  CrlServer server;
  const TestCertificate signer = IssueWithPoint(server.Url());
  const std::time_t now = std::time(nullptr);
  server.Serve(m_intermediate.IssueCrl({}, now - 3 * kDay, now - kDay));
  EXPECT_EQ(Verified(signer), CRYPT_E_REVOCATION_OFFLINE);
  server.Serve(CurrentCrl(m_intermediate, {signer}));
  EXPECT_EQ(Verified(signer), CRYPT_E_REVOKED);
  EXPECT_EQ(server.Requests(), 2);
}

TEST_F(RevocationTest, OnlyACrlThatVerifiesIsCachedAndSparesLaterFetches) {
  // The CA's name on another key: what it signs passes for the CA's CRL by
  // name alone.
  const TestAuthority impostor = TestAuthority::CreateRoot(
      CertificateSpec()
          .WithSubject(Name().CommonName("Revocation CA"))
          .WithValidity(std::time(nullptr) - 5 * kDay, std::time(nullptr) + 500 * kDay));
  const Bytes good = CurrentCrl(m_intermediate, {});
  const Bytes forged = CurrentCrl(impostor, {});
  const struct {
    const char* reason;
    Bytes cached;  // in the cache before the first check; none when empty
    Bytes served;
    HRESULT outcome;
    int requests;  // over two checks
    Bytes cached_after;
  } cases[] = {
      {"a CRL signed by another key", {}, forged, CRYPT_E_NO_REVOCATION_CHECK, 2, {}},
      {"a cached CRL signed by another key", forged, good, S_OK, 1, good},
      {"the CA's CRL", {}, good, S_OK, 1, good},
  };
  CrlServer server;
  int row_number = 0;
  for (const auto& row : cases) {
    // A URL of its own per row, so each has a cache file of its own.
    const std::string url = server.Url("/ca.crl?" + std::to_string(++row_number));
    const std::filesystem::path file = CacheFileOf(url);
    if (!row.cached.empty()) WriteWhole(file, row.cached);
    server.Serve(row.served);
    const int requests_before = server.Requests();
    const TestCertificate signer = IssueWithPoint(url);
    EXPECT_EQ(Verified(signer), row.outcome) << row.reason;
    EXPECT_EQ(Verified(signer), row.outcome) << row.reason;
    EXPECT_EQ(server.Requests() - requests_before, row.requests) << row.reason;
    EXPECT_TRUE(ReadWhole(file) == row.cached_after) << row.reason;
  }
}

TEST_F(RevocationTest, DistributionPointWithoutACurrentCrlIsOffline) {
  CrlServer server;
  const ClosedLoopbackPort closed;
  const struct {
    const char* reason;
    std::string url;
    Bytes body;
    int status;
  } cases[] = {
      {"nothing listens", closed.Origin() + "/ca.crl", {}, 200},
      {"not found", server.Url(), CurrentCrl(m_intermediate, {}), 404},
      {"not a CRL", server.Url(), Bytes{'n', 'o', 'p', 'e'}, 200},
      {"another issuer's CRL", server.Url(), CurrentCrl(m_root, {}), 200},
      {"redirect to a file URL", server.Url("/elsewhere"), {}, 200},
  };
  for (const auto& row : cases) {
    server.Serve(row.body, row.status);
    const TestCertificate signer = IssueWithPoint(row.url);
    EXPECT_EQ(Verified(signer), CRYPT_E_REVOCATION_OFFLINE) << row.reason;
    EXPECT_EQ(EndEntityStatus(signer),
              CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION)
        << row.reason;
  }
}

TEST_F(RevocationTest, DistributionPointThatNeverAnswersIsOfflineAfterTheTimeOut) {
  const SilentPort silent;
  const TestCertificate signer =
      IssueWithPoint("http://127.0.0.1:" + std::to_string(silent.Port()) + "/ca.crl");
  RevocationSources sources;
  sources.url_retrieval.timeout_ms = 300;
  EXPECT_EQ(CheckRevocation(signer.Context(), m_intermediate.Certificate().Context(), sources),
            CRYPT_E_REVOCATION_OFFLINE);
}

TEST_F(RevocationTest, VerifyRevocationReportsTheFirstFailureAndFindsIssuers) {
  const TestCertificate sound = m_intermediate.Issue(CertificateSpec());
  const TestCertificate revoked = m_intermediate.Issue(CertificateSpec());
  m_profile.InstallCrl(CurrentCrl(m_intermediate, {revoked}), Location::kCurrentUser);
  const Certificate contexts[] = {sound.Context(), m_intermediate.Certificate().Context(),
                                  revoked.Context()};
  RevocationStatus status;
  EXPECT_FALSE(VerifyRevocation(contexts, ShortTimeOut(), std::nullopt, status));
  EXPECT_EQ(status.index, 2u);
  EXPECT_EQ(status.error, CRYPT_E_REVOKED);
  // An issuer known nowhere.
  const TestAuthority stranger =
      TestAuthority::CreateRoot(CertificateSpec().WithSubject(Name().CommonName("Stranger")));
  const Certificate unknown[] = {stranger.Issue(CertificateSpec()).Context()};
  EXPECT_FALSE(VerifyRevocation(unknown, ShortTimeOut(), std::nullopt, status));
  EXPECT_EQ(status.error, CRYPT_E_NO_REVOCATION_CHECK);
  // ... until a store of the call holds it and its CRL.
  RevocationSources sources = ShortTimeOut();
  sources.stores.push_back(CertStore::OpenMemory());
  ASSERT_TRUE(
      sources.stores[0].AddCertificate(stranger.Certificate().Context(), CERT_STORE_ADD_NEW));
  ASSERT_TRUE(
      sources.stores[0].AddCrl(*Crl::FromDer(CurrentCrl(stranger, {})), CERT_STORE_ADD_NEW));
  EXPECT_TRUE(VerifyRevocation(unknown, sources, std::nullopt, status));
  EXPECT_EQ(status.error, S_OK);
  // ... or it is given as the first one's issuer, its CRL in a store.
  RevocationSources crl_only = ShortTimeOut();
  crl_only.stores.push_back(CertStore::OpenMemory());
  ASSERT_TRUE(
      crl_only.stores[0].AddCrl(*Crl::FromDer(CurrentCrl(stranger, {})), CERT_STORE_ADD_NEW));
  EXPECT_TRUE(VerifyRevocation(unknown, crl_only, stranger.Certificate().Context(), status));
}

}  // namespace
}  // namespace platform::crypt
