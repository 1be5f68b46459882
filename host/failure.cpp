// The host's failure report.
#include "host/failure.h"

#include <utility>

#include "host/automation_text.h"
#include "platform/base/error_codes.h"
#include "platform/base/hex_code.h"
#include "platform/ole/bstr_text.h"
#include "platform/sys/system_messages.h"

namespace varnock::host {

Failure::Failure(std::string source, std::string description, std::optional<HRESULT> code,
                 std::optional<unsigned> argument)
    : std::runtime_error(description),
      m_source(std::move(source)),
      m_description(std::move(description)),
      m_code(code),
      m_argument(argument) {}

Failure Failure::FromCode(HRESULT code, std::optional<unsigned> argument) {
  return Failure({}, platform::sys::SystemMessage(static_cast<DWORD>(code)).value_or(""), code,
                 argument);
}

Failure Failure::FromException(const EXCEPINFO& exception) {
  // A callee that gives only the old 16-bit code leaves scode at 0.
  const HRESULT code = exception.scode != 0 ? exception.scode : DISP_E_EXCEPTION;
  return Failure(AnsiFromBstr(exception.bstrSource), AnsiFromBstr(exception.bstrDescription), code);
}

void Failure::Print(std::ostream& out) const {
  if (!m_source.empty()) out << "source: " << m_source << '\n';
  if (!m_description.empty()) out << "description: " << m_description << '\n';
  if (m_argument) out << "argument: " << *m_argument << '\n';
  if (m_code)
    out << "error " << platform::base::HexCode(static_cast<std::uint32_t>(*m_code)) << '\n';
}

void Check(HRESULT result) {
  if (FAILED(result)) throw Failure::FromCode(result);
}

}  // namespace varnock::host
