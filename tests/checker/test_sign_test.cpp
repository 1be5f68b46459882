// testSign on signatures built for each check: the order of the checks,
// every message, and the refusals a verifier owes its users.
#include "checker_test_support.h"
#include "frame/streams.h"
#include "platform/sys/last_error.h"
#include "tests/support/crl_server.h"
#include "tests/support/test_http_server.h"

namespace varnock::testing {
namespace {

constexpr const char* kNoRoot =
    "В составе электронной подписи не представлен корневой сертификат УЦ";
constexpr const char* kLoneSelfSigned =
    "Самоподписанный сертификат, представленный в качестве единственного в электронной подписи, "
    "не является корневым сертификатом УЦ и не обеспечивает идентификацию подписанта.";
constexpr const char* kBadFile =
    "Недопустимый формат файла подписи или в файле подписи отсутствует сертификат подписанта. "
    "Код ошибки: ";
constexpr const char* kNotMatching = "ЭП не соответствует файлу.";

class TestSignChecks : public ::testing::Test {
 protected:
  std::string Check(const std::vector<Certificate>& certificates,
                    const TSignatureChecks& checks = Checks(),
                    const Certificate* signer = nullptr) {
    const Bytes signature =
        SignWith(signer ? *signer : m_chain.context, m_chain.type, certificates, m_document);
    const SignedFiles files = WriteSigned(m_profile, m_document, signature);
    return TestSign(files.data, files.signature, checks);
  }
  // testSign with revocation of a signature by the chain, the chain leaf
  // first; the intermediate's own status is known (its root's list, in the
  // profile, revokes nothing).
  std::string CheckRevocationOf(const Chain& chain) {
    m_profile.InstallCrl(chain.root.IssueCrl({}, Now() - 3600, Now() + kDay),
                         Location::kCurrentUser);
    const SignedFiles files = WriteSigned(
        m_profile, m_document, SignWith(chain.context, chain.type, chain.LeafFirst(), m_document));
    return TestSign(files.data, files.signature, Checks(true));
  }
  Certificate Root() const { return m_chain.root.Certificate().Context(); }
  Certificate Issuer() const { return m_chain.issuer.Certificate().Context(); }

  TemporaryProfile m_profile;
  Chain m_chain{m_profile};
  Bytes m_document = Document(100000);
};

TEST_F(TestSignChecks, AnswersTheChainAndRootChecks) {
  const Certificate leaf = m_chain.context;
  const struct {
    const char* reason;
    std::vector<Certificate> certificates;
    std::string expected;
  } cases[] = {
      {"leaf first", {leaf, Issuer(), Root()}, ""},
      {"root first", {Root(), Issuer(), leaf}, ""},
      {"mixed", {Issuer(), leaf, Root()}, kNotAChain},
      {"mixed the other way", {leaf, Root(), Issuer()}, kNotAChain},
      {"the signer alone", {leaf}, kNoRoot},
      {"no root", {leaf, Issuer()}, kNoRoot},
      {"no certificates",
       {},
       "В подписи не содержится сертификатов. Должна быть представлена цепочка сертификатов до "
       "корневого включительно."},
  };
  for (const auto& entry : cases)
    EXPECT_EQ(Check(entry.certificates), entry.expected) << entry.reason;
}

// The chain engine's judgement of the path, as the signer's chain check
// makes it: an authority below one whose path length allows none is no
// chain of signed certificates, though every link verifies.
TEST_F(TestSignChecks, APathLongerThanAnAuthorityAllowsIsNotAChain) {
  const TestAuthority root = TestAuthority::CreateRoot(
      Spec(KeyType::kGost2012_256, kRootName, Now() - 10 * kDay, Now() + 3650 * kDay));
  const auto chain_under = [&](const CertificateSpec& upper_spec) {
    const TestAuthority upper = root.IssueAuthority(upper_spec);
    const TestAuthority lower = upper.IssueAuthority(
        Spec(KeyType::kGost2012_256, "Lower", Now() - 4 * kDay, Now() + 900 * kDay));
    const Certificate signer =
        m_profile.Install(lower.Issue(CertificateSpec().WithSubject(Name().CommonName("Signer"))),
                          Location::kCurrentUser);
    return Check({signer, lower.Certificate().Context(), upper.Certificate().Context(),
                  root.Certificate().Context()},
                 Checks(), &signer);
  };
  const CertificateSpec upper =
      Spec(KeyType::kGost2012_256, "Upper", Now() - 5 * kDay, Now() + 1000 * kDay);
  EXPECT_EQ(chain_under(upper), "");
  EXPECT_EQ(chain_under(CertificateSpec(upper).WithPathLength(1)), "");
  EXPECT_EQ(chain_under(CertificateSpec(upper).WithPathLength(0)), kNotAChain);
}

TEST_F(TestSignChecks, AnswersALoneSelfSignedCertificateByMode) {
  const TestAuthority self = TestAuthority::CreateRoot(
      Spec(KeyType::kGost2012_256, "Самоподписанный", Now() - kDay, Now() + 100 * kDay));
  const Certificate installed = m_profile.Install(self.Certificate(), Location::kCurrentUser);
  EXPECT_EQ(Check({installed}, Checks(false, false), &installed), kLoneSelfSigned);
  EXPECT_EQ(Check({installed}, Checks(false, true), &installed),
            "Корневой сертификат, использованный в подписи, не найден в списке доверенных "
            "корневых сертификатов компьютера.");
  m_profile.Install(self.Certificate(), Location::kCurrentUser, "ROOT", KeyBinding::kNone);
  EXPECT_EQ(Check({installed}, Checks(false, true), &installed), "");
  // Its one certificate is the root, which revocation leaves out.
  EXPECT_EQ(Check({installed}, Checks(true, true), &installed), "");
}

TEST_F(TestSignChecks, NamesTheFirstCertificateOutOfItsValidity) {
  TemporaryProfile profile;
  const Chain expired(
      profile, KeyType::kGost2012_256, {},
      Spec(KeyType::kGost2012_256, "Просроченный УЦ", FromUtc(2012, 3, 5), FromUtc(2013, 11, 20)));
  const Bytes signature = SignWith(expired.context, expired.type,
                                   {expired.context, expired.issuer.Certificate().Context(),
                                    expired.root.Certificate().Context()},
                                   m_document);
  const SignedFiles files = WriteSigned(profile, m_document, signature);
  EXPECT_EQ(
      TestSign(files.data, files.signature, Checks()),
      "Срок действия одного из сертификатов, представленных в составе подписи, закончился или "
      "не наступил. Просроченный УЦ (действителен с 5/3/2012 по 20/11/2013)");
}

TEST_F(TestSignChecks, AnswersWhatTheSignatureValueGives) {
  const SignedFiles files =
      WriteSigned(m_profile, m_document,
                  SignWith(m_chain.context, m_chain.type, m_chain.LeafFirst(), m_document));
  EXPECT_EQ(TestSign(files.data, files.signature, Checks()), "");
  Bytes changed = m_document;
  changed[5000] ^= 1;
  WriteFile(files.data, changed);
  EXPECT_EQ(TestSign(files.data, files.signature, Checks()), kNotMatching);
  // A signature value that does not verify.
  WriteFile(files.data, m_document);
  auto signature = *ReadFile(files.signature);
  signature[signature.size() - 10] ^= 1;
  WriteFile(files.signature, Bytes(signature.begin(), signature.end()));
  EXPECT_EQ(TestSign(files.data, files.signature, Checks()), kNotMatching);
  // A signer whose certificate the signature does not carry.
  const Chain other(m_profile);
  const SignedFiles foreign =
      WriteSigned(m_profile, m_document,
                  SignWith(other.context, other.type, m_chain.LeafFirst(), m_document), "foreign");
  EXPECT_EQ(TestSign(foreign.data, foreign.signature, Checks()),
            "Ошибка проверки подписи :8009100E.");
}

TEST_F(TestSignChecks, AnswersSignatureFilesThatAreNone) {
  const std::string text = m_profile.PathFor("text.sig");
  WriteFile(text, Bytes{'h', 'e', 'l', 'l', 'o'});
  EXPECT_EQ(TestSign(m_profile.PathFor("missing"), text, Checks()),
            std::string(kBadFile) + "2148086027");
  // More certificates than the list has room for.
  std::vector<Certificate> many(102, Root());
  many.front() = m_chain.context;
  EXPECT_EQ(Check(many), std::string(kBadFile) + "2148077569");
}

TEST_F(TestSignChecks, RaisesForFilesItCannotOpen) {
  EXPECT_THROW(TestSign(m_profile.PathFor("doc"), m_profile.PathFor("missing.sig"), Checks()),
               EFOpenError);
  const Bytes signature = SignWith(m_chain.context, m_chain.type, m_chain.LeafFirst(), m_document);
  const SignedFiles files = WriteSigned(m_profile, m_document, signature);
  std::filesystem::remove(files.data);
  try {
    TestSign(files.data, files.signature, Checks());
    ADD_FAILURE() << "no error";
  } catch (const EFOpenError& error) {
    EXPECT_TRUE(error.Message().starts_with("Cannot open file \"" + files.data + "\". "))
        << error.Message();
  }
  // An earlier check's message comes first.
  const SignedFiles mixed = WriteSigned(
      m_profile, m_document,
      SignWith(m_chain.context, m_chain.type, {Issuer(), m_chain.context, Root()}, m_document),
      "mixed");
  std::filesystem::remove(mixed.data);
  EXPECT_EQ(TestSign(mixed.data, mixed.signature, Checks()), kNotAChain);
}

TEST_F(TestSignChecks, RefusesAChainWhoseIssuerIsNoAuthority) {
  // The intermediate's key signs the leaf, but its certificate is an end
  // entity's.
  const TestCertificate entity = m_chain.root.Issue(
      Spec(KeyType::kGost2012_256, "Не УЦ", Now() - 5 * kDay, Now() + 1000 * kDay));
  const TestCertificate leaf = TestAuthority::ActingAs(entity).Issue(
      Spec(KeyType::kGost2012_256, "Лист", Now() - kDay, Now() + 100 * kDay));
  const Certificate installed = m_profile.Install(leaf, Location::kCurrentUser);
  EXPECT_EQ(Check({installed, entity.Context(), Root()}, Checks(), &installed), kNotAChain);
}

TEST_F(TestSignChecks, TakesAVersion1CertificateForAnAuthorityOnlyAsARoot) {
  const auto chain_of = [&](const TestAuthority& root, const TestAuthority& issuer) {
    const Certificate installed = m_profile.Install(
        issuer.Issue(Spec(KeyType::kGost2012_256, "Лист", Now() - kDay, Now() + 100 * kDay)),
        Location::kCurrentUser);
    return Check({installed, issuer.Certificate().Context(), root.Certificate().Context()},
                 Checks(), &installed);
  };
  const TestAuthority old_root = TestAuthority::CreateRoot(
      Spec(KeyType::kGost2012_256, "Корень v1", Now() - 10 * kDay, Now() + 3650 * kDay)
          .AsVersion1());
  EXPECT_EQ(
      chain_of(old_root, old_root.IssueAuthority(Spec(KeyType::kGost2012_256, "УЦ",
                                                      Now() - 5 * kDay, Now() + 1000 * kDay))),
      "");
  const TestAuthority old_issuer = m_chain.root.IssueAuthority(
      Spec(KeyType::kGost2012_256, "УЦ v1", Now() - 5 * kDay, Now() + 1000 * kDay).AsVersion1());
  EXPECT_EQ(chain_of(m_chain.root, old_issuer), kNotAChain);
}

TEST_F(TestSignChecks, RefusesASignerThatIsNotTheLeaf) {
  const Certificate issuer_with_key =
      m_profile.Install(m_chain.issuer.Certificate(), Location::kCurrentUser);
  EXPECT_EQ(Check(m_chain.LeafFirst(), Checks(), &issuer_with_key), kNotAChain);
}

TEST_F(TestSignChecks, AppliesTheKeyUsageFilterWhenGiven) {
  TemporaryProfile profile;
  const Chain chain(profile, KeyType::kGost2012_256,
                    CertificateSpec().WithExtendedKeyUsage({"1.3.6.1.5.5.7.3.4"}));
  const SignedFiles files = WriteSigned(
      profile, m_document, SignWith(chain.context, chain.type, chain.LeafFirst(), m_document));
  TSignatureChecks checks = Checks();
  EXPECT_EQ(TestSign(files.data, files.signature, checks), "");
  checks.aKeyUsageIds = "1.3.6.1.5.5.7.3.4";
  EXPECT_EQ(TestSign(files.data, files.signature, checks), "");
  checks.aKeyUsageIds = "1.3.6.1.5.5.7.3.2";
  EXPECT_EQ(TestSign(files.data, files.signature, checks),
            "Сертификат подписанта не предназначен для требуемых целей использования ключа.");
}

TEST_F(TestSignChecks, AnswersEveryRevocationStatusItCanMeet) {
  // A signer without a distribution point, no list anywhere.
  EXPECT_EQ(Check(m_chain.LeafFirst(), Checks(true)), kNoRevocationCheck);
  CrlServer server;
  const Chain chain(m_profile, KeyType::kGost2012_256,
                    CertificateSpec().WithCrlDistributionPoint(server.Url()));
  EXPECT_EQ(CheckRevocationOf(chain), kOffline);
  server.Serve(chain.issuer.IssueCrl({chain.signer}, Now() - 3600, Now() + kDay));
  EXPECT_EQ(CheckRevocationOf(chain), kRevoked);
  const SignedFiles files = WriteSigned(
      m_profile, m_document, SignWith(chain.context, chain.type, chain.LeafFirst(), m_document));
  EXPECT_EQ(TestSign(files.data, files.signature, Checks(false)), "");
}

// The distribution points come with the signature, so only plain http ones
// are fetched, and a redirect is not followed, not even to the same list.
TEST_F(TestSignChecks, FetchesDistributionPointsInPlainHttpOnly) {
  const TlsAuthority tls;
  m_profile.Install(tls.root.Certificate(), Location::kCurrentUser, "ROOT", KeyBinding::kNone);
  std::string list;  // the signer's issuer's, revoking nothing
  const auto serve = [&list](const HttpExchange& request) {
    if (request.path == "/moved") {
      return HttpReply{.status = 302, .headers = {{"Location", "/ca.crl"}}};
    }
    return HttpReply{.body = list};
  };
  TestHttpServer http(serve);
  TestHttpServer https(serve, &tls.server);
  const struct {
    const char* reason;
    std::string url;
    std::string expected;
  } cases[] = {
      {"http", http.Origin() + "/ca.crl", ""},
      {"a redirect to that list", http.Origin() + "/moved", kOffline},
      {"https, from a trusted server", https.Origin() + "/ca.crl", kNoRevocationCheck},
  };
  for (const auto& row : cases) {
    const Chain chain(m_profile, KeyType::kGost2012_256,
                      CertificateSpec().WithCrlDistributionPoint(row.url));
    const Bytes crl = chain.issuer.IssueCrl({}, Now() - 3600, Now() + kDay);
    list.assign(crl.begin(), crl.end());
    EXPECT_EQ(CheckRevocationOf(chain), row.expected) << row.reason;
  }
  ASSERT_EQ(http.Requests().size(), 2u);
  EXPECT_EQ(http.Requests()[1].path, "/moved");
  EXPECT_TRUE(https.Requests().empty());
}

// One time for all the fetches of the call, however many points there are.
TEST_F(TestSignChecks, GivesAllDistributionPointsOneDeadline) {
  const ScopedEnvironment timeouts("VARNOCK_HTTP_TIMEOUTS", "1000,1000,300");
  TestHttpServer silent([](const HttpExchange&) { return HttpReply{.silent = true}; });
  CertificateSpec spec;
  for (const char* name : {"/a.crl", "/b.crl", "/c.crl"}) {
    spec.WithCrlDistributionPoint(silent.Origin() + name);
  }
  const Chain chain(m_profile, KeyType::kGost2012_256, spec);
  EXPECT_EQ(CheckRevocationOf(chain), kOffline);
  // The first point took the whole time; the others were not asked.
  ASSERT_EQ(silent.Requests().size(), 1u);
  EXPECT_EQ(silent.Requests()[0].path, "/a.crl");
}

}  // namespace
}  // namespace varnock::testing
