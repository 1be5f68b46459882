// The user-interface backend for tests: each question takes the next line
// of a script file as the user's answer, and everything shown is appended
// to "<file>.log" for the test to read.
#include <fstream>
#include <map>
#include <mutex>
#include <string>

#include "platform/sys/internal/ui_backend.h"

namespace platform::sys::internal {
namespace {

// The number of answers already taken from each script in this process.
class ScriptPositions {
 public:
  std::size_t Next(const std::string& path) {
    std::lock_guard lock(m_mutex);
    return m_taken[path]++;
  }

 private:
  std::mutex m_mutex;
  std::map<std::string, std::size_t> m_taken;
};

ScriptPositions& Positions() {
  static ScriptPositions positions;
  return positions;
}

// Line `index` of the file (counted from 0); "" past its end.
std::string LineOf(const std::string& path, std::size_t index) {
  std::ifstream script(path);
  std::string line;
  for (std::size_t i = 0; i <= index; ++i) {
    if (!std::getline(script, line)) return "";
  }
  return line;
}

void AppendToLog(const std::string& path, const std::string& text) {
  std::ofstream log(path + ".log", std::ios::app | std::ios::binary);
  log << text;
}

// Logged when shown and when gone.
class ScriptProgress final : public ProgressDialog::Shown {
 public:
  ScriptProgress(std::string path, std::string_view title, std::string_view line)
      : m_path(std::move(path)), m_line(line) {
    AppendToLog(m_path, "progress: " + std::string(title) + ": " + m_line + "\n");
  }
  ~ScriptProgress() override { AppendToLog(m_path, "progress closed: " + m_line + "\n"); }

 private:
  std::string m_path;
  std::string m_line;
};

class ScriptUi final : public UiBackend {
 public:
  explicit ScriptUi(std::string path) : m_path(std::move(path)) {}

  int MessageBox(std::string_view text, std::string_view caption, UINT flags) override {
    const std::string answer = LineOf(m_path, Positions().Next(m_path));
    const int button = ButtonFromWord(answer, ButtonsOf(flags));
    std::ofstream log(m_path + ".log", std::ios::app | std::ios::binary);
    log << "caption: " << caption << "\ntext: " << text << "\nanswer: " << WordOfButton(button)
        << "\n";
    return button;
  }

  std::optional<std::size_t> SelectCertificate(
      std::string_view title, std::string_view text,
      const std::vector<CertificateChoice>& choices) override {
    const std::string answer = LineOf(m_path, Positions().Next(m_path));
    const std::optional<std::size_t> chosen = ChoiceFromNumber(answer, choices.size());
    std::ofstream log(m_path + ".log", std::ios::app | std::ios::binary);
    log << "title: " << title << "\ntext: " << text << "\n";
    for (std::size_t i = 0; i < choices.size(); ++i) {
      log << "certificate " << i + 1 << ": " << ChoiceLine(choices[i]) << "\n";
    }
    log << "answer: " << (chosen ? std::to_string(*chosen + 1) : std::string("cancel")) << "\n";
    return chosen;
  }

  std::unique_ptr<ProgressDialog::Shown> ShowProgress(std::string_view title,
                                                      std::string_view line) override {
    return std::make_unique<ScriptProgress>(m_path, title, line);
  }

 private:
  std::string m_path;
};

}  // namespace

std::unique_ptr<UiBackend> MakeScriptUi(std::string path) {
  return std::make_unique<ScriptUi>(std::move(path));
}

}  // namespace platform::sys::internal
