// The root trust check: trusted roots, trusted lists, cross-certificates,
// and the anchors a verifier must refuse.
#include "checker/trust_anchors.h"

#include "checker_test_support.h"
#include "tests/support/command.h"

namespace varnock::testing {
namespace {

// Calls CheckRootTrust with a certificate, the path of a trusted list and the path of a
// cross-certificate file, and compares the text it returns; an empty text means trust and any
// other is the reason for refusal. With both paths empty the "ROOT" store decides, with the second
// argument set an XML list is read, and with the third a PKCS #7 file has to lead from the root to
// a self-issued head. The TrustAnchors fixture gives each test a new profile and certificate
// chain. Its helpers write the input files into that profile under fixed names and hand back their
// paths.
constexpr const char* kNotInRoot =
    "Корневой сертификат, использованный в подписи, не найден в списке доверенных корневых "
    "сертификатов компьютера.";
constexpr const char* kNotInList =
    "Использованный в подписи корневой сертификат отсутствует в файле доверенных УЦ, а также в "
    "списке доверенных корневых сертификатов компьютера.";
constexpr const char* kNoCross =
    "Для представленного в электронной подписи корневого сертификата отсутствует "
    "кросс-сертификат, выданный ГУЦ";
constexpr const char* kCrossNotVerified =
    "Для представленного в электронной подписи корневого сертификата не удалось проверить "
    "действительность кросс-сертификата, выданного ГУЦ";
constexpr const char* kEtsi = "http://uri.etsi.org/02231/v2#";

// Cuts the armour off: the text after the first line break starts the body, and the body ends
// where the "----- END" line begins. The line breaks inside the body stay, so the XML elements
// built from it hold text of several lines.
std::string Base64(const TestCertificate& certificate) {
  std::string text = Armoured(certificate.Der(), "\n");
  text = text.substr(text.find('\n') + 1);
  return text.substr(0, text.find("----- END"));
}

// A trusted list of the ETSI form with the dates and certificates given.
std::string TrustedList(const std::string& issued, const std::string& next,
                        const std::vector<TestCertificate>& listed,
                        const std::vector<TestCertificate>& in_signature = {}) {
  // Both dates are pasted in exactly as given, so a test can pass one the parser rejects, such as
  // "2012-03-01T00:00:00Z".
  std::string text = std::string("<?xml version=\"1.0\"?>\n<tsl:TrustStatusList xmlns:tsl=\"") +
                     kEtsi + "\"><tsl:SchemeInformation><tsl:ListIssueDateTime>" + issued +
                     "</tsl:ListIssueDateTime><tsl:NextUpdate><tsl:dateTime>" + next +
                     "</tsl:dateTime></tsl:NextUpdate></tsl:SchemeInformation>";
  for (const TestCertificate& certificate : listed) {
    text += "<tsl:DigitalId><tsl:X509Certificate>" + Base64(certificate) +
            "</tsl:X509Certificate></tsl:DigitalId>";
  }
  // The signature block is written even when it holds no certificates. Those inside it sit under
  // ds:X509Certificate and outside any tsl:DigitalId, which is how a test can show that the signer
  // of a list is not thereby listed.
  text += "<ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\">";
  for (const TestCertificate& certificate : in_signature) {
    text += "<ds:X509Certificate>" + Base64(certificate) + "</ds:X509Certificate>";
  }
  return text + "</ds:Signature></tsl:TrustStatusList>";
}

class TrustAnchors : public ::testing::Test {
 protected:
  // Gives back the path so that a call can stand directly as an argument of CheckRootTrust.
  // Writing the same name again leaves the path as it was and changes only what is read there.
  std::string Write(const std::string& name, const std::string& text) const {
    WriteFile(m_profile.PathFor(name), OctetsOf(text));
    return m_profile.PathFor(name);
  }
  // The certificates in a PKCS #7 file, as openssl crl2pkcs7 writes it.
  std::string CrossFile(const std::vector<TestCertificate>& certificates) const {
    // The certificates are joined into one PEM file, in the order given, and openssl turns that
    // file into a DER store. The names are fixed, so a path from an earlier call leads to the
    // contents of the latest one.
    std::string pem;
    for (const TestCertificate& certificate : certificates) pem += certificate.Pem();
    const std::string source = Write("cross.pem", pem);
    const std::string target = m_profile.PathFor("cross.p7b");
    // Without -nocrl openssl would wait for a revocation list as input. The error stream is folded
    // into the output so that a failed run explains itself in the message below.
    const auto result = RunCommand("openssl crl2pkcs7 -nocrl -certfile '" + source +
                                   "' -outform DER -out '" + target + "' 2>&1");
    // An ASSERT macro returns without a value and cannot stand in a function that returns a
    // string, so a failed conversion is recorded and the path is returned all the same.
    EXPECT_EQ(result.exit_status, 0) << result.output;
    return target;
  }
  std::string List(const std::string& issued, const std::string& next,
                   const std::vector<TestCertificate>& listed,
                   const std::vector<TestCertificate>& in_signature = {}) const {
    return Write("tsl.xml", TrustedList(issued, next, listed, in_signature));
  }
  Certificate Root() const { return m_chain.root.Certificate().Context(); }

  // Must stay above m_chain: members are built in the order of declaration and destroyed in
  // reverse, and the chain is built from the profile.
  TemporaryProfile m_profile;
  Chain m_chain{m_profile};
};

TEST_F(TrustAnchors, TrustsTheComputersRootsWhenNoPathIsSet) {
  // The refusals before the installation matter as much as the trust after it: they show that the
  // chain alone does not put its root among the trusted ones.
  EXPECT_EQ(CheckRootTrust(Root(), "", ""), kNotInRoot);
  // The last certificate's issuer in "ROOT" is as good as the root itself.
  const Certificate intermediate = m_chain.issuer.Certificate().Context();
  EXPECT_EQ(CheckRootTrust(intermediate, "", ""), kNotInRoot);
  m_profile.Install(m_chain.root.Certificate(), Location::kCurrentUser, "ROOT", KeyBinding::kNone);
  EXPECT_EQ(CheckRootTrust(Root(), "", ""), "");
  EXPECT_EQ(CheckRootTrust(intermediate, "", ""), "");
}

TEST_F(TrustAnchors, RefusesARootThatOnlyBearsATrustedName) {
  m_profile.Install(m_chain.root.Certificate(), Location::kCurrentUser, "ROOT", KeyBinding::kNone);
  // Carries the name of the real root and is within its dates, so neither the name nor the
  // validity can be what gets it refused.
  const TestAuthority impostor = TestAuthority::CreateRoot(
      Spec(KeyType::kGost2012_256, kRootName, Now() - kDay, Now() + 100 * kDay));
  EXPECT_EQ(CheckRootTrust(impostor.Certificate().Context(), "", ""), kNotInRoot);
  // The list is in force, issued in 2000 and next due in 9999, and names the real root. Setting a
  // list path also changes the refusal, from kNotInRoot to kNotInList.
  const std::string list =
      List("2000-01-01T00:00:00", "9999-01-01T00:00:00", {m_chain.root.Certificate()});
  EXPECT_EQ(CheckRootTrust(impostor.Certificate().Context(), list, ""), kNotInList);
}

TEST_F(TrustAnchors, TriesEveryAnchorOfTheIssuersName) {
  // An authority of the root's name with another key comes first.
  const TestAuthority namesake = TestAuthority::CreateRoot(
      Spec(KeyType::kGost2012_256, kRootName, Now() - kDay, Now() + 100 * kDay));
  const Certificate intermediate = m_chain.issuer.Certificate().Context();
  // The namesake is listed first on purpose: a search that stopped at the first certificate with
  // the issuer's name would try the wrong key and refuse.
  const std::string list = List("2000-01-01T00:00:00", "9999-01-01T00:00:00",
                                {namesake.Certificate(), m_chain.root.Certificate()});
  EXPECT_EQ(CheckRootTrust(intermediate, list, ""), "");
  // With the namesake alone in the store the answer is a refusal; adding the real root beside it
  // turns the answer to trust, so the namesake does not block the search.
  m_profile.Install(namesake.Certificate(), Location::kCurrentUser, "ROOT", KeyBinding::kNone);
  EXPECT_EQ(CheckRootTrust(intermediate, "", ""), kNotInRoot);
  m_profile.Install(m_chain.root.Certificate(), Location::kCurrentUser, "ROOT", KeyBinding::kNone);
  EXPECT_EQ(CheckRootTrust(intermediate, "", ""), "");
}

TEST_F(TrustAnchors, ShowsOneMessageBoxHoweverManyListedCertificatesAreSpoilt) {
  std::string text =
      TrustedList("2000-01-01T00:00:00", "9999-01-01T00:00:00", {m_chain.root.Certificate()});
  const std::string spoilt =
      "<tsl:DigitalId><tsl:X509Certificate>AAAA</tsl:X509Certificate></tsl:DigitalId>";
  // The three spoilt entries go in front of the first real one, so the reader has to get past all
  // of them before it reaches the root.
  text.insert(text.find("<tsl:DigitalId>"), spoilt + spoilt + spoilt);
  const std::string list = Write("tsl.xml", text);
  const std::string script = m_profile.PathFor("answers");
  WriteFile(script, OctetsOf(""));
  // A named object, so that the setting lasts through the check below; the boxes shown are then
  // read from the script's path with ".log" added.
  const ScopedEnvironment ui("VARNOCK_UI", "script:" + script);
  EXPECT_EQ(CheckRootTrust(Root(), list, ""), "");
  const std::string shown = ReadFile(script + ".log").value_or("");
  // The first and last occurrence coincide when there is one box, but also when there is none,
  // since both searches then give npos. The next check rules out that second case.
  EXPECT_EQ(shown.find("caption:"), shown.rfind("caption:")) << shown;
  EXPECT_NE(shown.find("caption:"), std::string::npos) << "no box at all";
}

TEST_F(TrustAnchors, JudgesTheTrustedList) {
  // Paired so that one date at a time is wrong: future with future fails on the issue date alone,
  // past with past on the next update alone.
  const std::string past = "2000-01-01T00:00:00";
  const std::string future = "9999-01-01T00:00:00";
  const TestCertificate root = m_chain.root.Certificate();
  const TestCertificate other =
      TestAuthority::CreateRoot(Spec(KeyType::kGost2012_256, "Другой", Now() - kDay, Now() + kDay))
          .Certificate();
  const std::string missing = m_profile.PathFor("missing.xml");
  // Known before the file exists, because the expected messages in the table quote it.
  const std::string tsl = m_profile.PathFor("tsl.xml");
  EXPECT_EQ(CheckRootTrust(Root(), missing, ""),
            " Файл доверенных УЦ \"" + missing + "\" не найден.");
  const struct {
    const char* reason;
    // An empty text marks an entry that the loop passes over; the case it describes is checked
    // after the loop, with the intermediate certificate in place of the root.
    std::string text;
    // Also covers errors raised while the list is read: the conversion error for the seconds field
    // "00Z" comes back as the returned text and does not escape as an exception.
    std::string expected;
  } cases[] = {
      {"the root listed", TrustedList(past, future, {other, root}), ""},
      {"its issuer listed, for a root candidate that is not self-issued", "", ""},
      {"a future list", TrustedList(future, future, {root}),
       " Файл доверенных УЦ \"" + tsl + "\" имеет дату выпуска большую чем текущая."},
      {"an outdated list", TrustedList(past, past, {root}),
       " Файл доверенных УЦ \"" + tsl + "\" устарел. Требуется установить новый файл."},
      {"dates with a zone", TrustedList("2012-03-01T00:00:00Z", future, {root}),
       "'00Z' is not a valid integer value"},
      {"no certificates", TrustedList(past, future, {}), kNotInList},
      {"the root only in the list's signature", TrustedList(past, future, {other}, {root}),
       kNotInList},
      {"not XML", "<tsl:TrustStatusList>",
       " Файл доверенных УЦ \"" + tsl + "\" не может быть загружен."},
      {"no issue date", std::string("<tsl:TrustStatusList xmlns:tsl=\"") + kEtsi + "\"/>",
       "В файле доверенных УЦ \"" + tsl +
           "\" отсутствует элемент "
           "tsl:TrustStatusList/tsl:SchemeInformation/tsl:ListIssueDateTime."},
  };
  for (const auto& entry : cases) {
    if (entry.text.empty()) continue;
    Write("tsl.xml", entry.text);
    EXPECT_EQ(CheckRootTrust(Root(), tsl, ""), entry.expected) << entry.reason;
  }
  // The returned path is not needed, as tsl already names the file. Only the root is listed, so
  // the intermediate is trusted through its issuer.
  List(past, future, {root});
  EXPECT_EQ(CheckRootTrust(m_chain.issuer.Certificate().Context(), tsl, ""), "");
  // Without the XML component the list cannot be read, and that is never trust.
  ScopedEnvironment hidden("VARNOCK_UNREGISTER", std::string("Microsoft.XMLDOM"));
  // The file still lists the root and is in force, so the hidden component alone accounts for the
  // refusal.
  EXPECT_EQ(CheckRootTrust(Root(), tsl, ""), "Invalid class string");
}

TEST_F(TrustAnchors, FollowsCrossCertificatesToTheHeadAuthority) {
  const TestAuthority head = TestAuthority::CreateRoot(
      Spec(KeyType::kGost2012_256, "ГУЦ", Now() - 10 * kDay, Now() + 3650 * kDay));
  // Makes the path two links long: the cross-certificate is issued by this authority, and this
  // authority by the self-issued head.
  const TestAuthority head_issuer = head.IssueAuthority(
      Spec(KeyType::kGost2012_256, "УЦ ГУЦ", Now() - 10 * kDay, Now() + 3000 * kDay));
  // Takes over both the key and the name of the real root, which is what makes the result a
  // cross-certificate for it.
  const CertificateSpec for_root = CertificateSpec()
                                       .WithKey(m_chain.root.Certificate().Key())
                                       .WithSubject(Name().CommonName(kRootName))
                                       .WithValidity(Now() - kDay, Now() + 1000 * kDay);
  const TestCertificate cross = head_issuer.Issue(for_root);
  const std::string missing = m_profile.PathFor("missing.p7b");
  const std::string garbage = Write("garbage.p7b", "not a store");
  // The file is missing here too, yet the answer is about the absent root: a certificate that is
  // not self-issued is refused before the file's absence is reported.
  EXPECT_EQ(CheckRootTrust(m_chain.issuer.Certificate().Context(), "", missing),
            "В составе электронной подписи не представлен корневой сертификат УЦ");
  EXPECT_EQ(CheckRootTrust(Root(), "", missing),
            "Внутренняя ошибка: Не найден файл, содержащий список кросс-сертификатов " + missing);
  EXPECT_EQ(
      CheckRootTrust(Root(), "", garbage),
      "Внутренняя ошибка: Неверный формат файла содержащего список кросс-сертификатов " + garbage);
  // The computer's roots do not count in this branch.
  m_profile.Install(m_chain.root.Certificate(), Location::kCurrentUser, "ROOT", KeyBinding::kNone);
  EXPECT_EQ(CheckRootTrust(Root(), "", CrossFile({head.Certificate()})), kNoCross);
  EXPECT_EQ(
      CheckRootTrust(Root(), "", CrossFile({cross, head_issuer.Certificate(), head.Certificate()})),
      "");
  // A link missing, or one that does not verify.
  EXPECT_EQ(CheckRootTrust(Root(), "", CrossFile({cross, head.Certificate()})), kCrossNotVerified);
  // Self-issued under the name of the real issuer, so a walk that went by names alone would end
  // here and trust it.
  const TestAuthority forged_issuer = TestAuthority::CreateRoot(
      Spec(KeyType::kGost2012_256, "УЦ ГУЦ", Now() - 10 * kDay, Now() + 3000 * kDay));
  EXPECT_EQ(CheckRootTrust(Root(), "", CrossFile({cross, forged_issuer.Certificate()})),
            kCrossNotVerified)
      << "a certificate of the issuer's name counts only when its key verifies the link";
}

TEST_F(TrustAnchors, RefusesCrossCertificatesThatDoNotHold) {
  const TestAuthority head = TestAuthority::CreateRoot(
      Spec(KeyType::kGost2012_256, "ГУЦ", Now() - 10 * kDay, Now() + 3650 * kDay));
  // Certified for another key under the root's name.
  const TestCertificate other_key =
      head.Issue(CertificateSpec().WithSubject(Name().CommonName(kRootName)));
  // The name matches but the key does not, so the answer is that no cross-certificate exists, not
  // that one failed to verify.
  EXPECT_EQ(CheckRootTrust(Root(), "", CrossFile({other_key, head.Certificate()})), kNoCross);
  // Out of its validity.
  const CertificateSpec for_root = CertificateSpec()
                                       .WithKey(m_chain.root.Certificate().Key())
                                       .WithSubject(Name().CommonName(kRootName));
  // Ran out a day ago. It matches the root's key and name, so it is found and then fails, which
  // gives the other message. The copy leaves for_root unchanged for the loop below.
  const TestCertificate expired =
      head.Issue(CertificateSpec(for_root).WithValidity(Now() - 100 * kDay, Now() - kDay));
  EXPECT_EQ(CheckRootTrust(Root(), "", CrossFile({expired, head.Certificate()})),
            kCrossNotVerified);
  // Issuers that name each other and never reach a self-issued certificate.
  const auto key_a = TestKey::Generate(KeyType::kGost2012_256);
  const auto key_b = TestKey::Generate(KeyType::kGost2012_256);
  // These two self-issued certificates serve only to sign and stay out of the file; with either of
  // them in it, the walk could come to an end.
  const TestAuthority as_a = TestAuthority::CreateRoot(
      CertificateSpec().WithKey(key_a).WithSubject(Name().CommonName("A")));
  const TestAuthority as_b = TestAuthority::CreateRoot(
      CertificateSpec().WithKey(key_b).WithSubject(Name().CommonName("B")));
  const TestCertificate a_by_b =
      as_b.Issue(CertificateSpec().WithKey(key_a).WithSubject(Name().CommonName("A")));
  const TestCertificate b_by_a =
      as_a.Issue(CertificateSpec().WithKey(key_b).WithSubject(Name().CommonName("B")));
  const TestCertificate looped = as_a.Issue(for_root);
  // The walk goes from the root's certificate to A, issued by B, then to B, issued by A, and so
  // back to A. The signatures fit at every step, so the check has to notice by itself that it is
  // getting nowhere.
  EXPECT_EQ(CheckRootTrust(Root(), "", CrossFile({looped, a_by_b, b_by_a})), kCrossNotVerified);
}

}  // namespace
}  // namespace varnock::testing
