// VARIANT life cycle: VariantInit, VariantClear, VariantCopy. A variant owns
// its text or its interface reference unless it holds it by reference.
#include "platform/base/error_codes.h"
#include "platform/ole/automation.h"

namespace {

// Whether `type` is one this runtime can hold in a VARIANT: a value type
// (VT_VARIANT by reference only); no arrays, which it does not know.
bool IsKnownType(VARTYPE type) {
  const bool by_reference = (type & VT_BYREF) != 0;
  if ((type & ~(VT_TYPEMASK | VT_BYREF)) != 0) return false;
  switch (type & VT_TYPEMASK) {
    case VT_EMPTY:
    case VT_NULL:
      return !by_reference;
    case VT_VARIANT:
      return by_reference;
    case VT_I2:
    case VT_I4:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_ERROR:
    case VT_BOOL:
    case VT_UNKNOWN:
    case VT_DECIMAL:
    case VT_I1:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_I8:
    case VT_UI8:
    case VT_INT:
    case VT_UINT:
      return true;
    default:
      return false;
  }
}

}  // namespace

extern "C" void VariantInit(VARIANTARG* value) {
  if (value == nullptr) return;
  value->vt = VT_EMPTY;
  value->wReserved1 = value->wReserved2 = value->wReserved3 = 0;
  value->llVal = 0;
}

extern "C" HRESULT VariantClear(VARIANTARG* value) {
  if (value == nullptr) return E_INVALIDARG;
  // Left as it is: what it holds cannot be released without knowing it.
  if (!IsKnownType(value->vt)) return DISP_E_BADVARTYPE;
  switch (value->vt) {
    case VT_BSTR:
      SysFreeString(value->bstrVal);
      break;
    case VT_UNKNOWN:
    case VT_DISPATCH:
      if (value->punkVal != nullptr) value->punkVal->Release();
      break;
    default:
      break;
  }
  VariantInit(value);
  return S_OK;
}

extern "C" HRESULT VariantCopy(VARIANTARG* destination, const VARIANTARG* source) {
  if (destination == nullptr || source == nullptr) return E_INVALIDARG;
  if (destination == source) return S_OK;
  if (!IsKnownType(source->vt)) return DISP_E_BADVARTYPE;
  VARIANT copy = *source;
  switch (source->vt) {
    case VT_BSTR:
      if (source->bstrVal == nullptr) break;
      copy.bstrVal = SysAllocStringLen(source->bstrVal, SysStringLen(source->bstrVal));
      if (copy.bstrVal == nullptr) return E_OUTOFMEMORY;
      break;
    case VT_UNKNOWN:
    case VT_DISPATCH:
      if (source->punkVal != nullptr) source->punkVal->AddRef();
      break;
    default:
      break;
  }
  // Cleared only now: the destination may hold the last reference to what
  // the source points at.
  const HRESULT cleared = VariantClear(destination);
  if (FAILED(cleared)) {
    VariantClear(&copy);
    return cleared;
  }
  *destination = copy;
  return S_OK;
}
