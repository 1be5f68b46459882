// The automation call's log line.
#include "frame/call_log.h"

#include <cstdio>
#include <string>
#include <vector>

#include "platform/base/ascii.h"
#include "platform/base/error_codes.h"
#include "platform/base/hex_code.h"
#include "platform/base/utf.h"
#include "platform/ole/automation.h"
#include "platform/ole/bstr_text.h"
#include "platform/ole/owned_variant.h"
#include "platform/sys/diagnostic_log.h"

namespace varnock {
namespace {

constexpr std::size_t kTextLimit = 200;

bool NamesASecret(std::string_view name) {
  const std::string folded = platform::base::AsciiLowercase(name);
  return folded.find("pass") != std::string::npos || folded.find("pin") != std::string::npos;
}

std::string ValueText(const VARIANT& value) {
  if (value.vt == VT_EMPTY) return "Empty";
  if (value.vt == VT_BOOL) return value.boolVal != VARIANT_FALSE ? "True" : "False";
  if (value.vt == VT_DISPATCH) return "(object)";
  OwnedVariant text;
  if (value.vt != VT_BSTR && FAILED(VariantChangeType(text.Receive(), &value, 0, VT_BSTR))) {
    return "(type " + std::to_string(value.vt) + ")";
  }
  std::string shown = AnsiFromBstr(value.vt == VT_BSTR ? value.bstrVal : text.Get().bstrVal);
  const std::string_view first = platform::base::FirstCharacters(shown, kTextLimit);
  if (first.size() < shown.size()) shown = std::string(first) + "...";
  return value.vt == VT_BSTR ? '"' + shown + '"' : shown;
}

}  // namespace

void LogCall(std::string_view class_name, ITypeInfo* info, DISPID member, WORD flags,
             const DISPPARAMS* params, const VARIANT* result, const EXCEPINFO* exception,
             HRESULT outcome, std::chrono::steady_clock::time_point start) {
  const auto elapsed = std::chrono::steady_clock::now() - start;
  const UINT count = params != nullptr ? params->cArgs : 0;
  std::vector<BSTR> names(count + 1, nullptr);
  UINT named = 0;
  if (info != nullptr) info->GetNames(member, names.data(), count + 1, &named);
  std::vector<std::string> texts;
  for (UINT i = 0; i < named; ++i) texts.push_back(TakeAnsi(names[i]));
  const std::string member_name = texts.empty() ? std::to_string(member) : texts[0];
  const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
  const bool secret_member = NamesASecret(member_name);

  std::string line = "call " + std::string(class_name) + "." + member_name + (put ? " = " : "(");
  for (UINT i = 0; i < count; ++i) {
    // The arguments come last to first.
    const VARIANT& value = params->rgvarg[count - 1 - i];
    const std::string& name = i + 1 < texts.size() ? texts[i + 1] : member_name;
    if (i > 0) line += ", ";
    line += secret_member || NamesASecret(name) ? "***" : ValueText(value);
  }
  if (!put) line += ")";
  if (SUCCEEDED(outcome)) {
    if (result != nullptr && result->vt != VT_EMPTY) {
      line += " -> " + (secret_member ? std::string("***") : ValueText(*result));
    }
  } else {
    const HRESULT code =
        outcome == DISP_E_EXCEPTION && exception != nullptr && exception->scode != 0
            ? exception->scode
            : outcome;
    line += " failed " + platform::base::HexCode(static_cast<std::uint32_t>(code));
    if (outcome == DISP_E_EXCEPTION && exception != nullptr && exception->bstrDescription) {
      line += " \"" + AnsiFromBstr(exception->bstrDescription) + '"';
    }
  }
  char took[48];
  std::snprintf(took, sizeof took, " in %.3f ms",
                std::chrono::duration<double, std::milli>(elapsed).count());
  line += took;
  platform::sys::WriteDiagnosticLine(line);
}

}  // namespace varnock
