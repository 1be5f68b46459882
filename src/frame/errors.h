// The error classes of the library. Every error raised inside a method is an
// `Exception` or one of its descendants; the method frame turns what leaves a
// method into the failure code and error information a host sees.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "platform/ole/types.h"

namespace varnock {

// An error with a message in the ANSI code page (UTF-8 here).
class Exception : public std::exception {
 public:
  explicit Exception(std::string message, std::int32_t help_context = 0)
      : m_message(std::move(message)), m_help_context(help_context) {}

  const char* what() const noexcept override { return m_message.c_str(); }
  const std::string& Message() const { return m_message; }
  void SetMessage(std::string message) { m_message = std::move(message); }
  std::int32_t HelpContext() const { return m_help_context; }

 private:
  std::string m_message;
  std::int32_t m_help_context;
};

class EOleError : public Exception {
 public:
  using Exception::Exception;
};

// A failed platform call. An empty message is filled with the system's text
// for the code, or "OLE error %.8X" when there is none.
class EOleSysError : public EOleError {
 public:
  EOleSysError(std::string message, HRESULT error_code, std::int32_t help_context = 0);
  HRESULT ErrorCode() const { return m_error_code; }

 private:
  HRESULT m_error_code;
};

// The failure of the platform call that just left `code` as the thread's last
// error: the system's text for the code, followed by the reason the platform
// kept beside it, when it kept one: "<text> (PKCS12_verify_mac: mac verify failure)".
EOleSysError LastPlatformError(HRESULT code);

// An error that came back from an automation server with its error
// information. The description loses trailing control characters, blanks and
// full stops; an empty one is then filled as for EOleSysError.
class EOleException : public EOleSysError {
 public:
  EOleException(std::string description, HRESULT error_code, std::string source,
                std::string help_file, std::int32_t help_context);
  const std::string& Source() const { return m_source; }
  const std::string& HelpFile() const { return m_help_file; }

 private:
  std::string m_source;
  std::string m_help_file;
};

// Runs `work` for a member that answers its failures in its result: "" when
// the work completes, the message of the Exception it raises otherwise.
// Anything else still leaves the member as an automation error.
template <class Work>
std::string AnswerFailure(Work&& work) {
  try {
    work();
    return {};
  } catch (const Exception& error) {
    return error.Message();
  }
}

}  // namespace varnock
