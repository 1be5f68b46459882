// The user-interface backend without a user: a message box is written to
// standard error and answers its default button.
#include <memory>
#include <string>

#include "platform/sys/internal/ui_backend.h"
#include "platform/sys/status_line.h"

namespace platform::sys::internal {
namespace {

class NoneUi final : public UiBackend {
 public:
  int MessageBox(std::string_view text, std::string_view caption, UINT flags) override {
    const std::string line = std::string(caption) + ": " + std::string(text) + "\n";
    WriteStandardError(line);
    return ButtonsOf(flags).default_button;
  }

  std::optional<std::size_t> SelectCertificate(
      std::string_view /*title*/, std::string_view /*text*/,
      const std::vector<CertificateChoice>& /*choices*/) override {
    return std::nullopt;
  }

  std::unique_ptr<ProgressDialog::Shown> ShowProgress(std::string_view /*title*/,
                                                      std::string_view /*line*/) override {
    return std::make_unique<ProgressDialog::Shown>();
  }
};

}  // namespace

std::unique_ptr<UiBackend> MakeNoneUi() {
  return std::make_unique<NoneUi>();
}

}  // namespace platform::sys::internal
