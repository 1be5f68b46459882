// A VARIANT read as the type a caller needs, coerced as VariantChangeType
// does. The owner of a VARIANT is OwnedVariant (platform/ole/owned_variant.h).
//
//   OwnedVariant loaded = document.Call("load", {path});
//   if (!VariantBool(loaded.Get())) ...
#pragma once

#include <cstdint>
#include <string>

#include "platform/ole/com_ptr.h"
#include "platform/ole/interfaces.h"

namespace varnock {

// Each raises EOleSysError with the coercion's code (DISP_E_TYPEMISMATCH,
// ...) when the value cannot be had as the type asked for.
std::string VariantText(const VARIANT& value);
bool VariantBool(const VARIANT& value);
std::int32_t VariantInt(const VARIANT& value);
// The automation object held (VT_DISPATCH, or VT_UNKNOWN that has
// IDispatch); raises EOleSysError DISP_E_TYPEMISMATCH for anything else.
ComPtr<IDispatch> VariantObject(const VARIANT& value);

}  // namespace varnock
