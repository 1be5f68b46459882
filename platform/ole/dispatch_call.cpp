// DispCallFunc: calls a function, or a slot of an interface's function table,
// with arguments described by VARTYPEs, through libffi.
#include <ffi.h>

#include <cstring>
#include <new>
#include <vector>

#include "platform/base/error_codes.h"
#include "platform/ole/automation.h"

namespace {

// The machine type that carries a value of `type`; null for types that
// cannot be passed by value.
ffi_type* MachineType(VARTYPE type) {
  if ((type & (VT_BYREF | VT_ARRAY)) != 0) return &ffi_type_pointer;
  switch (type) {
    case VT_BSTR:
    case VT_UNKNOWN:
    case VT_DISPATCH:
    case VT_PTR:
    case VT_LPSTR:
    case VT_LPWSTR:
      return &ffi_type_pointer;
    case VT_BOOL:
    case VT_I2:
      return &ffi_type_sint16;
    case VT_UI2:
      return &ffi_type_uint16;
    case VT_I1:
      return &ffi_type_sint8;
    case VT_UI1:
      return &ffi_type_uint8;
    case VT_I4:
    case VT_INT:
    case VT_ERROR:
    case VT_HRESULT:
      return &ffi_type_sint32;
    case VT_UI4:
    case VT_UINT:
      return &ffi_type_uint32;
    case VT_I8:
    case VT_CY:
      return &ffi_type_sint64;
    case VT_UI8:
      return &ffi_type_uint64;
    case VT_R4:
      return &ffi_type_float;
    case VT_R8:
    case VT_DATE:
      return &ffi_type_double;
    default:
      return nullptr;
  }
}

// Stores a returned machine value in `result` as `type`.
void StoreResult(VARTYPE type, const ffi_arg& raw, const void* raw_bytes, VARIANT& result) {
  result.vt = type;
  ffi_type* machine = MachineType(type);
  if (machine == &ffi_type_sint16) {
    result.iVal = static_cast<SHORT>(raw);
  } else if (machine == &ffi_type_uint16) {
    result.uiVal = static_cast<USHORT>(raw);
  } else if (machine == &ffi_type_sint8) {
    result.cVal = static_cast<std::int8_t>(raw);
  } else if (machine == &ffi_type_uint8) {
    result.bVal = static_cast<BYTE>(raw);
  } else if (machine == &ffi_type_sint32 || machine == &ffi_type_uint32) {
    result.lVal = static_cast<LONG>(raw);
  } else {
    // Pointers, 64-bit integers and floating point come back whole.
    static_assert(sizeof(ffi_arg) >= sizeof(double));
    std::memcpy(&result.llVal, raw_bytes, machine->size);
  }
}

}  // namespace

extern "C" HRESULT DispCallFunc(void* instance, ULONG_PTR vtable_offset, CALLCONV convention,
                                VARTYPE result_type, UINT count, VARTYPE* types,
                                VARIANTARG** arguments, VARIANT* result) {
  // One calling convention on this platform: both of the Windows ones map to it.
  if (convention != CC_STDCALL && convention != CC_CDECL) return E_INVALIDARG;
  if (count > 0 && (types == nullptr || arguments == nullptr)) return E_INVALIDARG;
  const bool returns_nothing = result_type == VT_EMPTY || result_type == VT_VOID;
  ffi_type* return_type = returns_nothing ? &ffi_type_void : MachineType(result_type);
  if (return_type == nullptr) return DISP_E_BADVARTYPE;
  if (!returns_nothing && result == nullptr) return E_INVALIDARG;

  void* function = nullptr;
  if (instance != nullptr) {
    if (vtable_offset % sizeof(void*) != 0) return E_INVALIDARG;
    void* const* table = *static_cast<void* const* const*>(instance);
    function = table[vtable_offset / sizeof(void*)];
  } else {
    // Without an instance the offset is the function's address.
    function = reinterpret_cast<void*>(vtable_offset);  // NOLINT(performance-no-int-to-ptr)
  }
  if (function == nullptr) return E_INVALIDARG;

  const UINT leading = instance != nullptr ? 1 : 0;
  std::vector<ffi_type*> machine_types;
  std::vector<void*> values;
  try {
    machine_types.resize(leading + count);
    values.resize(leading + count);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  if (instance != nullptr) {
    machine_types[0] = &ffi_type_pointer;
    values[0] = &instance;
  }
  for (UINT i = 0; i < count; ++i) {
    ffi_type* machine = MachineType(types[i]);
    if (machine == nullptr) return DISP_E_BADVARTYPE;
    if (arguments[i] == nullptr) return E_INVALIDARG;
    machine_types[leading + i] = machine;
    // Every value lives at the start of the VARIANT's union, little-endian.
    values[leading + i] = &arguments[i]->llVal;
  }

  ffi_cif call;
  if (ffi_prep_cif(&call, FFI_DEFAULT_ABI, leading + count, return_type, machine_types.data()) !=
      FFI_OK) {
    return E_INVALIDARG;
  }
  // libffi widens small integer results to a whole register.
  union {
    ffi_arg raw;
    unsigned char bytes[sizeof(ffi_arg) > 8 ? sizeof(ffi_arg) : 8];
  } returned{};
  ffi_call(&call, FFI_FN(function), &returned, values.data());
  if (result != nullptr) {
    VariantInit(result);
    if (!returns_nothing) StoreResult(result_type, returned.raw, returned.bytes, *result);
  }
  return S_OK;
}
