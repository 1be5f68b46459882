// The failure type of the cryptography services.
#include "platform/crypt/crypt_error.h"

#include <openssl/err.h>

#include <cerrno>
#include <cstring>

#include "platform/base/hex_code.h"

namespace platform::crypt {

CryptError::CryptError(HRESULT code, std::string function, unsigned long native_code,
                       std::string reason)
    : m_code(code), m_function(std::move(function)), m_native_code(native_code) {
  m_reason = reason.empty() ? m_function : m_function + ": " + reason;
  const std::string text = "0x" + base::HexCode(static_cast<std::uint32_t>(code));
  m_text = m_function.empty() ? text : m_function + " failed: " + text;
  if (!reason.empty()) m_text += " (" + reason + ")";
}

void ThrowOpenSslFailure(const char* function, HRESULT code) {
  const unsigned long native = ERR_get_error();
  ERR_clear_error();
  const char* reason = native != 0 ? ERR_reason_error_string(native) : nullptr;
  throw CryptError(code, function, native, reason != nullptr ? reason : "");
}

void ThrowErrnoFailure(const char* function) {
  const int error = errno;
  throw CryptError(static_cast<HRESULT>(platform::sys::Win32ErrorFromErrno(error)), function,
                   static_cast<unsigned long>(error), std::strerror(error));
}

}  // namespace platform::crypt
