// varnock call: a late-bound call by name through IDispatch, the arguments
// passed as texts for the runtime to coerce, the result printed as text.
#include <iostream>
#include <vector>

#include "host/automation_text.h"
#include "host/command_group.h"
#include "host/failure.h"
#include "host/library_loader.h"
#include "platform/base/error_codes.h"
#include "platform/ole/automation.h"
#include "platform/ole/owned_bstr.h"
#include "platform/ole/owned_variant.h"

namespace varnock::host {
namespace {

// Exception information whose texts are freed unless a Failure took them.
class ExceptionInfo {
 public:
  ExceptionInfo() = default;
  ExceptionInfo(const ExceptionInfo&) = delete;
  ExceptionInfo& operator=(const ExceptionInfo&) = delete;
  ~ExceptionInfo() {
    SysFreeString(m_info.bstrSource);
    SysFreeString(m_info.bstrDescription);
    SysFreeString(m_info.bstrHelpFile);
  }

  EXCEPINFO* get() { return &m_info; }

 private:
  EXCEPINFO m_info{};
};

DISPID MemberId(IDispatch* object, const std::string& member) {
  const OwnedBstr name(BstrFromAnsi(member));
  LPOLESTR names[] = {name.Get()};
  DISPID id = DISPID_UNKNOWN;
  Check(object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id));
  return id;
}

int RunCall(std::span<const std::string> arguments) {
  if (arguments.size() < 2) throw UsageError("call needs a class and a member");
  std::string member = arguments[1];
  const bool put = member.ends_with('=');
  if (put) {
    member.pop_back();
    if (member.empty()) throw UsageError("a property put names its property before the \"=\"");
    if (arguments.size() != 3) throw UsageError("a property put takes exactly one value");
  }

  const ServerLibrary library;
  const ComPtr<IDispatch> object = library.CreateObject(library.FindClass(arguments[0]).clsid);
  const DISPID id = MemberId(object.Get(), member);

  // Invoke takes the arguments last to first.
  std::vector<OwnedVariant> values;
  values.reserve(arguments.size() - 2);
  for (auto text = arguments.rbegin(); text != arguments.rend() - 2; ++text) {
    values.emplace_back(*text);
  }
  std::vector<VARIANTARG> slots;
  slots.reserve(values.size());
  for (const OwnedVariant& value : values) slots.push_back(value.Get());
  DISPID put_id = DISPID_PROPERTYPUT;
  DISPPARAMS parameters{slots.data(), put ? &put_id : nullptr, static_cast<UINT>(slots.size()),
                        put ? 1u : 0u};

  OwnedVariant result;
  ExceptionInfo exception;
  UINT argument_error = 0;
  const WORD flags = put ? DISPATCH_PROPERTYPUT : DISPATCH_METHOD | DISPATCH_PROPERTYGET;
  const HRESULT outcome = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &parameters,
                                         result.Receive(), exception.get(), &argument_error);
  if (outcome == DISP_E_EXCEPTION) throw Failure::FromException(*exception.get());
  if ((outcome == DISP_E_TYPEMISMATCH || outcome == DISP_E_PARAMNOTFOUND) &&
      argument_error < parameters.cArgs) {
    // The index counts from the last argument; the user counts from the first.
    throw Failure::FromCode(outcome, parameters.cArgs - argument_error);
  }
  Check(outcome);
  if (result.Get().vt != VT_EMPTY) std::cout << ValueText(result.Get()) << '\n';
  return 0;
}

const CommandRegistration kRegistration{
    {"call",
     "call CLASS MEMBER [ARG...]  calls a method or reads a property by name, the\n"
     "                            arguments as texts; prints the result\n"
     "call CLASS PROPERTY= VALUE  sets a property (its name followed by \"=\")",
     RunCall}};

}  // namespace
}  // namespace varnock::host
