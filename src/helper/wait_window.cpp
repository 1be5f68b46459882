// The wait window over the platform's progress dialog.
#include "helper/wait_window.h"

namespace varnock {

platform::sys::ProgressDialog ShowWaitWindow(std::string_view ALine) {
  return platform::sys::ProgressDialog::Start("Подождите", ALine);
}

void CloseWaitWindow(platform::sys::ProgressDialog& ADialog) {
  ADialog.Stop();
}

}  // namespace varnock
