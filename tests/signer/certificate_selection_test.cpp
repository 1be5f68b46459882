// selectCertificate through the user interface: the script backend chooses
// by number or cancels, the none backend cancels, and only signing
// candidates with a key of the current user are listed.
#include "signer/certificate_selection.h"

#include <gtest/gtest.h>

#include "certs/cert_description.h"
#include "tests/support/temporary_profile.h"

namespace varnock {
namespace {

using namespace varnock::testing;

class Selection : public ::testing::Test {
 protected:
  Selection()
      : m_root(TestAuthority::CreateRoot(
            CertificateSpec().WithSubject(Name().CommonName("Sel Root")))) {
    const CertificateSpec signing = CertificateSpec().WithKeyUsage({"digitalSignature"});
    m_first = m_profile.Install(
        m_root.Issue(CertificateSpec(signing).WithSubject(Name().CommonName("Первый"))),
        Location::kCurrentUser);
    // Not listed: no signing usage, no key, the machine's.
    m_profile.Install(m_root.Issue(CertificateSpec().WithSubject(Name().CommonName("No usage"))),
                      Location::kCurrentUser);
    m_profile.Install(
        m_root.Issue(CertificateSpec(signing).WithSubject(Name().CommonName("No key"))),
        Location::kCurrentUser, "MY", KeyBinding::kNone);
    m_profile.Install(
        m_root.Issue(CertificateSpec(signing).WithSubject(Name().CommonName("Machine"))),
        Location::kLocalMachine);
    m_second = m_profile.Install(
        m_root.Issue(CertificateSpec(signing).WithSubject(Name().CommonName("Второй"))),
        Location::kCurrentUser);
  }

  // The answer of a selection with the script's one line, and its log.
  std::pair<std::string, std::string> Select(const std::string& line, const std::string& title,
                                             const std::string& text) {
    const std::string script = m_profile.PathFor("ui-" + line);
    WriteFile(script, line + "\n");
    ScopedEnvironment ui("VARNOCK_UI", "script:" + script);
    std::string answer = SelectCertificateRecord(title, text, "");
    return {answer, ReadFile(script + ".log").value_or("")};
  }

  TemporaryProfile m_profile;
  TestAuthority m_root;
  platform::crypt::Certificate m_first = m_root.Certificate().Context();
  platform::crypt::Certificate m_second = m_root.Certificate().Context();
};

TEST_F(Selection, TheChosenCertificatesRecord) {
  const auto [answer, log] = Select("2", "Выберите сертификат ключа ЭП", "Для подписи");
  EXPECT_EQ(answer, CertDescription(m_second));
  EXPECT_NE(log.find("title: Выберите сертификат ключа ЭП\ntext: Для подписи\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find("certificate 1: Первый, Sel Root, "), std::string::npos) << log;
  EXPECT_NE(log.find("certificate 2: Второй, Sel Root, "), std::string::npos) << log;
  EXPECT_EQ(log.find("certificate 3"), std::string::npos) << log;
  EXPECT_NE(log.find("answer: 2\n"), std::string::npos) << log;
  EXPECT_EQ(Select("1", "t", "").first, CertDescription(m_first));
}

TEST_F(Selection, CancelGivesTheEmptyText) {
  for (const std::string line : {"cancel", "0", "3", ""}) {
    const auto [answer, log] = Select(line, "t", "");
    EXPECT_EQ(answer, "") << line;
    EXPECT_NE(log.find("answer: cancel"), std::string::npos) << line;
  }
  ScopedEnvironment ui("VARNOCK_UI", "none");
  EXPECT_EQ(SelectCertificateRecord("t", "", ""), "");
}

TEST_F(Selection, LongTitlesAreCut) {
  const std::string title(600, 'T');
  const auto [answer, log] = Select("1", title, "");
  EXPECT_NE(log.find("title: " + std::string(511, 'T') + "\n"), std::string::npos);
}

}  // namespace
}  // namespace varnock
