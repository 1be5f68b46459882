// What the host reports when a step fails: the error's source, description
// and code, printed on standard error, exit code 1.
#pragma once

#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>

#include "platform/ole/types.h"

namespace varnock::host {

// Arguments the command does not accept; the message says which.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Failure : public std::runtime_error {
 public:
  // `argument` is the 1-based position of the argument that the error is
  // about, where the callee named one.
  Failure(std::string source, std::string description, std::optional<HRESULT> code,
          std::optional<unsigned> argument = std::nullopt);

  // A result code without error information: the system's text of the code
  // as the description, when there is one.
  static Failure FromCode(HRESULT code, std::optional<unsigned> argument = std::nullopt);
  // The exception information that IDispatch::Invoke filled with
  // DISP_E_EXCEPTION, its deferred part filled in.
  static Failure FromException(const EXCEPINFO& exception);

  // Writes the report: "source: ...", "description: ...", "argument: N" (the
  // lines that have a value) and "error XXXXXXXX", each on a line.
  void Print(std::ostream& out) const;

  const std::string& source() const { return m_source; }
  const std::string& description() const { return m_description; }
  std::optional<HRESULT> code() const { return m_code; }
  std::optional<unsigned> argument() const { return m_argument; }

 private:
  std::string m_source;
  std::string m_description;
  std::optional<HRESULT> m_code;
  std::optional<unsigned> m_argument;
};

// Throws Failure::FromCode when `result` is a failure.
void Check(HRESULT result);

}  // namespace varnock::host
