// ITypeInfo::Invoke: binds the caller's DISPPARAMS to a member's declared
// parameters, coerces each argument, fills the declared defaults, calls the
// member's slot and turns a failure into DISP_E_EXCEPTION with EXCEPINFO.
#include <cstring>
#include <vector>

#include "platform/base/error_codes.h"
#include "platform/ole/automation.h"
#include "platform/ole/owned_variant.h"
#include "platform/ole/type_library_internal.h"

namespace platform::ole::internal {
namespace {

// Where each declared parameter's argument is in rgvarg; null when absent.
struct Binding {
  std::vector<const VARIANTARG*> arguments;
  std::vector<UINT> positions;
};

// Positional arguments come last in rgvarg, in reverse order; named ones come
// first, each named by the position of its parameter, the value of a property
// put by DISPID_PROPERTYPUT.
HRESULT Bind(const TypeLibraryMember& member, const DISPPARAMS& params, Binding& binding,
             UINT* arg_error) {
  const UINT declared = member.parameter_count;
  if (params.cNamedArgs > params.cArgs) return E_INVALIDARG;
  if ((params.cArgs > 0 && params.rgvarg == nullptr) ||
      (params.cNamedArgs > 0 && params.rgdispidNamedArgs == nullptr)) {
    return E_INVALIDARG;
  }
  const UINT positional = params.cArgs - params.cNamedArgs;
  if (positional > declared) return DISP_E_BADPARAMCOUNT;
  binding.arguments.assign(declared, nullptr);
  binding.positions.assign(declared, 0);
  for (UINT i = 0; i < positional; ++i) {
    binding.positions[i] = params.cArgs - 1 - i;
    binding.arguments[i] = &params.rgvarg[binding.positions[i]];
  }
  for (UINT n = 0; n < params.cNamedArgs; ++n) {
    const DISPID id = params.rgdispidNamedArgs[n];
    const bool put_value = id == DISPID_PROPERTYPUT && member.kind == INVOKE_PROPERTYPUT;
    const UINT target = put_value ? declared - 1 : static_cast<UINT>(id);
    if ((!put_value && id < 0) || target >= declared || binding.arguments[target] != nullptr) {
      if (arg_error != nullptr) *arg_error = n;
      return DISP_E_PARAMNOTFOUND;
    }
    binding.arguments[target] = &params.rgvarg[n];
    binding.positions[target] = n;
  }
  return S_OK;
}

// A by-reference VARIANT is read through its pointer.
const VARIANTARG& Referenced(const VARIANTARG& argument) {
  if (argument.vt == (VT_BYREF | VT_VARIANT) && argument.pvarVal != nullptr) {
    return *argument.pvarVal;
  }
  return argument;
}

bool IsMissing(const VARIANTARG& argument) {
  return argument.vt == VT_ERROR && argument.scode == DISP_E_PARAMNOTFOUND;
}

// Each argument as its parameter's type, a missing one as its default.
HRESULT Coerce(const TypeLibraryMember& member, const FunctionDescription& function,
               const Binding& binding, std::vector<OwnedVariant>& values, UINT* arg_error) {
  for (UINT i = 0; i < member.parameter_count; ++i) {
    const TypeLibraryParameter& parameter = member.parameters[i];
    const VARIANTARG* given = binding.arguments[i];
    const VARIANTARG* source = given == nullptr ? nullptr : &Referenced(*given);
    if (source == nullptr || IsMissing(*source)) {
      if ((parameter.flags & PARAMFLAG_FHASDEFAULT) != 0) {
        const HRESULT copied =
            VariantCopy(values[i].Receive(), &function.defaults[i].varDefaultValue);
        if (FAILED(copied)) return copied;
        continue;
      }
      if (source == nullptr) return DISP_E_BADPARAMCOUNT;
      if (arg_error != nullptr) *arg_error = binding.positions[i];
      return DISP_E_PARAMNOTOPTIONAL;
    }
    const HRESULT coerced = VariantChangeType(values[i].Receive(), source, 0, parameter.type);
    if (FAILED(coerced)) {
      if (arg_error != nullptr) *arg_error = binding.positions[i];
      return coerced;
    }
  }
  return S_OK;
}

// The thread's error information, taken over into `exception`.
void FillException(HRESULT failure, EXCEPINFO& exception) {
  std::memset(&exception, 0, sizeof exception);
  exception.scode = failure;
  IErrorInfo* info = nullptr;
  if (GetErrorInfo(0, &info) != S_OK || info == nullptr) return;
  info->GetSource(&exception.bstrSource);
  info->GetDescription(&exception.bstrDescription);
  info->GetHelpFile(&exception.bstrHelpFile);
  info->GetHelpContext(&exception.dwHelpContext);
  info->Release();
}

}  // namespace

HRESULT InvokeMember(void* instance, const TypeLibraryMember& member,
                     const FunctionDescription& function, DISPPARAMS* params, VARIANT* result,
                     EXCEPINFO* exception, UINT* arg_error) {
  const DISPPARAMS none{};
  Binding binding;
  HRESULT status = Bind(member, params != nullptr ? *params : none, binding, arg_error);
  if (FAILED(status)) return status;

  const bool has_result = member.result_type != VT_EMPTY;
  const UINT count = member.parameter_count + (has_result ? 1 : 0);
  // The arguments, then the result's storage and the pointer passed for it.
  std::vector<OwnedVariant> values(member.parameter_count + 1);
  status = Coerce(member, function, binding, values, arg_error);
  if (FAILED(status)) return status;

  std::vector<VARTYPE> types(count);
  std::vector<VARIANTARG*> arguments(count);
  for (UINT i = 0; i < member.parameter_count; ++i) {
    types[i] = member.parameters[i].type;
    arguments[i] = &values[i].Get();
  }
  VARIANT& returned = values[member.parameter_count].Get();
  VARIANT result_pointer;
  VariantInit(&result_pointer);
  if (has_result) {
    result_pointer.vt = VT_BYREF | member.result_type;
    result_pointer.byref = &returned.llVal;
    types.back() = result_pointer.vt;
    arguments.back() = &result_pointer;
  }

  VARIANT call_status;
  VariantInit(&call_status);
  status = DispCallFunc(instance, static_cast<ULONG_PTR>(function.desc.oVft), CC_STDCALL,
                        VT_HRESULT, count, types.data(), arguments.data(), &call_status);
  if (FAILED(status)) return status;
  // The member filled the storage with a value of its result type.
  if (has_result) returned.vt = member.result_type;
  const HRESULT member_status = call_status.lVal;
  if (FAILED(member_status)) {
    if (exception != nullptr) FillException(member_status, *exception);
    return DISP_E_EXCEPTION;
  }
  if (has_result && result != nullptr) {
    *result = returned;
    VariantInit(&returned);
  }
  return S_OK;
}

}  // namespace platform::ole::internal
