// The zenity backend on a real display: each message box under Xvfb, a
// screenshot of it kept in the build folder (ui-screenshots/), answered with
// a key press as a user would, and the button that reaches the caller.
#include <gtest/gtest.h>

#include <future>
#include <string>

#include "platform/sys/ui.h"
#include "tests/support/xvfb_display.h"

namespace {

namespace ui = platform::sys;

struct MessageBoxCase {
  const char* name;
  UINT flags;
  const char* keys;
  int answer;
};

class DesktopDialogs : public ::testing::TestWithParam<MessageBoxCase> {
 protected:
  void SetUp() override {
    if (!m_display.Missing().empty()) GTEST_SKIP() << m_display.Missing() << " is not installed";
  }

  varnock::testing::XvfbDisplay m_display;
};

TEST_P(DesktopDialogs, TheKeyPressedIsTheAnswer) {
  const MessageBoxCase& c = GetParam();
  const std::string caption = std::string("Varnock ") + c.name;
  auto answer = std::async(std::launch::async, [&] {
    return ui::MessageBox("Сообщение для проверки: " + std::string(c.name), caption, c.flags);
  });
  EXPECT_TRUE(m_display.Answer(caption, c.name, c.keys));
  EXPECT_EQ(answer.get(), c.answer);
}

INSTANTIATE_TEST_SUITE_P(
    MessageBoxes, DesktopDialogs,
    ::testing::Values(
        MessageBoxCase{"ok", ui::MB_OK | ui::MB_ICONINFORMATION, "Return", ui::IDOK},
        MessageBoxCase{"okcancel-ok", ui::MB_OKCANCEL, "Return", ui::IDOK},
        MessageBoxCase{"okcancel-escape", ui::MB_OKCANCEL, "Escape", ui::IDCANCEL},
        MessageBoxCase{"yesno-yes", ui::MB_YESNO | ui::MB_ICONQUESTION, "Return", ui::IDYES},
        MessageBoxCase{"yesno-default-no", ui::MB_YESNO | ui::MB_ICONQUESTION | ui::MB_DEFBUTTON2,
                       "Return", ui::IDNO}),
    varnock::testing::kScreenshotCaseName);

}  // namespace
