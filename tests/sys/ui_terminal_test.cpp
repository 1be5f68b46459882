// The tty backend on a pseudo-terminal: each kind of dialog shown on the
// child's controlling terminal, answered by typing as a user would, and the
// answer that reaches the caller (the child's exit status).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "platform/sys/ui.h"
#include "tests/support/pseudo_terminal.h"

namespace {

namespace ui = platform::sys;
using varnock::testing::PseudoTerminal;

// A child on its own terminal with the tty backend.
PseudoTerminal OnTerminal(const std::function<int()>& dialog) {
  return PseudoTerminal([&dialog] {
    // Set in the child before the dialog runs, so the environment of the test process stays as it
    // was.
    setenv("VARNOCK_UI", "tty", 1);
    return dialog();
  });
}

struct MessageBoxCase {
  UINT flags;
  // The brackets list the buttons and the parentheses hold the default, which a bare Enter gives:
  // "[Yes/No] (No): " answers IDNO to "\n".
  const char* prompt;
  const char* keys;
  int answer;
};

class TerminalMessageBoxes : public ::testing::TestWithParam<MessageBoxCase> {};

TEST_P(TerminalMessageBoxes, TheWordTypedIsTheAnswer) {
  const MessageBoxCase& c = GetParam();
  PseudoTerminal terminal = OnTerminal(
      [&] { return ui::MessageBox("Разрешить экспорт ключа?", "Запрос безопасности", c.flags); });
  ASSERT_TRUE(terminal.WaitFor(c.prompt)) << terminal.Shown();
  // The terminal turns each "\n" the child writes into "\r\n", so the expected text has both.
  EXPECT_NE(terminal.Shown().find("Запрос безопасности\r\nРазрешить экспорт ключа?\r\n"),
            std::string::npos)
      << terminal.Shown();
  terminal.Type(c.keys);
  EXPECT_EQ(terminal.Finish(), c.answer) << terminal.Shown();
}

// The typed words also cover a first letter alone ("c", "y"), other case and blanks around the
// word (" OK "). "perhaps" names no button, so that row needs its second line to get an answer.
INSTANTIATE_TEST_SUITE_P(
    Buttons, TerminalMessageBoxes,
    ::testing::Values(
        MessageBoxCase{ui::MB_OK | ui::MB_ICONINFORMATION, "[Ok] (Ok): ", "\n", ui::IDOK},
        MessageBoxCase{ui::MB_OKCANCEL, "[Ok/Cancel] (Ok): ", "c\n", ui::IDCANCEL},
        MessageBoxCase{ui::MB_OKCANCEL | ui::MB_DEFBUTTON2,
                       "[Ok/Cancel] (Cancel): ", "perhaps\n OK \n", ui::IDOK},
        MessageBoxCase{ui::MB_YESNO | ui::MB_ICONQUESTION, "[Yes/No] (Yes): ", "No\n", ui::IDNO},
        MessageBoxCase{ui::MB_YESNO | ui::MB_DEFBUTTON2, "[Yes/No] (No): ", "\n", ui::IDNO},
        MessageBoxCase{ui::MB_YESNO | ui::MB_DEFBUTTON2, "[Yes/No] (No): ", "y\n", ui::IDYES}));

TEST(TerminalMessageBox, AWordOfNoButtonAsksAgain) {
  PseudoTerminal terminal =
      OnTerminal([] { return ui::MessageBox("Удалить?", "Вопрос", ui::MB_YESNO); });
  ASSERT_TRUE(terminal.WaitFor("[Yes/No] (Yes): "));
  // The second wait looks only past this point; otherwise the first prompt, still in the shown
  // text, would satisfy it at once.
  const std::size_t asked = terminal.Shown().size();
  terminal.Type("cancel\n");
  ASSERT_TRUE(terminal.WaitFor("[Yes/No] (Yes): ", asked)) << terminal.Shown();
  terminal.Type("n\n");
  EXPECT_EQ(terminal.Finish(), ui::IDNO);
}

struct SelectionCase {
  const char* keys;
  int answer;  // the number of the certificate chosen, counted from 1; 0: cancelled
};

class TerminalSelection : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(TerminalSelection, TheNumberTypedIsTheCertificateChosen) {
  const SelectionCase& c = GetParam();
  PseudoTerminal terminal = OnTerminal([] {
    const auto chosen =
        ui::SelectCertificate("Выбор сертификата", "Для подписи",
                              {{"Петров Пётр", "Удостоверяющий центр", "31.12.2030"},
                               {"Иванова Анна", "Удостоверяющий центр", "01.06.2031"}});
    // The index counts from 0 and is moved up by one, so that the first certificate gives 1 and 0
    // is left to mean cancelled.
    return chosen ? static_cast<int>(*chosen) + 1 : 0;
  });
  ASSERT_TRUE(terminal.WaitFor("Number of the certificate (Enter: cancel): ")) << terminal.Shown();
  EXPECT_NE(terminal.Shown().find("Выбор сертификата\r\nДля подписи\r\n"
                                  "1) Петров Пётр, Удостоверяющий центр, 31.12.2030\r\n"
                                  "2) Иванова Анна, Удостоверяющий центр, 01.06.2031\r\n"),
            std::string::npos)
      << terminal.Shown();
  terminal.Type(c.keys);
  EXPECT_EQ(terminal.Finish(), c.answer) << terminal.Shown();
}

// A number outside the list asks again.
INSTANTIATE_TEST_SUITE_P(Numbers, TerminalSelection,
                         ::testing::Values(SelectionCase{"2\n", 2}, SelectionCase{" 1 \n", 1},
                                           SelectionCase{"3\nx\n0\n1\n", 1},
                                           SelectionCase{"\n", 0}));

TEST(TerminalProgress, TheSpinnerTurnsUntilStoppedAndIsWipedThen) {
  PseudoTerminal terminal = OnTerminal([] {
    ui::ProgressDialog dialog = ui::ProgressDialog::Start("Подождите", "Получение файла");
    // Stopped once the user has seen it and pressed Enter.
    char key = 0;
    // Blocks until Enter arrives while the spinner goes on turning; end of input or a read error
    // ends the loop too.
    while (read(STDIN_FILENO, &key, 1) == 1 && key != '\n') {
    }
    // Stopped before the child returns, so that the wipe is written before its terminal goes away.
    dialog.Stop();
    return 0;
  });
  ASSERT_TRUE(terminal.WaitFor("\rПодождите: Получение файла |")) << terminal.Shown();
  // Turned: the next frame follows on the same line.
  ASSERT_TRUE(terminal.WaitFor("\rПодождите: Получение файла /")) << terminal.Shown();
  // Typed only after two different frames were seen, so the child cannot stop a spinner that has
  // not turned yet.
  terminal.Type("\n");
  EXPECT_EQ(terminal.Finish(), 0);
  // "\r" goes back to the first column and "\033[K" erases to the end of the line. As the text
  // must end with them, a frame drawn after the wipe would fail the test.
  EXPECT_TRUE(terminal.Shown().ends_with("\r\033[K")) << terminal.Shown();
}

}  // namespace
