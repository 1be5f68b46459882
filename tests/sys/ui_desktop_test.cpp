// The zenity backend on a real display: each message box under Xvfb, a
// screenshot of it kept in the build folder (ui-screenshots/), answered with
// a key press as a user would, and the button that reaches the caller.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>

#include "platform/sys/ui.h"
#include "tests/support/command.h"
#include "tests/support/temp_folder.h"

namespace {

using varnock::testing::RunCommand;
namespace ui = platform::sys;

bool Installed(const char* program) {
  return RunCommand(std::string("command -v ") + program + " >/dev/null").exit_status == 0;
}

struct MessageBoxCase {
  const char* name;
  UINT flags;
  const char* keys;
  int answer;
};

class DesktopDialogs : public ::testing::TestWithParam<MessageBoxCase> {
 protected:
  void SetUp() override {
    for (const char* program : {"Xvfb", "xdotool", "zenity", "xwd"}) {
      if (!Installed(program)) GTEST_SKIP() << program << " is not installed";
    }
    // -displayfd picks a free display, so parallel runs never collide.
    const std::string files = m_folder.Path();
    const auto started = RunCommand("Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>'" +
                                    files + "/display' >/dev/null 2>&1 & echo $!");
    m_server = std::stoi(started.output);
    const auto display =
        RunCommand("for i in $(seq 100); do [ -s '" + files +
                   "/display' ] && break; sleep 0.05; done; cat '" + files + "/display'");
    ASSERT_FALSE(display.output.empty());
    m_display = ":" + display.output.substr(0, display.output.find('\n'));
    setenv("DISPLAY", m_display.c_str(), 1);
    setenv("VARNOCK_UI", "zenity", 1);
  }
  void TearDown() override {
    if (m_server > 0) RunCommand("kill " + std::to_string(m_server));
    unsetenv("DISPLAY");
    setenv("VARNOCK_UI", "none", 1);
  }

  // Waits for the window with `caption`, keeps a screenshot, types `keys`.
  void Answer(const std::string& caption, const std::string& keys, const std::string& shot) {
    const auto window = RunCommand("timeout 20 xdotool search --sync --onlyvisible --name '" +
                                   caption + "' | head -1");
    ASSERT_FALSE(window.output.empty()) << "no window " << caption;
    const std::string id = window.output.substr(0, window.output.find('\n'));
    const std::filesystem::path shots =
        std::filesystem::path(std::getenv("VARNOCK_BUILD_DIR")) / "ui-screenshots";
    std::filesystem::create_directories(shots);
    const std::string dump = m_folder.Path() + "/screen.xwd";
    // Drawing may lag the mapping a little.
    RunCommand("sleep 0.5; xwd -root -silent > '" + dump + "'");
    EXPECT_EQ(RunCommand("python3 '" + std::string(std::getenv("VARNOCK_SOURCE_DIR")) +
                         "/tests/sys/xwd_to_png.py' '" + dump + "' '" +
                         (shots / (shot + ".png")).string() + "'")
                  .exit_status,
              0);
    RunCommand("xdotool windowfocus --sync " + id + " key " + keys);
  }

  varnock::testing::TempFolder m_folder;
  int m_server = 0;
  std::string m_display;
};

TEST_P(DesktopDialogs, TheKeyPressedIsTheAnswer) {
  const MessageBoxCase& c = GetParam();
  const std::string caption = std::string("Varnock ") + c.name;
  auto answer = std::async(std::launch::async, [&] {
    return ui::MessageBox("Сообщение для проверки: " + std::string(c.name), caption, c.flags);
  });
  Answer(caption, c.keys, c.name);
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
    [](const auto& test) {
      std::string name = test.param.name;
      for (char& letter : name) letter = letter == '-' ? '_' : letter;
      return name;
    });

}  // namespace
