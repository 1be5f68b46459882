// Late-bound calls and the errors they report.
#include "host/dispatch_call.h"

#include <vector>

#include "host/failure.h"
#include "platform/base/error_codes.h"
#include "platform/ole/automation.h"
#include "platform/ole/owned_bstr.h"
#include "platform/ole/owned_exception_info.h"

namespace varnock::host {
namespace {}  // namespace

DISPID MemberId(IDispatch* object, const std::string& member) {
  const OwnedBstr name(BstrFromAnsi(member));
  LPOLESTR names[] = {name.Get()};
  DISPID id = DISPID_UNKNOWN;
  Check(object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id));
  return id;
}

OwnedVariant InvokeMember(IDispatch* object, DISPID id, WORD flags,
                          std::span<const OwnedVariant> arguments) {
  // Invoke takes the arguments last to first; it only reads them.
  std::vector<VARIANTARG> slots;
  slots.reserve(arguments.size());
  for (auto value = arguments.rbegin(); value != arguments.rend(); ++value) {
    slots.push_back(value->Get());
  }
  const bool put = (flags & DISPATCH_PROPERTYPUT) != 0;
  DISPID put_id = DISPID_PROPERTYPUT;
  DISPPARAMS parameters{slots.data(), put ? &put_id : nullptr, static_cast<UINT>(slots.size()),
                        put ? 1u : 0u};

  OwnedVariant result;
  OwnedExceptionInfo exception;
  UINT argument_error = 0;
  const HRESULT outcome = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &parameters,
                                         result.Receive(), exception.Receive(), &argument_error);
  if (outcome == DISP_E_EXCEPTION) throw Failure::FromException(exception.Filled());
  if ((outcome == DISP_E_TYPEMISMATCH || outcome == DISP_E_PARAMNOTFOUND) &&
      argument_error < parameters.cArgs) {
    // The index counts from the last argument; the caller counts from the first.
    throw Failure::FromCode(outcome, parameters.cArgs - argument_error);
  }
  Check(outcome);
  return result;
}

}  // namespace varnock::host
