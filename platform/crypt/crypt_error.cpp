// The failure type of the cryptography services.
#include "platform/crypt/crypt_error.h"

#include <openssl/err.h>

#include <cerrno>
#include <cstdio>

namespace platform::crypt {

CryptError::CryptError(HRESULT code, std::string function, unsigned long native_code)
    : m_code(code), m_function(std::move(function)), m_native_code(native_code) {
  char text[64];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(code));
  m_text = m_function.empty() ? text : m_function + " failed: " + text;
}

void ThrowOpenSslFailure(const char* function, HRESULT code) {
  const unsigned long native = ERR_get_error();
  ERR_clear_error();
  throw CryptError(code, function, native);
}

void ThrowErrnoFailure(const char* function) {
  const int error = errno;
  throw CryptError(static_cast<HRESULT>(platform::sys::Win32ErrorFromErrno(error)), function,
                   static_cast<unsigned long>(error));
}

}  // namespace platform::crypt
