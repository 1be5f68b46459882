// The chain engine: the trust status bits of every problem the signer and
// the checker look at, on chains built for each, and the elements of the
// first simple chain.
#include "platform/crypt/chain_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/base/error_codes.h"
#include "platform/sys/last_error.h"
#include "tests/support/temporary_profile.h"

namespace platform::crypt {
namespace {

using namespace varnock::testing;

constexpr std::time_t kDay = 86400;
// A revocation status that no CRL decided: unknown, and not checked on-line.
constexpr DWORD kNoCrlChecked =
    CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION;

// A root in the user's "ROOT", an intermediate in "CA", and end entities
// of the intermediate. The intermediate outlives an end entity of the
// default validity by months, so they nest whatever the clock does.
class ChainEngineTest : public ::testing::Test {
 protected:
  ChainEngineTest()
      : m_root(TestAuthority::CreateRoot(
            CertificateSpec()
                .WithSubject(Name().CommonName("Chain Root"))
                .WithValidity(std::time(nullptr) - 10 * kDay, std::time(nullptr) + 3650 * kDay))),
        m_intermediate(m_root.IssueAuthority(
            CertificateSpec()
                .WithSubject(Name().CommonName("Chain CA"))
                .WithValidity(std::time(nullptr) - 5 * kDay, std::time(nullptr) + 500 * kDay))) {}

  void InstallAuthorities() {
    m_profile.Install(m_root.Certificate(), Location::kCurrentUser, "ROOT", KeyBinding::kNone);
    m_profile.Install(m_intermediate.Certificate(), Location::kCurrentUser, "CA",
                      KeyBinding::kNone);
  }

  // Empty CRLs of both authorities in "CA", current for a month.
  void InstallEmptyCrls() {
    const std::time_t now = std::time(nullptr);
    m_profile.InstallCrl(m_root.IssueCrl({}, now - kDay, now + 30 * kDay), Location::kCurrentUser);
    m_profile.InstallCrl(m_intermediate.IssueCrl({}, now - kDay, now + 30 * kDay),
                         Location::kCurrentUser);
  }

  TestCertificate IssueEndEntity(CertificateSpec wanted = CertificateSpec()) const {
    return m_intermediate.Issue(wanted.WithSubject(Name().CommonName("Chain Signer")));
  }

  static ChainContext ChainOf(const Certificate& certificate, DWORD flags = 0,
                              std::optional<FileTime> time = std::nullopt) {
    const auto engine = ChainEngine::Create({{}, CERT_CHAIN_CACHE_END_CERT, 2000});
    EXPECT_TRUE(engine.has_value());
    ChainRequest request;
    request.flags = flags;
    request.time = time;
    const auto chain = engine->GetChain(certificate, request);
    EXPECT_TRUE(chain.has_value()) << std::hex << GetLastError();
    return chain.value_or(ChainContext{});
  }

  static std::vector<DWORD> ElementStatuses(const ChainContext& chain) {
    std::vector<DWORD> statuses;
    for (const ChainElement& element : chain.elements) {
      statuses.push_back(element.trust_status.error_status);
    }
    return statuses;
  }

  TemporaryProfile m_profile;
  TestAuthority m_root;
  TestAuthority m_intermediate;
};

TEST_F(ChainEngineTest, SoundChainHasNoErrorAndItsElementsInOrder) {
  InstallAuthorities();
  InstallEmptyCrls();
  for (const KeyType type : {KeyType::kGost2012_256, KeyType::kGost2012_512}) {
    const TestCertificate signer = IssueEndEntity(CertificateSpec().WithKey(type));
    const ChainContext chain =
        ChainOf(signer.Context(), CERT_CHAIN_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT);
    EXPECT_EQ(chain.trust_status.error_status, CERT_TRUST_NO_ERROR);
    ASSERT_EQ(chain.elements.size(), 3u);
    EXPECT_EQ(ElementStatuses(chain), (std::vector<DWORD>{0, 0, 0}));
    const std::vector<Bytes> expected{signer.Der(), m_intermediate.Certificate().Der(),
                                      m_root.Certificate().Der()};
    for (std::size_t i = 0; i < 3; ++i) {
      const auto der = chain.elements[i].certificate.Der();
      EXPECT_EQ(Bytes(der.begin(), der.end()), expected[i]) << i;
    }
    EXPECT_EQ(chain.elements[2].trust_status.info_status & CERT_TRUST_IS_SELF_SIGNED,
              CERT_TRUST_IS_SELF_SIGNED);
    EXPECT_EQ(chain.elements[0].trust_status.info_status & CERT_TRUST_IS_SELF_SIGNED, 0u);
  }
}

TEST_F(ChainEngineTest, ElementsAreTheStoresContexts) {
  InstallAuthorities();
  const Certificate installed = m_profile.Install(IssueEndEntity(), Location::kCurrentUser);
  const ChainContext chain = ChainOf(installed);
  ASSERT_EQ(chain.elements.size(), 3u);
  EXPECT_TRUE(chain.elements[0].certificate.IsSameContext(installed));
  EXPECT_TRUE(chain.elements[0].certificate.Property(CERT_KEY_PROV_INFO_PROP_ID).has_value());
}

// Flips the last octet of the signature value.
Certificate WithBrokenSignature(const TestCertificate& certificate) {
  Bytes der = certificate.Der();
  der.back() ^= 0x01;
  return *Certificate::FromDer(der);
}

TEST_F(ChainEngineTest, EachProblemSetsItsBitOnItsElement) {
  const std::time_t now = std::time(nullptr);
  const struct {
    const char* reason;
    Certificate certificate;
    bool authorities_installed;
    std::vector<DWORD> element_statuses;
  } cases[] = {
      {"expired end entity",
       IssueEndEntity(CertificateSpec().WithValidity(now - 3 * kDay, now - kDay)).Context(),
       true,
       {CERT_TRUST_IS_NOT_TIME_VALID, 0, 0}},
      {"not yet valid end entity",
       IssueEndEntity(CertificateSpec().WithValidity(now + kDay, now + 3 * kDay)).Context(),
       true,
       {CERT_TRUST_IS_NOT_TIME_VALID, 0, 0}},
      {"outlives its issuer",
       IssueEndEntity(CertificateSpec().WithValidity(now - kDay, now + 600 * kDay)).Context(),
       true,
       {CERT_TRUST_IS_NOT_TIME_NESTED, 0, 0}},
      {"starts before its issuer",
       IssueEndEntity(CertificateSpec().WithValidity(now - 6 * kDay, now + kDay)).Context(),
       true,
       {CERT_TRUST_IS_NOT_TIME_NESTED, 0, 0}},
      {"bad signature",
       WithBrokenSignature(IssueEndEntity()),
       true,
       {CERT_TRUST_IS_NOT_SIGNATURE_VALID, 0, 0}},
      {"issuer missing", IssueEndEntity().Context(), false, {CERT_TRUST_IS_PARTIAL_CHAIN}},
  };
  InstallAuthorities();
  for (const auto& row : cases) {
    if (!row.authorities_installed) continue;
    const ChainContext chain = ChainOf(row.certificate);
    EXPECT_EQ(ElementStatuses(chain), row.element_statuses) << row.reason;
    DWORD all = 0;
    for (const DWORD status : row.element_statuses) all |= status;
    EXPECT_EQ(chain.trust_status.error_status, all) << row.reason;
  }
  TemporaryProfile empty;
  for (const auto& row : cases) {
    if (row.authorities_installed) continue;
    const ChainContext chain = ChainOf(row.certificate);
    EXPECT_EQ(ElementStatuses(chain), row.element_statuses) << row.reason;
    EXPECT_EQ(chain.trust_status.error_status, CERT_TRUST_IS_PARTIAL_CHAIN) << row.reason;
  }
}

TEST_F(ChainEngineTest, RootWhoseOwnSignatureFailsIsNeitherSoundNorSelfSigned) {
  auto roots = CertStore::OpenSystem("ROOT", CERT_SYSTEM_STORE_CURRENT_USER);
  ASSERT_TRUE(roots);
  ASSERT_TRUE(roots->AddCertificate(WithBrokenSignature(m_root.Certificate()), CERT_STORE_ADD_NEW));
  m_profile.Install(m_intermediate.Certificate(), Location::kCurrentUser, "CA", KeyBinding::kNone);
  const ChainContext chain = ChainOf(IssueEndEntity().Context());
  ASSERT_EQ(chain.elements.size(), 3u);
  EXPECT_EQ(ElementStatuses(chain), (std::vector<DWORD>{0, 0, CERT_TRUST_IS_NOT_SIGNATURE_VALID}));
  EXPECT_EQ(chain.elements[2].trust_status.info_status & CERT_TRUST_IS_SELF_SIGNED, 0u);
}

TEST_F(ChainEngineTest, IssuerThatMayNotSignCertificatesIsNotValidForUsage) {
  InstallAuthorities();
  const TestAuthority signing_only = m_root.IssueAuthority(
      CertificateSpec()
          .WithSubject(Name().CommonName("Signing Only CA"))
          .WithKeyUsage({"digitalSignature"})
          .WithValidity(std::time(nullptr) - 5 * kDay, std::time(nullptr) + 500 * kDay));
  m_profile.Install(signing_only.Certificate(), Location::kCurrentUser, "CA", KeyBinding::kNone);
  const ChainContext chain = ChainOf(signing_only.Issue(CertificateSpec()).Context());
  EXPECT_EQ(ElementStatuses(chain), (std::vector<DWORD>{0, CERT_TRUST_IS_NOT_VALID_FOR_USAGE, 0}));
}

TEST_F(ChainEngineTest, RootOutsideRootStoreIsUntrusted) {
  m_profile.Install(m_root.Certificate(), Location::kCurrentUser, "CA", KeyBinding::kNone);
  m_profile.Install(m_intermediate.Certificate(), Location::kCurrentUser, "CA", KeyBinding::kNone);
  const ChainContext chain = ChainOf(IssueEndEntity().Context());
  EXPECT_EQ(ElementStatuses(chain), (std::vector<DWORD>{0, 0, CERT_TRUST_IS_UNTRUSTED_ROOT}));
  EXPECT_EQ(chain.trust_status.error_status, CERT_TRUST_IS_UNTRUSTED_ROOT);
}

TEST_F(ChainEngineTest, MachineRootsAndRequestStoreServe) {
  m_profile.Install(m_root.Certificate(), Location::kLocalMachine, "ROOT", KeyBinding::kNone);
  CertStore extra = CertStore::OpenMemory();
  ASSERT_TRUE(extra.AddCertificate(m_intermediate.Certificate().Context(), CERT_STORE_ADD_NEW));
  const auto engine = ChainEngine::Create({});
  ChainRequest request;
  request.additional_store = extra;
  const auto chain = engine->GetChain(IssueEndEntity().Context(), request);
  ASSERT_TRUE(chain);
  EXPECT_EQ(chain->elements.size(), 3u);
  EXPECT_EQ(chain->trust_status.error_status, CERT_TRUST_NO_ERROR);
}

TEST_F(ChainEngineTest, SeveralProblemsAreAllCollected) {
  InstallAuthorities();
  const std::time_t now = std::time(nullptr);
  const TestCertificate expired =
      IssueEndEntity(CertificateSpec().WithValidity(now - 400 * kDay, now - kDay));
  const ChainContext chain =
      ChainOf(WithBrokenSignature(expired), CERT_CHAIN_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT);
  EXPECT_EQ(ElementStatuses(chain),
            (std::vector<DWORD>{CERT_TRUST_IS_NOT_TIME_VALID | CERT_TRUST_IS_NOT_TIME_NESTED |
                                    CERT_TRUST_IS_NOT_SIGNATURE_VALID | kNoCrlChecked,
                                kNoCrlChecked, 0}));
}

TEST_F(ChainEngineTest, TimeOfTheRequestIsTheOneChecked) {
  InstallAuthorities();
  const std::time_t now = std::time(nullptr);
  const Certificate signer =
      IssueEndEntity(CertificateSpec().WithValidity(now - kDay, now + kDay)).Context();
  EXPECT_EQ(ChainOf(signer, 0, FileTimeFromUnix(now)).trust_status.error_status, 0u);
  EXPECT_EQ(ChainOf(signer, 0, FileTimeFromUnix(now + 2 * kDay)).trust_status.error_status,
            CERT_TRUST_IS_NOT_TIME_VALID);
}

TEST_F(ChainEngineTest, CrossCertificatesInACycleAreCyclic) {
  const std::time_t now = std::time(nullptr);
  const auto wanted = [now](const std::shared_ptr<TestKey>& key, const char* name) {
    return CertificateSpec()
        .WithKey(key)
        .WithSubject(Name().CommonName(name))
        .WithValidity(now - kDay, now + 100 * kDay);
  };
  const auto key_a = TestKey::Generate(KeyType::kGost2012_256);
  const auto key_b = TestKey::Generate(KeyType::kGost2012_256);
  const TestAuthority root_a = TestAuthority::CreateRoot(wanted(key_a, "A"));
  const TestAuthority root_b = TestAuthority::CreateRoot(wanted(key_b, "B"));
  // A certified by B and B certified by A; neither root is anywhere.
  m_profile.Install(root_b.IssueAuthority(wanted(key_a, "A")).Certificate(), Location::kCurrentUser,
                    "CA", KeyBinding::kNone);
  m_profile.Install(root_a.IssueAuthority(wanted(key_b, "B")).Certificate(), Location::kCurrentUser,
                    "CA", KeyBinding::kNone);
  const ChainContext chain =
      ChainOf(root_a.Issue(CertificateSpec().WithValidity(now - kDay, now + 10 * kDay)).Context());
  ASSERT_EQ(chain.elements.size(), 3u);
  EXPECT_EQ(ElementStatuses(chain),
            (std::vector<DWORD>{0, 0, CERT_TRUST_IS_CYCLIC | CERT_TRUST_IS_PARTIAL_CHAIN}));
}

TEST_F(ChainEngineTest, RevocationByCrlInCaStore) {
  InstallAuthorities();
  const TestCertificate revoked = IssueEndEntity();
  const TestCertificate sound = IssueEndEntity();
  const std::time_t now = std::time(nullptr);
  m_profile.InstallCrl(m_root.IssueCrl({}, now - kDay, now + 30 * kDay), Location::kCurrentUser);
  m_profile.InstallCrl(m_intermediate.IssueCrl({revoked}, now - kDay, now + 30 * kDay),
                       Location::kLocalMachine);
  const DWORD exclude_root = CERT_CHAIN_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT;
  EXPECT_EQ(ElementStatuses(ChainOf(revoked.Context(), exclude_root)),
            (std::vector<DWORD>{CERT_TRUST_IS_REVOKED, 0, 0}));
  EXPECT_EQ(ElementStatuses(ChainOf(sound.Context(), exclude_root)), (std::vector<DWORD>{0, 0, 0}));
  // Without a revocation flag nothing is looked at.
  EXPECT_EQ(ChainOf(revoked.Context()).trust_status.error_status, 0u);
  // The root has no CRL of its own issuer's: checked with the whole chain only.
  EXPECT_EQ(ElementStatuses(ChainOf(sound.Context(), CERT_CHAIN_REVOCATION_CHECK_CHAIN)),
            (std::vector<DWORD>{0, 0, 0}));
  EXPECT_EQ(ElementStatuses(ChainOf(revoked.Context(), CERT_CHAIN_REVOCATION_CHECK_END_CERT)),
            (std::vector<DWORD>{CERT_TRUST_IS_REVOKED, 0, 0}));
}

// A trusted self-signed certificate is its whole chain: its root, which the
// request leaves out of revocation even as the end certificate.
TEST_F(ChainEngineTest, ALoneRootIsLeftOutOfRevocationWithTheRoot) {
  InstallAuthorities();
  const Certificate root = m_root.Certificate().Context();
  const ChainContext excluded = ChainOf(root, CERT_CHAIN_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT);
  ASSERT_EQ(excluded.elements.size(), 1u);
  EXPECT_EQ(excluded.trust_status.error_status, CERT_TRUST_NO_ERROR)
      << std::hex << excluded.trust_status.error_status;
  EXPECT_FALSE(excluded.elements[0].revocation_result);
  // Asked for by name, the end certificate is checked: no CRL of it here.
  EXPECT_EQ(ChainOf(root, CERT_CHAIN_REVOCATION_CHECK_END_CERT).trust_status.error_status,
            kNoCrlChecked);
}

TEST_F(ChainEngineTest, CrlsThatDoNotCountLeaveTheStatusUnknown) {
  const TestCertificate signer = IssueEndEntity();
  const std::time_t now = std::time(nullptr);
  const TestAuthority impostor =
      TestAuthority::CreateRoot(CertificateSpec().WithSubject(Name().CommonName("Chain CA")));
  const struct {
    const char* reason;
    Bytes crl;
    DWORD status;
  } cases[] = {
      {"no CRL of the intermediate and no distribution point", {}, kNoCrlChecked},
      {"a CRL of another authority with the same name",
       impostor.IssueCrl({signer}, now - kDay, now + 30 * kDay), kNoCrlChecked},
      {"an out-of-date CRL", m_intermediate.IssueCrl({}, now - 30 * kDay, now - kDay),
       kNoCrlChecked},
  };
  for (const auto& row : cases) {
    TrustSources sources{{CertStore::OpenMemory()}, {CertStore::OpenMemory()}};
    ASSERT_TRUE(
        sources.roots[0].AddCertificate(m_root.Certificate().Context(), CERT_STORE_ADD_NEW));
    CertStore& authorities = sources.authorities[0];
    ASSERT_TRUE(
        authorities.AddCertificate(m_intermediate.Certificate().Context(), CERT_STORE_ADD_NEW));
    ASSERT_TRUE(authorities.AddCrl(*Crl::FromDer(m_root.IssueCrl({}, now - kDay, now + 30 * kDay)),
                                   CERT_STORE_ADD_NEW));
    if (!row.crl.empty()) {
      ASSERT_TRUE(authorities.AddCrl(*Crl::FromDer(row.crl), CERT_STORE_ADD_NEW));
    }
    const auto engine = ChainEngine::Create({sources, 0, 2000});
    ChainRequest request;
    request.flags = CERT_CHAIN_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT;
    const auto chain = engine->GetChain(signer.Context(), request);
    ASSERT_TRUE(chain) << row.reason;
    EXPECT_EQ(ElementStatuses(*chain), (std::vector<DWORD>{row.status, 0, 0})) << row.reason;
  }
}

// A CRL check that passed once is remembered; what it was remembered for
// must still be judged afresh: another key under the issuer's name, and
// the time of a later check.
TEST_F(ChainEngineTest, CrlThatPassedOnceIsStillJudgedOnItsIssuerAndTime) {
  const std::time_t now = std::time(nullptr);
  const TestCertificate signer = IssueEndEntity();
  const Bytes root_crl = m_root.IssueCrl({}, now - kDay, now + 30 * kDay);
  const Bytes crl = m_intermediate.IssueCrl({}, now - kDay, now + 30 * kDay);
  const TestAuthority same_name =
      m_root.IssueAuthority(CertificateSpec()
                                .WithSubject(Name().CommonName("Chain CA"))
                                .WithValidity(now - 5 * kDay, now + 500 * kDay));
  const TestCertificate other_signer =
      same_name.Issue(CertificateSpec().WithSubject(Name().CommonName("Chain Signer")));
  const auto check = [&](const TestAuthority& issuer, const TestCertificate& subject,
                         std::time_t at) {
    TrustSources sources{{CertStore::OpenMemory()}, {CertStore::OpenMemory()}};
    EXPECT_TRUE(
        sources.roots[0].AddCertificate(m_root.Certificate().Context(), CERT_STORE_ADD_NEW));
    CertStore& authorities = sources.authorities[0];
    EXPECT_TRUE(authorities.AddCertificate(issuer.Certificate().Context(), CERT_STORE_ADD_NEW));
    EXPECT_TRUE(authorities.AddCrl(*Crl::FromDer(root_crl), CERT_STORE_ADD_NEW));
    EXPECT_TRUE(authorities.AddCrl(*Crl::FromDer(crl), CERT_STORE_ADD_NEW));
    const auto engine = ChainEngine::Create({sources, 0, 2000});
    ChainRequest request;
    request.flags = CERT_CHAIN_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT;
    request.time = FileTimeFromUnix(at);
    const auto chain = engine->GetChain(subject.Context(), request);
    EXPECT_TRUE(chain);
    return chain ? ElementStatuses(*chain) : std::vector<DWORD>{};
  };
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(check(m_intermediate, signer, now), (std::vector<DWORD>{0, 0, 0})) << round;
  }
  EXPECT_EQ(check(same_name, other_signer, now), (std::vector<DWORD>{kNoCrlChecked, 0, 0}));
  EXPECT_EQ(check(m_intermediate, signer, now + 31 * kDay),
            (std::vector<DWORD>{kNoCrlChecked, kNoCrlChecked, 0}));
  EXPECT_EQ(check(m_intermediate, signer, now), (std::vector<DWORD>{0, 0, 0}));
}

// The encoding with its signature's BIT STRING claiming 8 unused bits,
// which no decoder takes, while every field before it stays readable.
Bytes WithUnreadableSignature(Bytes der) {
  const auto header = [&](std::size_t at) {
    return std::size_t{2} + (der[at + 1] & 0x80 ? der[at + 1] & 0x7F : 0);
  };
  const auto element = [&](std::size_t at) {
    std::size_t length = der[at + 1];
    if (length & 0x80) {
      length = 0;
      for (std::size_t i = 0; i < (der[at + 1] & 0x7Fu); ++i)
        length = length << 8 | der[at + 2 + i];
    }
    return header(at) + length;
  };
  std::size_t at = header(0);
  at += element(at);  // to be signed
  at += element(at);  // signature algorithm
  EXPECT_EQ(der[at], 0x03);
  der[at + header(at)] = 0x08;
  return der;
}

// A store file changed by hand: the octets of one encoding replaced by
// others of the same length, written anew.
void ReplaceInStoreFile(const std::string& path, const Bytes& from, const Bytes& to) {
  std::ifstream in(path, std::ios::binary);
  Bytes octets((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  const auto found = std::search(octets.begin(), octets.end(), from.begin(), from.end());
  ASSERT_NE(found, octets.end());
  std::copy(to.begin(), to.end(), found);
  const std::string written = path + ".new";
  std::ofstream(written, std::ios::binary)
      .write(reinterpret_cast<const char*>(octets.data()),
             static_cast<std::streamsize>(octets.size()));
  std::filesystem::rename(written, path);
}

// A certificate or CRL of a store that cannot be decoded wholly any more
// is no issuer and no CRL; the chain is still built from the rest.
TEST_F(ChainEngineTest, StoreEntriesThatNoLongerDecodeArePassedOver) {
  InstallAuthorities();
  InstallEmptyCrls();
  const TestAuthority other =
      TestAuthority::CreateRoot(CertificateSpec().WithSubject(Name().CommonName("Other Root")));
  const std::time_t now = std::time(nullptr);
  const Bytes other_crl = other.IssueCrl({}, now - kDay, now + 30 * kDay);
  m_profile.Install(other.Certificate(), Location::kCurrentUser, "CA", KeyBinding::kNone);
  m_profile.InstallCrl(other_crl, Location::kCurrentUser);
  const std::string store = m_profile.ProfileFolder(Location::kCurrentUser) + "/stores/CA.sst";
  ReplaceInStoreFile(store, other.Certificate().Der(),
                     WithUnreadableSignature(other.Certificate().Der()));
  ReplaceInStoreFile(store, other_crl, WithUnreadableSignature(other_crl));

  const TestCertificate signer = IssueEndEntity();
  EXPECT_EQ(
      ElementStatuses(ChainOf(signer.Context(), CERT_CHAIN_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT)),
      (std::vector<DWORD>{0, 0, 0}));
}

TEST_F(ChainEngineTest, UnknownFlagsAreRefused) {
  EXPECT_FALSE(ChainEngine::Create({{}, 0x4, 0}));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(E_INVALIDARG));
  const auto engine = ChainEngine::Create({});
  ChainRequest request;
  request.flags = 0x1;
  EXPECT_FALSE(engine->GetChain(IssueEndEntity().Context(), request));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(E_INVALIDARG));
}

}  // namespace
}  // namespace platform::crypt
