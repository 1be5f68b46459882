// The user-interface backend without a user: a message box is written to
// standard error and answers its default button, a selection is cancelled.
#include <memory>
#include <string>

#include "platform/sys/diagnostic_log.h"
#include "platform/sys/internal/ui_backend.h"
#include "platform/sys/status_line.h"

namespace platform::sys::internal {
namespace {

class NoneUi final : public UiBackend {
 public:
  explicit NoneUi(std::string_view unshown) : m_unshown(unshown) {}

  int MessageBox(std::string_view text, std::string_view caption, UINT flags) override {
    const std::string line = std::string(caption) + ": " + std::string(text) + "\n";
    WriteStandardError(line);
    return ButtonsOf(flags).default_button;
  }

  std::optional<std::size_t> SelectCertificate(
      std::string_view /*title*/, std::string_view /*text*/,
      const std::vector<CertificateChoice>& /*choices*/) override {
    // A cancelled selection looks like the user's own answer unless the
    // reason no dialog was shown is told.
    if (!m_unshown.empty()) {
      WriteStandardError("varnock: " + m_unshown + "\n");
      WriteDiagnosticLine(m_unshown);
    }
    return std::nullopt;
  }

  std::unique_ptr<ProgressDialog::Shown> ShowProgress(std::string_view /*title*/,
                                                      std::string_view /*line*/) override {
    return std::make_unique<ProgressDialog::Shown>();
  }

 private:
  std::string m_unshown;
};

}  // namespace

std::unique_ptr<UiBackend> MakeNoneUi(std::string_view unshown) {
  return std::make_unique<NoneUi>(unshown);
}

}  // namespace platform::sys::internal
