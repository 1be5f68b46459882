// A display of its own for a test of desktop dialogs: an Xvfb server (on a
// free display number, so parallel runs never collide) with DISPLAY and
// VARNOCK_UI=zenity set for the test, screenshots kept in the build folder
// (ui-screenshots/<name>.png) and key presses sent as a user would.
//
//   XvfbDisplay display;
//   if (!display.Missing().empty()) GTEST_SKIP() << display.Missing() << " is not installed";
//   ... start the call that shows the dialog on another thread ...
//   EXPECT_TRUE(display.Answer("Запрос безопасности", "export-question", "Return"));
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "tests/support/command.h"
#include "tests/support/temp_folder.h"

namespace varnock::testing {

class XvfbDisplay {
 public:
  XvfbDisplay() {
    for (const char* program : {"Xvfb", "xdotool", "zenity", "xwd"}) {
      if (RunCommand(std::string("command -v ") + program + " >/dev/null").exit_status != 0) {
        m_missing = program;
        return;
      }
    }
    const std::string files = m_folder.Path();
    const CommandResult started =
        RunCommand("Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>'" + files +
                   "/display' >/dev/null 2>&1 & echo $!");
    m_server = std::stoi(started.output);
    const CommandResult display =
        RunCommand("for i in $(seq 200); do [ -s '" + files +
                   "/display' ] && break; sleep 0.05; done; cat '" + files + "/display'");
    if (display.output.empty()) throw std::runtime_error("Xvfb gave no display");
    m_display.emplace("DISPLAY", ":" + display.output.substr(0, display.output.find('\n')));
    m_ui.emplace("VARNOCK_UI", "zenity");
  }
  ~XvfbDisplay() {
    if (m_server > 0) RunCommand("kill " + std::to_string(m_server));
  }
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;

  // The program that is not installed, or empty when everything is there.
  const std::string& Missing() const { return m_missing; }

  // The id of the visible window whose title matches `title`, waited for;
  // empty when none came.
  std::string WaitForWindow(const std::string& title) const {
    const CommandResult window = RunCommand(
        "timeout 20 xdotool search --sync --onlyvisible --name '" + title + "' | head -1");
    return window.output.substr(0, window.output.find('\n'));
  }

  // Whether every visible window whose title matches `title` is gone,
  // waited for.
  bool WaitUntilGone(const std::string& title) const {
    return RunCommand("timeout 20 sh -c 'while xdotool search --onlyvisible --name \"" + title +
                      "\" >/dev/null; do sleep 0.1; done'")
               .exit_status == 0;
  }

  // Keeps the whole screen as <build>/ui-screenshots/<name>.png; false when
  // it could not be written.
  bool Screenshot(const std::string& name) const {
    const std::filesystem::path shots =
        std::filesystem::path(std::getenv("VARNOCK_BUILD_DIR")) / "ui-screenshots";
    std::filesystem::create_directories(shots);
    const std::string dump = m_folder / "screen.xwd";
    // Drawing may lag the mapping a little.
    RunCommand("sleep 0.5; xwd -root -silent > '" + dump + "'");
    return RunCommand("python3 '" + std::string(std::getenv("VARNOCK_SOURCE_DIR")) +
                      "/tests/sys/xwd_to_png.py' '" + dump + "' '" +
                      (shots / (name + ".png")).string() + "'")
               .exit_status == 0;
  }

  // Waits for the window titled `title`, keeps a screenshot named `shot`
  // and presses `keys` in it; false when no such window came.
  bool Answer(const std::string& title, const std::string& shot, const std::string& keys) const {
    const std::string window = WaitForWindow(title);
    if (window.empty()) return false;
    const bool kept = Screenshot(shot);
    Press(window, keys);
    return kept;
  }

  // Gives `window` the focus and presses `keys` (xdotool key names).
  void Press(const std::string& window, const std::string& keys) const {
    RunCommand("xdotool windowfocus --sync " + window + " key " + keys);
  }

 private:
  TempFolder m_folder;
  std::string m_missing;
  int m_server = 0;
  std::optional<ScopedEnvironment> m_display;
  std::optional<ScopedEnvironment> m_ui;
};

// Names a parameterised case (a struct with a `name`) after its screenshot,
// "-" written as "_", which test names cannot hold.
inline constexpr auto kScreenshotCaseName = [](const auto& test) {
  std::string name = test.param.name;
  for (char& letter : name) letter = letter == '-' ? '_' : letter;
  return name;
};

}  // namespace varnock::testing
