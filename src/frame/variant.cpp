// VARIANT coercions over the runtime's VariantChangeType.
#include "frame/variant.h"

#include "frame/automation_error.h"
#include "frame/errors.h"
#include "platform/base/error_codes.h"
#include "platform/ole/automation.h"
#include "platform/ole/bstr_text.h"
#include "platform/ole/owned_variant.h"

namespace varnock {
namespace {

// `value` as `type`, in a new VARIANT that the returned owner holds.
OwnedVariant Coerced(const VARIANT& value, VARTYPE type) {
  OwnedVariant result;
  OleCheck(VariantChangeType(result.Receive(), &value, 0, type));
  return result;
}

}  // namespace

std::string VariantText(const VARIANT& value) {
  if (value.vt == VT_BSTR) return AnsiFromBstr(value.bstrVal);
  return AnsiFromBstr(Coerced(value, VT_BSTR).Get().bstrVal);
}

bool VariantBool(const VARIANT& value) {
  if (value.vt == VT_BOOL) return value.boolVal != VARIANT_FALSE;
  return Coerced(value, VT_BOOL).Get().boolVal != VARIANT_FALSE;
}

std::int32_t VariantInt(const VARIANT& value) {
  if (value.vt == VT_I4) return value.lVal;
  return Coerced(value, VT_I4).Get().lVal;
}

ComPtr<IDispatch> VariantObject(const VARIANT& value) {
  if (value.vt == VT_DISPATCH) return ComPtr<IDispatch>::Share(value.pdispVal);
  if (value.vt == VT_UNKNOWN) {
    if (auto object = QueryInterfaceOf<IDispatch>(value.punkVal, IID_IDispatch)) return object;
  }
  throw EOleSysError("", DISP_E_TYPEMISMATCH);
}

}  // namespace varnock
