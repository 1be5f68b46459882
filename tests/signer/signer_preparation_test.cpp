// PrepareSigner on certificates built to trigger each row of the status
// table, under the four pairs of switches, with CRLs in "CA" and from an
// HTTP distribution point on the loopback.
#include "signer/signer_preparation.h"

#include <gtest/gtest.h>

#include "certs/cert_description.h"
#include "platform/crypt/cert_store.h"
#include "platform/crypt/key_container.h"
#include "tests/support/crl_server.h"
#include "tests/support/temporary_profile.h"
#include "tests/support/test_http_server.h"

namespace varnock {
namespace {

using namespace varnock::testing;
using platform::crypt::Certificate;

constexpr std::time_t kDay = 86400;

// The status texts below begin with a blank, which is part of what PrepareSigner returns; its
// not-found and key container messages have none.
const std::string kNotTimeValid =
    " This certificate or one of the certificates in the certificate chain is not time-valid";
const std::string kNotTimeNested =
    " This certificate or one of the certificates in the certificate chain is not time-nested";
const std::string kUntrustedRoot =
    " Корневой сертификат, находящийся в основе цепочки не является доверенным корневым "
    "сертификатом";
const std::string kPartial =
    " Цепочка сертификатов неполная. На компьютере отсутствует корневой или промежуточный "
    "сертификат";
const std::string kBadSignature =
    " Сертификат подписанта или один из сертификатов в цепочке не имеет корректной подписи";
const std::string kRevoked =
    " Trust for this certificate or one of the certificates in the certificate chain has been "
    "revoked";
const std::string kUnknown =
    " The revocation status of the certificate or one of the certificates in the certificate "
    "chain is unknown";
// Follows kUnknown directly when a list could not be had, so the tests expect kUnknown + kOffline
// as one string.
const std::string kOffline = " Не была проведена проверка списка отозванных сертификатов on-line";

// The constructor issues the authorities but installs nothing; a test picks which authorities and
// lists the profile holds and so which status the chain gets. The validities nest, the root from
// 10 days ago to 3650 ahead and the issuer from 5 days ago to 1000 ahead, so a time fault comes
// only from the signer's own spec.
class PrepareSignerTest : public ::testing::Test {
 protected:
  PrepareSignerTest()
      : m_root(
            TestAuthority::CreateRoot(CertificateSpec()
                                          .WithSubject(Name().CommonName("Preparation Root"))
                                          .WithValidity(Now() - 10 * kDay, Now() + 3650 * kDay))),
        m_issuer(m_root.IssueAuthority(CertificateSpec()
                                           .WithSubject(Name().CommonName("Preparation CA"))
                                           .WithValidity(Now() - 5 * kDay, Now() + 1000 * kDay))) {}

  // Static, since the constructor's initialisers call it before the object is complete.
  static std::time_t Now() { return std::time(nullptr); }

  // Leaving out the issuer gives a partial chain. Leaving out the root lets a test put it in
  // another store.
  void InstallAuthorities(bool root = true, bool issuer = true) {
    if (root) {
      m_profile.Install(m_root.Certificate(), Location::kCurrentUser, "ROOT", KeyBinding::kNone);
    }
    if (issuer) {
      m_profile.Install(m_issuer.Certificate(), Location::kCurrentUser, "CA", KeyBinding::kNone);
    }
  }
  // The root's list revokes nothing, so the issuer's status is known and good; `revoked` goes into
  // the issuer's list. To revoke the installed signer, call InstallSigner first, as it is what
  // sets m_signer.
  void InstallCrls(const std::vector<TestCertificate>& revoked = {}) {
    m_profile.InstallCrl(m_root.IssueCrl({}, Now() - kDay, Now() + 30 * kDay),
                         Location::kCurrentUser);
    m_profile.InstallCrl(m_issuer.IssueCrl(revoked, Now() - kDay, Now() + 30 * kDay),
                         Location::kCurrentUser);
  }
  // A signer of the issuer installed in "MY" with its key; its identifier.
  std::string InstallSigner(CertificateSpec spec = CertificateSpec()) {
    // The subject is set here whatever the spec says, so signers from this helper share one name
    // and are told apart by the uid. Another call replaces m_signer and m_context.
    m_signer = m_issuer.Issue(spec.WithSubject(Name().CommonName("Prepared signer")));
    m_context = m_profile.Install(*m_signer, Location::kCurrentUser);
    return "#" + CertField(*m_context, "uid");
  }

  TemporaryProfile m_profile;
  TestAuthority m_root;
  TestAuthority m_issuer;
  // Both are empty until InstallSigner runs and must not be dereferenced before that.
  std::optional<TestCertificate> m_signer;
  std::optional<Certificate> m_context;
};

// The text under (AValidate, AllCerts) = (false, false), (false, true),
// (true, false), (true, true).
std::vector<std::string> UnderEachSwitch(const std::string& id) {
  // The position of a text is 2 * validate + all_certs: texts[1] is AllCerts alone, texts[2] is
  // AValidate alone.
  std::vector<std::string> texts;
  for (const bool validate : {false, true}) {
    for (const bool all_certs : {false, true}) {
      texts.push_back(PrepareSigner(id, validate, all_certs, "").Error);
    }
  }
  return texts;
}

TEST_F(PrepareSignerTest, ASoundChainGivesATaskWithTheChainWhenAsked) {
  InstallAuthorities();
  InstallCrls();
  const std::string id = InstallSigner();
  const TPreparedSigner all = PrepareSigner(id, true, true, "http://tsa");
  ASSERT_EQ(all.Error, "");
  ASSERT_TRUE(all.Task);
  // The signer comes first, then its issuer, then the root.
  ASSERT_EQ(all.Task->FCerts.size(), 3u);
  EXPECT_TRUE(all.Task->FCerts[0].HasSameEncoding(*m_context));
  EXPECT_TRUE(all.Task->FCerts[1].HasSameEncoding(m_issuer.Certificate().Context()));
  EXPECT_TRUE(all.Task->FCerts[2].HasSameEncoding(m_root.Certificate().Context()));
  EXPECT_EQ(all.Task->FTSSUrl, "http://tsa");
  EXPECT_TRUE(all.Task->FKey);
  // AValidate is still set, so the chain is checked, but without AllCerts the task carries just
  // the signer's certificate.
  const TPreparedSigner alone = PrepareSigner(id, true, false, "");
  ASSERT_TRUE(alone.Task);
  EXPECT_EQ(alone.Task->FCerts.size(), 1u);
}

TEST_F(PrepareSignerTest, NotFoundHasNoLeadingBlank) {
  InstallAuthorities();
  const TPreparedSigner prepared =
      PrepareSigner("#0123456789ABCDEF0123456789ABCDEF", true, true, "");
  EXPECT_EQ(prepared.Error,
            "Сертификат указанного подписчика не найден в хранилище личных сертификатов.");
  EXPECT_FALSE(prepared.Task);
}

TEST_F(PrepareSignerTest, TheMachinesPersonalStoreIsSearchedSecond) {
  InstallAuthorities();
  InstallCrls();
  // InstallSigner is not used, because it installs for the current user, and that store would then
  // supply the signer. The search here is by common name instead of "#" and the uid.
  const TestCertificate machine =
      m_issuer.Issue(CertificateSpec().WithSubject(Name().CommonName("Machine signer")));
  m_profile.Install(machine, Location::kLocalMachine);
  EXPECT_EQ(PrepareSigner("Machine signer", true, true, "").Error, "");
}

TEST_F(PrepareSignerTest, EachStatusUnderTheSwitches) {
  InstallAuthorities();
  InstallCrls();
  // Valid from three days ago until yesterday. It starts after the issuer's start five days ago
  // and ends before the issuer does, so it is nested and expired is the one text expected.
  EXPECT_EQ(UnderEachSwitch(
                InstallSigner(CertificateSpec().WithValidity(Now() - 3 * kDay, Now() - kDay))),
            std::vector<std::string>(4, kNotTimeValid))
      << "expired: refused whatever the switches";
  // Valid today, but ending at day 1001 while the issuer ends at day 1000. That one day past the
  // issuer breaks the nesting without making the certificate expired.
  EXPECT_EQ(UnderEachSwitch(
                InstallSigner(CertificateSpec().WithValidity(Now() - kDay, Now() + 1001 * kDay))),
            std::vector<std::string>(4, kNotTimeNested))
      << "outlives its issuer";
}

TEST_F(PrepareSignerTest, UntrustedRootCountsWithEitherSwitch) {
  // The root is put in "CA" so that the chain can still be completed, but ends in a root that is
  // not trusted. With no root anywhere the fault would be a partial chain instead.
  m_profile.Install(m_root.Certificate(), Location::kCurrentUser, "CA", KeyBinding::kNone);
  InstallAuthorities(false, true);
  InstallCrls();
  EXPECT_EQ(UnderEachSwitch(InstallSigner()),
            (std::vector<std::string>{"", kUntrustedRoot, kUntrustedRoot, kUntrustedRoot}));
}

TEST_F(PrepareSignerTest, PartialChainCountsWithEitherSwitch) {
  // The root is trusted, but the issuer that links the signer to it is absent.
  InstallAuthorities(true, false);
  const std::vector<std::string> texts = UnderEachSwitch(InstallSigner());
  EXPECT_EQ(texts[0], "");
  EXPECT_EQ(texts[1], kPartial);
  // With AValidate other status texts may follow the partial chain's, so only the beginning is
  // compared.
  EXPECT_TRUE(texts[2].starts_with(kPartial)) << texts[2];
  EXPECT_TRUE(texts[3].starts_with(kPartial)) << texts[3];
}

TEST_F(PrepareSignerTest, ABadSignatureCountsWithEitherSwitch) {
  InstallAuthorities();
  InstallCrls();
  const std::string id = InstallSigner();
  // The same certificate with its signature spoilt, bound to the same key.
  Bytes broken(m_context->Der().begin(), m_context->Der().end());
  // The last octet of a certificate's DER lies in its signature value. Flipping one bit, 0x3A to
  // 0x3B for instance, keeps the lengths and the signed part as they were, so the certificate
  // still parses and just its signature is wrong.
  broken.back() ^= 0x01;
  auto spoilt = Certificate::FromDer(broken);
  ASSERT_TRUE(spoilt);
  // Certificate properties are kept outside the DER, so a certificate made from octets has no key
  // binding until this one is copied over.
  const auto key_property = m_context->Property(platform::crypt::CERT_KEY_PROV_INFO_PROP_ID);
  ASSERT_TRUE(key_property);
  spoilt->SetProperty(platform::crypt::CERT_KEY_PROV_INFO_PROP_ID, *key_property);
  auto store =
      platform::crypt::CertStore::OpenSystem("MY", platform::crypt::CERT_SYSTEM_STORE_CURRENT_USER);
  ASSERT_TRUE(store);
  // The sound certificate goes first: both have the same issuer and serial number, and
  // CERT_STORE_ADD_NEW refuses a certificate the store already holds.
  ASSERT_TRUE(store->DeleteCertificate(*m_context));
  ASSERT_TRUE(store->AddCertificate(*spoilt, platform::crypt::CERT_STORE_ADD_NEW));
  // The identifier was taken from the sound certificate and must still find the spoilt one, or the
  // not-found message would appear here.
  EXPECT_EQ(UnderEachSwitch(id),
            (std::vector<std::string>{"", kBadSignature, kBadSignature, kBadSignature}));
}

TEST_F(PrepareSignerTest, RevokedByACrlInCaCountsWithValidate) {
  InstallAuthorities();
  const std::string id = InstallSigner();
  // Installed after the signer, which has to exist before a list can name it.
  InstallCrls({*m_signer});
  // AllCerts alone does not make revocation fatal; AValidate does.
  EXPECT_EQ(UnderEachSwitch(id), (std::vector<std::string>{"", "", kRevoked, kRevoked}));
}

TEST_F(PrepareSignerTest, RevokedByTheCrlOfAnHttpDistributionPoint) {
  InstallAuthorities();
  // Just the root's list is installed. With the issuer's list in the store too, the distribution
  // point would not be what decides.
  m_profile.InstallCrl(m_root.IssueCrl({}, Now() - kDay, Now() + 30 * kDay),
                       Location::kCurrentUser);
  CrlServer server;
  // A list names certificates by serial number, so the two signers get different ones, 51 01 and
  // 51 02, and share the server's address.
  const std::string revoked_id = InstallSigner(
      CertificateSpec().WithSerial({0x51, 0x01}).WithCrlDistributionPoint(server.Url()));
  // Copied now, because the next InstallSigner overwrites m_signer.
  const TestCertificate revoked = *m_signer;
  const std::string sound_id = InstallSigner(
      CertificateSpec().WithSerial({0x51, 0x02}).WithCrlDistributionPoint(server.Url()));
  // Served once both signers exist and before the first check. It names the first signer alone, so
  // the second, which reads the same list, must pass.
  server.Serve(m_issuer.IssueCrl({revoked}, Now() - kDay, Now() + 30 * kDay));
  EXPECT_EQ(UnderEachSwitch(revoked_id), (std::vector<std::string>{"", "", kRevoked, kRevoked}));
  EXPECT_EQ(PrepareSigner(sound_id, true, true, "").Error, "") << "the list names another";
}

TEST_F(PrepareSignerTest, ADistributionPointThatDoesNotAnswer) {
  InstallAuthorities();
  m_profile.InstallCrl(m_root.IssueCrl({}, Now() - kDay, Now() + 30 * kDay),
                       Location::kCurrentUser);
  // Nothing listens on this port, so the list cannot be fetched.
  const ClosedLoopbackPort closed;
  const std::string id =
      InstallSigner(CertificateSpec().WithCrlDistributionPoint(closed.Origin() + "/none.crl"));
  EXPECT_EQ(UnderEachSwitch(id),
            (std::vector<std::string>{"", "", kUnknown + kOffline, kUnknown + kOffline}));
}

TEST_F(PrepareSignerTest, NoListAndNoDistributionPoint) {
  InstallAuthorities();
  m_profile.InstallCrl(m_root.IssueCrl({}, Now() - kDay, Now() + 30 * kDay),
                       Location::kCurrentUser);
  // Neither the store nor the certificate offers a list of its issuer.
  const std::string id = InstallSigner();
  // Having nowhere to ask gives the same texts as asking a server that does not answer.
  EXPECT_EQ(UnderEachSwitch(id),
            (std::vector<std::string>{"", "", kUnknown + kOffline, kUnknown + kOffline}));
}

// A trusted self-signed signer's chain is its root alone, which revocation
// leaves out: no list of its own is needed.
TEST_F(PrepareSignerTest, ATrustedSelfSignedSignerNeedsNoListOfItsOwn) {
  const TestAuthority self =
      TestAuthority::CreateRoot(CertificateSpec()
                                    .WithSubject(Name().CommonName("Self-signed signer"))
                                    .WithValidity(Now() - kDay, Now() + 100 * kDay));
  // Installed twice: here in "MY" with its key, so that it can sign, and next in "ROOT" without
  // one, so that it is trusted.
  const Certificate context = m_profile.Install(self.Certificate(), Location::kCurrentUser);
  m_profile.Install(self.Certificate(), Location::kCurrentUser, "ROOT", KeyBinding::kNone);
  EXPECT_EQ(UnderEachSwitch("#" + CertField(context, "uid")),
            (std::vector<std::string>{"", "", "", ""}));
}

TEST_F(PrepareSignerTest, AMissingKeyContainerAfterTheChecks) {
  InstallAuthorities();
  InstallCrls();
  const std::string id = InstallSigner();
  // The certificate stays in "MY" and its chain is sound, so the checks pass and the failure comes
  // from opening the key.
  ASSERT_TRUE(platform::crypt::DeleteKeyContainer(Location::kCurrentUser,
                                                  m_profile.ContainerName(*m_signer)));
  const TPreparedSigner prepared = PrepareSigner(id, true, true, "");
  EXPECT_EQ(prepared.Error, "Ошибка доступа к контейнеру закрытого ключа.");
  EXPECT_FALSE(prepared.Task);
}

}  // namespace
}  // namespace varnock
