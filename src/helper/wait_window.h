// The wait window shown while a transfer fetches or posts over HTTP.
#pragma once

#include <string_view>

#include "platform/sys/ui.h"

namespace varnock {

// The progress dialog titled "Подождите" with the message line under it,
// a moving bar and no cancel button; it runs on its own and the caller goes
// on at once.
platform::sys::ProgressDialog ShowWaitWindow(std::string_view ALine);

// Stops the dialog: its window is gone when this returns.
void CloseWaitWindow(platform::sys::ProgressDialog& ADialog);

}  // namespace varnock
