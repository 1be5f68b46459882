// The export question of createCSR on a real display: the zenity question
// under Xvfb, a screenshot of it kept beside the message boxes', answered
// with keys as a user would, and the new key exportable only after Yes.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>

#include "enroll/enroll_interface.h"
#include "platform/base/error_codes.h"
#include "platform/crypt/key_generation.h"
#include "platform/ole/bstr_text.h"
#include "tests/support/loaded_server.h"
#include "tests/support/temporary_profile.h"
#include "tests/support/xvfb_display.h"

namespace varnock::testing {
namespace {

struct QuestionCase {
  const char* name;
  const char* keys;
  bool exportable;
};

class DesktopExportQuestion : public ::testing::TestWithParam<QuestionCase> {
 protected:
  void SetUp() override {
    if (!m_display.Missing().empty()) GTEST_SKIP() << m_display.Missing() << " is not installed";
  }

  // The one key container that createCSR made.
  std::string Container() const {
    const std::filesystem::directory_iterator keys(m_profile.ProfileFolder(Location::kCurrentUser) +
                                                   "/keys");
    return keys->path().filename().string();
  }

  TemporaryProfile m_profile;
  LoadedServer m_server;
  ComPtr<IEnroll> m_enroll = m_server.Create<IEnroll>(CLSID_enroll, IID_IEnroll);
  XvfbDisplay m_display;
};

TEST_P(DesktopExportQuestion, TheButtonPressedSetsTheExportPolicy) {
  const QuestionCase& c = GetParam();
  ASSERT_TRUE(m_enroll);
  auto request = std::async(std::launch::async, [&] {
    BSTR res = nullptr;
    EXPECT_EQ(m_enroll->createCSR(NewBstr("CN=Test").Get(), 1024, &res), S_OK);
    return TakeAnsi(res);
  });
  EXPECT_TRUE(m_display.Answer("Запрос безопасности", c.name, c.keys));
  EXPECT_TRUE(request.get().starts_with("-----BEGIN NEW CERTIFICATE REQUEST-----"));
  EXPECT_EQ(platform::crypt::ExportContainerKey(Location::kCurrentUser, Container()).has_value(),
            c.exportable);
}

// The question's default button is No; Tab moves to Yes.
INSTANTIATE_TEST_SUITE_P(Answers, DesktopExportQuestion,
                         ::testing::Values(QuestionCase{"export-question", "Return", false},
                                           QuestionCase{"export-question-yes", "Tab Return", true},
                                           QuestionCase{"export-question-escape", "Escape", false}),
                         kScreenshotCaseName);

}  // namespace
}  // namespace varnock::testing
