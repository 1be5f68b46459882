// selectCertificate of the loaded library's signer on a real display: the
// zenity list under Xvfb, a screenshot of it kept beside the message boxes',
// answered with keys as a user would, and the record that reaches the host.
#include <future>

#include "signer_test_support.h"
#include "tests/support/xvfb_display.h"

namespace varnock::testing {
namespace {

struct SelectionCase {
  const char* name;
  const char* keys;
  int chosen;  // 0 or 1 among the two signing certificates; -1: cancelled
};

class DesktopSelection : public ::testing::TestWithParam<SelectionCase> {
 protected:
  void SetUp() override {
    if (!m_display.Missing().empty()) GTEST_SKIP() << m_display.Missing() << " is not installed";
  }

  TemporaryProfile m_profile;
  TestAuthority m_root = TestAuthority::CreateRoot(
      AuthoritySpec().WithSubject(Name().CommonName("Удостоверяющий центр")));
  Certificate m_first = Install("Петров Пётр");
  Certificate m_second = Install("Иванова Анна");
  LoadedServer m_server;
  ComPtr<Isigner> m_signer = m_server.Create<Isigner>(CLSID_signer, IID_Isigner);
  XvfbDisplay m_display;

 private:
  Certificate Install(const std::string& name) {
    return m_profile.Install(m_root.Issue(CertificateSpec()
                                              .WithKeyUsage({"digitalSignature"})
                                              .WithSubject(Name().CommonName(name))),
                             Location::kCurrentUser);
  }
};

TEST_P(DesktopSelection, TheRowChosenIsTheRecordReturned) {
  const SelectionCase& c = GetParam();
  ASSERT_TRUE(m_signer);
  auto answer = std::async(std::launch::async, [&] {
    BSTR res = nullptr;
    EXPECT_EQ(m_signer->selectCertificate(NewBstr("Varnock selection").Get(),
                                          NewBstr("Выберите сертификат для подписи").Get(),
                                          NewBstr("").Get(), &res),
              S_OK);
    return TakeAnsi(res);
  });
  EXPECT_TRUE(m_display.Answer("Varnock selection", c.name, c.keys));
  const Certificate* chosen[] = {&m_first, &m_second};
  EXPECT_EQ(answer.get(), c.chosen < 0 ? "" : CertDescription(*chosen[c.chosen]));
}

INSTANTIATE_TEST_SUITE_P(
    Certificates, DesktopSelection,
    ::testing::Values(SelectionCase{"select-certificate", "Down Return", 1},
                      SelectionCase{"select-certificate-first", "Down Up Return", 0},
                      SelectionCase{"select-certificate-escape", "Escape", -1}),
    kScreenshotCaseName);

}  // namespace
}  // namespace varnock::testing
