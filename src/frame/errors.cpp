// Construction rules of the error classes: filling empty messages and
// trimming descriptions that come back from other automation servers.
#include "frame/errors.h"

#include "platform/base/hex_code.h"
#include "platform/sys/last_error.h"
#include "platform/sys/system_messages.h"

namespace varnock {
namespace {

std::string MessageForCode(HRESULT code) {
  std::string text = platform::sys::SysErrorMessage(static_cast<DWORD>(code));
  if (text.empty()) {
    text = "OLE error " + platform::base::HexCode(static_cast<std::uint32_t>(code));
  }
  return text;
}

std::string TrimDescription(std::string text) {
  while (!text.empty()) {
    const auto last = static_cast<unsigned char>(text.back());
    if (last > ' ' && last != '.') break;
    text.pop_back();
  }
  return text;
}

}  // namespace

EOleSysError::EOleSysError(std::string message, HRESULT error_code, std::int32_t help_context)
    : EOleError(message.empty() ? MessageForCode(error_code) : std::move(message), help_context),
      m_error_code(error_code) {}

EOleSysError LastPlatformError(HRESULT code) {
  const std::string& reason = platform::sys::LastErrorReason();
  if (reason.empty() || GetLastError() != static_cast<DWORD>(code)) return EOleSysError("", code);
  return EOleSysError(MessageForCode(code) + " (" + reason + ")", code);
}

EOleException::EOleException(std::string description, HRESULT error_code, std::string source,
                             std::string help_file, std::int32_t help_context)
    : EOleSysError(TrimDescription(std::move(description)), error_code, help_context),
      m_source(std::move(source)),
      m_help_file(std::move(help_file)) {}

}  // namespace varnock
