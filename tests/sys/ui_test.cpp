// The user interface backends: none, script and zenity, and the fallback
// when zenity is missing.
#include "platform/sys/ui.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

namespace {

using namespace platform::sys;

// Reads the whole file as bytes, so line ends are compared as written. A file that can't be opened
// gives an empty string, which makes an expected non-empty text fail the comparison.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Replaces what the file held. The temporary stream closes at the end of the statement, so the
// text is on disk, and a script can be run, when the call returns.
void WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Sets or (for null) unsets an environment variable.
void SetVariable(const char* name, const char* value) {
  if (value != nullptr) {
    setenv(name, value, 1);
  } else {
    unsetenv(name);
  }
}

// A fresh folder per test, and VARNOCK_UI, PATH and the display variables
// put back afterwards.
class Ui : public testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/varnock-ui-XXXXXX";
    // mkdtemp fills in the X's in place, so after this call the pattern is the folder's real name.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_folder = pattern;
    const char* path = std::getenv("PATH");
    // Copied into a string, because the pointer from getenv may not outlive the setenv calls of a
    // test.
    m_path = path != nullptr ? path : "";
    // A variable that isn't set keeps its nullopt, so that TearDown can tell unset from set but
    // empty and unset it again.
    for (auto& [name, value] : m_displays) {
      if (const char* set = std::getenv(name)) value = set;
    }
  }
  void TearDown() override {
    unsetenv("VARNOCK_UI");
    setenv("PATH", m_path.c_str(), 1);
    for (const auto& [name, value] : m_displays)
      SetVariable(name, value ? value->c_str() : nullptr);
    std::filesystem::remove_all(m_folder);
  }

  std::filesystem::path m_folder;
  std::string m_path;
  std::pair<const char*, std::optional<std::string>> m_displays[2] = {
      {"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}};
};

// A combination of flags and the button expected when nobody can be asked.
struct DefaultCase {
  UINT flags;
  int answer;
};

// The default is the first button, or the second with MB_DEFBUTTON2: OK and Cancel then give
// IDCANCEL. A box with OK alone has no second button and still answers IDOK.
TEST_F(Ui, NoneWritesToStandardErrorAndAnswersTheDefault) {
  setenv("VARNOCK_UI", "none", 1);
  const DefaultCase cases[] = {
      {MB_OK | MB_ICONSTOP | MB_SETFOREGROUND, IDOK},
      {MB_OK | MB_DEFBUTTON2, IDOK},
      {MB_OKCANCEL, IDOK},
      {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
      {MB_YESNO | MB_ICONQUESTION, IDYES},
      {MB_YESNO | MB_DEFBUTTON2, IDNO},
  };
  for (const DefaultCase& c : cases) {
    // Captured anew for each case, so that each box has to write exactly one line. The icon and
    // foreground flags leave no trace in it.
    testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBox("Ошибка создания объекта.", "DAX Error", c.flags), c.answer)
        << std::hex << c.flags;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "DAX Error: Ошибка создания объекта.\n");
  }
}

// Each box uses up one line of the script, even when the line is no answer to it. The fourth line,
// "yes", meets a box with only OK, which answers its default; were the line kept, the next box
// would answer IDYES instead of IDNO.
TEST_F(Ui, ScriptAnswersLineByLineAndLogsWhatWasShown) {
  const std::filesystem::path script = m_folder / "answers";
  // The lines vary on purpose: a carriage return at the end, capitals, blanks around the word, an
  // empty line and a word that names no button.
  WriteFile(script, "no\r\nCancel\n  YES \nyes\n\nmaybe\n");
  setenv("VARNOCK_UI", ("script:" + script.string()).c_str(), 1);
  EXPECT_EQ(MessageBox("Delete?", "Question", MB_YESNO), IDNO);
  EXPECT_EQ(MessageBox("Go on?", "Question", MB_OKCANCEL), IDCANCEL);
  EXPECT_EQ(MessageBox("Sure?", "Question", MB_YESNO | MB_DEFBUTTON2), IDYES);
  EXPECT_EQ(MessageBox("Done", "Info", MB_OK), IDOK) << "yes is no button of this box";
  EXPECT_EQ(MessageBox("Empty line", "Q", MB_YESNO | MB_DEFBUTTON2), IDNO);
  EXPECT_EQ(MessageBox("Unknown word", "Q", MB_OKCANCEL), IDOK);
  // The script has six lines and this is the seventh box, so the default decides, here the second
  // button.
  EXPECT_EQ(MessageBox("Past the end", "Q", MB_OKCANCEL | MB_DEFBUTTON2), IDCANCEL);
  // The log sits beside the script and holds the answer given, not the word read: "maybe" is
  // logged as "ok".
  EXPECT_EQ(ReadFile(script.string() + ".log"),
            "caption: Question\ntext: Delete?\nanswer: no\n"
            "caption: Question\ntext: Go on?\nanswer: cancel\n"
            "caption: Question\ntext: Sure?\nanswer: yes\n"
            "caption: Info\ntext: Done\nanswer: ok\n"
            "caption: Q\ntext: Empty line\nanswer: no\n"
            "caption: Q\ntext: Unknown word\nanswer: ok\n"
            "caption: Q\ntext: Past the end\nanswer: cancel\n");
}

TEST_F(Ui, ScriptWithoutAFileAnswersTheDefault) {
  setenv("VARNOCK_UI", ("script:" + (m_folder / "missing").string()).c_str(), 1);
  EXPECT_EQ(MessageBox("text", "caption", MB_YESNO), IDYES);
}

// A stand-in zenity that records its arguments one per line and exits
// with the status in the file "status".
void InstallFakeZenity(const std::filesystem::path& folder, int status) {
  // The script reads the status when it runs, so a second call with another number changes the
  // next exit.
  WriteFile(folder / "status", std::to_string(status));
  const std::filesystem::path program = folder / "zenity";
  // The "|" closes each argument. A line end inside an argument has no "|" before it, so a text of
  // two lines can be told from two arguments.
  WriteFile(program, "#!/bin/sh\nfor a in \"$@\"; do printf '%s|\\n' \"$a\"; done > \"" +
                         (folder / "arguments").string() + "\"\nexit $(cat \"" +
                         (folder / "status").string() + "\")\n");
  chmod(program.c_str(), 0755);
  setenv("PATH", (folder.string() + ":/usr/bin:/bin").c_str(), 1);
}

// Quotes, markup, shell syntax and a line end have to arrive unchanged in one --text argument. The
// stop icon selects --error, and flags without a button type mean a box with OK.
TEST_F(Ui, ZenityGetsTheTextAsOneArgumentWithoutMarkup) {
  InstallFakeZenity(m_folder, 0);
  setenv("VARNOCK_UI", "zenity", 1);
  const std::string text = "Файл \"a b\" <b>$(touch x)</b> & `id`;\nвторая строка";
  EXPECT_EQ(MessageBox(text, "DAX Error", MB_ICONSTOP | MB_SETFOREGROUND), IDOK);
  EXPECT_EQ(ReadFile(m_folder / "arguments"),
            "--error|\n--no-markup|\n--title=DAX Error|\n--text=" + text + "|\n");
  // A shell that expanded the text would have run "touch x" and left this file in the working
  // directory.
  EXPECT_FALSE(std::filesystem::exists("x"));
}

// Status 0 is the first button, 1 the second, and another status such as 5 gives the default. The
// first box has No as its default, so its IDYES can only come from the status.
TEST_F(Ui, ZenityQuestionsMapTheExitStatus) {
  setenv("VARNOCK_UI", "zenity", 1);
  InstallFakeZenity(m_folder, 0);
  EXPECT_EQ(MessageBox("Sure?", "Q", MB_YESNO | MB_DEFBUTTON2), IDYES);
  EXPECT_EQ(ReadFile(m_folder / "arguments"),
            "--question|\n--ok-label=Yes|\n--cancel-label=No|\n--default-cancel|\n--no-markup|\n"
            "--title=Q|\n--text=Sure?|\n");
  InstallFakeZenity(m_folder, 1);
  EXPECT_EQ(MessageBox("Go on?", "Q", MB_OKCANCEL), IDCANCEL);
  InstallFakeZenity(m_folder, 5);
  EXPECT_EQ(MessageBox("Go on?", "Q", MB_OKCANCEL), IDOK) << "a time-out answers the default";
}

// The result matches the backend "none": the default button, and the caption and text on standard
// error.
TEST_F(Ui, ZenityMissingFallsBackWithoutATerminal) {
  setenv("PATH", m_folder.c_str(), 1);  // no zenity there
  setenv("VARNOCK_UI", "zenity", 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(MessageBox("text", "caption", MB_YESNO | MB_DEFBUTTON2), IDNO);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "caption: text\n");
}

// One environment without zenity, and the exact text expected on standard error; an empty text
// means that nothing may be written.
struct MissingZenityCase {
  const char* reason;
  const char* ui;       // VARNOCK_UI, null for unset
  const char* display;  // DISPLAY, null for unset
  const char* err;
};

// Ui is already a testing::Test, so only the parameter interface is added; TestWithParam would
// bring in a second Test base.
class ZenityMissing : public Ui, public testing::WithParamInterface<MissingZenityCase> {};

TEST_P(ZenityMissing, TheSelectionIsCancelledAndSaysWhyWhereADialogWasWanted) {
  setenv("PATH", m_folder.c_str(), 1);  // no zenity there
  SetVariable("VARNOCK_UI", GetParam().ui);
  SetVariable("DISPLAY", GetParam().display);
  // Cleared so that a Wayland session of whoever runs the tests can't count as a display; DISPLAY
  // alone varies between the cases.
  unsetenv("WAYLAND_DISPLAY");
  testing::internal::CaptureStderr();
  // Even a single certificate isn't picked without the user: the result is nullopt in each case,
  // and only the message differs.
  EXPECT_EQ(SelectCertificate("Выберите сертификат", "", {{"Иванов", "УЦ", "01.01.2030"}}),
            std::nullopt);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), GetParam().err);
}

constexpr const char* kNoDialogProgram =
    "varnock: no dialog program found (zenity); install the package zenity, or set "
    "VARNOCK_UI=tty\n";

INSTANTIATE_TEST_SUITE_P(
    Ui, ZenityMissing,
    testing::Values(MissingZenityCase{"a display asks for zenity", nullptr, ":99",
                                      kNoDialogProgram},
                    MissingZenityCase{"zenity named", "zenity", nullptr, kNoDialogProgram},
                    MissingZenityCase{"none named beside a display", "none", ":99", ""},
                    MissingZenityCase{"neither a display nor a terminal", nullptr, nullptr, ""}),
    [](const testing::TestParamInfo<MissingZenityCase>& param_info) {
      // GoogleTest takes only letters, digits and underscores in a test name, so "zenity named"
      // becomes "zenity_named".
      std::string name = param_info.param.reason;
      for (char& c : name) {
        // The cast matters because isalnum is undefined for a negative char.
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return name;
    });

}  // namespace

namespace {

// The script file itself is not created here; the log beside it is enough. Start has to log before
// it returns, since the log is read straight after.
TEST_F(Ui, ProgressIsLoggedWhenShownAndWhenStoppedFromAnotherThread) {
  const std::filesystem::path script = m_folder / "answers";
  setenv("VARNOCK_UI", ("script:" + script.string()).c_str(), 1);
  ProgressDialog dialog = ProgressDialog::Start("Подождите", "Получение файла");
  EXPECT_EQ(ReadFile(script.string() + ".log"), "progress: Подождите: Получение файла\n");
  // The thread is joined before the second Stop, so the calls don't overlap. The second must add
  // no further "progress closed" line.
  std::thread([&] { dialog.Stop(); }).join();
  dialog.Stop();
  EXPECT_EQ(ReadFile(script.string() + ".log"),
            "progress: Подождите: Получение файла\nprogress closed: Получение файла\n");
}

TEST_F(Ui, ZenityProgressRunsUntilStopped) {
  // A stand-in that records its arguments, then waits on its input as the
  // real one does.
  const std::filesystem::path program = m_folder / "zenity";
  const std::filesystem::path arguments = m_folder / "arguments";
  // The arguments go to a ".part" file that is then renamed, so once the final name exists its
  // content is complete. The closing cat keeps the process alive until its input ends.
  WriteFile(program, "#!/bin/sh\nfor a in \"$@\"; do printf '%s|\\n' \"$a\"; done > \"" +
                         arguments.string() + ".part\"\nmv \"" + arguments.string() + ".part\" \"" +
                         arguments.string() + "\"\nexec cat > /dev/null\n");
  chmod(program.c_str(), 0755);
  setenv("PATH", (m_folder.string() + ":/usr/bin:/bin").c_str(), 1);
  setenv("VARNOCK_UI", "zenity", 1);
  ProgressDialog dialog = ProgressDialog::Start("Подождите", "Отправка файла");
  while (!std::filesystem::exists(arguments)) std::this_thread::yield();
  dialog.Stop();
  EXPECT_EQ(ReadFile(arguments),
            "--progress|\n--pulsate|\n--no-cancel|\n--auto-close|\n--no-markup|\n"
            "--title=Подождите|\n--text=Отправка файла|\n");
}

}  // namespace
