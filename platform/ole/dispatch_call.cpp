// DispCallFunc: calls a function, or a slot of an interface's function table,
// with arguments described by VARTYPEs. A call whose arguments and result
// are all integers or pointers, which every method of this library's
// objects is, is made directly; one with floating point goes through
// libffi, loaded on the first such call (most processes never make one).
#include <ffi.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/error_codes.h"
#include "platform/ole/automation.h"
#include "platform/sys/last_error.h"
#include "platform/sys/module.h"

namespace {

// On these machines every integer or pointer argument travels in a 64-bit
// register or an 8-byte stack slot, and an integer result comes back in a
// register: calling through a function of as many 64-bit integers, each
// argument widened as its type is, is the call the compiler makes.
#if defined(__x86_64__) || defined(__aarch64__)
constexpr bool kDirectIntegerCalls = true;
#else
constexpr bool kDirectIntegerCalls = false;
#endif
// The most arguments, the instance included, of a direct call.
constexpr std::size_t kMostDirectArguments = 16;

// How a value of an automation type is carried in a call.
enum class Carrier {
  kNone,  // cannot be passed by value
  kPointer,
  kSigned8,
  kUnsigned8,
  kSigned16,
  kUnsigned16,
  kSigned32,
  kUnsigned32,
  kSigned64,
  kUnsigned64,
  kFloat,
  kDouble,
};

Carrier CarrierOf(VARTYPE type) {
  if ((type & (VT_BYREF | VT_ARRAY)) != 0) return Carrier::kPointer;
  switch (type) {
    case VT_BSTR:
    case VT_UNKNOWN:
    case VT_DISPATCH:
    case VT_PTR:
    case VT_LPSTR:
    case VT_LPWSTR:
      return Carrier::kPointer;
    case VT_BOOL:
    case VT_I2:
      return Carrier::kSigned16;
    case VT_UI2:
      return Carrier::kUnsigned16;
    case VT_I1:
      return Carrier::kSigned8;
    case VT_UI1:
      return Carrier::kUnsigned8;
    case VT_I4:
    case VT_INT:
    case VT_ERROR:
    case VT_HRESULT:
      return Carrier::kSigned32;
    case VT_UI4:
    case VT_UINT:
      return Carrier::kUnsigned32;
    case VT_I8:
    case VT_CY:
      return Carrier::kSigned64;
    case VT_UI8:
      return Carrier::kUnsigned64;
    case VT_R4:
      return Carrier::kFloat;
    case VT_R8:
    case VT_DATE:
      return Carrier::kDouble;
    default:
      return Carrier::kNone;
  }
}

bool IsFloating(Carrier carrier) {
  return carrier == Carrier::kFloat || carrier == Carrier::kDouble;
}

// The value at the start of a VARIANT's union, little-endian, as the 64-bit
// word an integer argument of `carrier` travels in: widened with its sign,
// so that a callee that relies on the widening (as clang's code does) sees
// the value and not what the rest of the union held.
std::uint64_t IntegerWord(Carrier carrier, const VARIANT& value) {
  switch (carrier) {
    case Carrier::kSigned8:
      return static_cast<std::uint64_t>(static_cast<std::int64_t>(value.cVal));
    case Carrier::kUnsigned8:
      return value.bVal;
    case Carrier::kSigned16:
      return static_cast<std::uint64_t>(static_cast<std::int64_t>(value.iVal));
    case Carrier::kUnsigned16:
      return value.uiVal;
    case Carrier::kSigned32:
      return static_cast<std::uint64_t>(static_cast<std::int64_t>(value.lVal));
    case Carrier::kUnsigned32:
      return value.ulVal;
    default:
      return value.ullVal;
  }
}

// libffi's entry points and the types this file describes arguments by.
struct FfiLibrary {
  decltype(&ffi_prep_cif) prep_cif;
  decltype(&ffi_call) call;
  ffi_type* void_type;
  ffi_type* pointer;
  ffi_type* sint8;
  ffi_type* uint8;
  ffi_type* sint16;
  ffi_type* uint16;
  ffi_type* sint32;
  ffi_type* uint32;
  ffi_type* sint64;
  ffi_type* uint64;
  ffi_type* float_type;
  ffi_type* double_type;
};

template <class Data>
bool ResolveData(void* module, const char* name, Data*& data) {
  data = static_cast<Data*>(platform::sys::ModuleSymbol(module, name));
  return data != nullptr;
}

bool LoadFfi(FfiLibrary& ffi) {
  void* module = platform::sys::LoadResidentModule(VARNOCK_FFI_SONAME);
  return module != nullptr && platform::sys::ResolveSymbol(module, "ffi_prep_cif", ffi.prep_cif) &&
         platform::sys::ResolveSymbol(module, "ffi_call", ffi.call) &&
         ResolveData(module, "ffi_type_void", ffi.void_type) &&
         ResolveData(module, "ffi_type_pointer", ffi.pointer) &&
         ResolveData(module, "ffi_type_sint8", ffi.sint8) &&
         ResolveData(module, "ffi_type_uint8", ffi.uint8) &&
         ResolveData(module, "ffi_type_sint16", ffi.sint16) &&
         ResolveData(module, "ffi_type_uint16", ffi.uint16) &&
         ResolveData(module, "ffi_type_sint32", ffi.sint32) &&
         ResolveData(module, "ffi_type_uint32", ffi.uint32) &&
         ResolveData(module, "ffi_type_sint64", ffi.sint64) &&
         ResolveData(module, "ffi_type_uint64", ffi.uint64) &&
         ResolveData(module, "ffi_type_float", ffi.float_type) &&
         ResolveData(module, "ffi_type_double", ffi.double_type);
}

// libffi, loaded once per process; null when it cannot be, with the last
// error the loader's reason.
const FfiLibrary* Ffi() {
  static FfiLibrary ffi{};
  static bool loaded = false;
  static std::string failure;
  static std::once_flag once;
  std::call_once(once, [] {
    loaded = LoadFfi(ffi);
    if (!loaded) failure = platform::sys::LastErrorReason();
  });
  if (!loaded) platform::sys::SetLastErrorWithReason(ERROR_MOD_NOT_FOUND, failure);
  return loaded ? &ffi : nullptr;
}

ffi_type* FfiType(const FfiLibrary& ffi, Carrier carrier) {
  switch (carrier) {
    case Carrier::kPointer:
      return ffi.pointer;
    case Carrier::kSigned8:
      return ffi.sint8;
    case Carrier::kUnsigned8:
      return ffi.uint8;
    case Carrier::kSigned16:
      return ffi.sint16;
    case Carrier::kUnsigned16:
      return ffi.uint16;
    case Carrier::kSigned32:
      return ffi.sint32;
    case Carrier::kUnsigned32:
      return ffi.uint32;
    case Carrier::kSigned64:
      return ffi.sint64;
    case Carrier::kUnsigned64:
      return ffi.uint64;
    case Carrier::kFloat:
      return ffi.float_type;
    case Carrier::kDouble:
      return ffi.double_type;
    case Carrier::kNone:
      break;
  }
  return nullptr;
}

// The function's own type differs from the one it is called through, by
// design: clang's check of indirect calls (-fsanitize=function) is off here.
#if defined(__clang__)
#define VARNOCK_CALL_THROUGH_OTHER_TYPE __attribute__((no_sanitize("function")))
#else
#define VARNOCK_CALL_THROUGH_OTHER_TYPE
#endif

template <std::size_t... Index>
VARNOCK_CALL_THROUGH_OTHER_TYPE std::uint64_t CallWithWords(void* function,
                                                            const std::uint64_t* words,
                                                            std::index_sequence<Index...>) {
  using Function = std::uint64_t (*)(decltype(Index, std::uint64_t{})...);
  return reinterpret_cast<Function>(function)(words[Index]...);
}

template <std::size_t... Count>
std::uint64_t CallDirect(void* function, const std::uint64_t* words, std::size_t count,
                         std::index_sequence<Count...>) {
  using Call = std::uint64_t (*)(void*, const std::uint64_t*);
  static constexpr Call kCalls[] = {[](void* target, const std::uint64_t* values) {
    return CallWithWords(target, values, std::make_index_sequence<Count>());
  }...};
  return kCalls[count](function, words);
}

// Stores a returned value in `result` as `type`: an integer from the low
// octets of its register, anything else whole.
void StoreResult(VARTYPE type, Carrier carrier, const void* returned, VARIANT& result) {
  result.vt = type;
  std::uint64_t word = 0;
  std::memcpy(&word, returned, sizeof word);
  switch (carrier) {
    case Carrier::kSigned16:
      result.iVal = static_cast<SHORT>(word);
      break;
    case Carrier::kUnsigned16:
      result.uiVal = static_cast<USHORT>(word);
      break;
    case Carrier::kSigned8:
      result.cVal = static_cast<std::int8_t>(word);
      break;
    case Carrier::kUnsigned8:
      result.bVal = static_cast<BYTE>(word);
      break;
    case Carrier::kSigned32:
    case Carrier::kUnsigned32:
      result.lVal = static_cast<LONG>(word);
      break;
    case Carrier::kFloat:
      std::memcpy(&result.fltVal, returned, sizeof result.fltVal);
      break;
    default:
      result.llVal = static_cast<std::int64_t>(word);
      break;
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
  const Carrier result_carrier = returns_nothing ? Carrier::kNone : CarrierOf(result_type);
  if (!returns_nothing && result_carrier == Carrier::kNone) return DISP_E_BADVARTYPE;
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
  std::vector<Carrier> carriers;
  try {
    carriers.resize(leading + count);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  bool floating = IsFloating(result_carrier);
  if (instance != nullptr) carriers[0] = Carrier::kPointer;
  for (UINT i = 0; i < count; ++i) {
    const Carrier carrier = CarrierOf(types[i]);
    if (carrier == Carrier::kNone) return DISP_E_BADVARTYPE;
    if (arguments[i] == nullptr) return E_INVALIDARG;
    carriers[leading + i] = carrier;
    floating = floating || IsFloating(carrier);
  }

  // Integer results come back widened to a whole register.
  union {
    std::uint64_t word;
    ffi_arg raw;
    unsigned char bytes[sizeof(ffi_arg) > 8 ? sizeof(ffi_arg) : 8];
  } returned{};
  if (kDirectIntegerCalls && !floating && carriers.size() <= kMostDirectArguments) {
    std::uint64_t words[kMostDirectArguments] = {};
    if (instance != nullptr) words[0] = reinterpret_cast<std::uintptr_t>(instance);
    for (UINT i = 0; i < count; ++i) {
      words[leading + i] = IntegerWord(carriers[leading + i], *arguments[i]);
    }
    returned.word = CallDirect(function, words, carriers.size(),
                               std::make_index_sequence<kMostDirectArguments + 1>());
  } else {
    const FfiLibrary* ffi = Ffi();
    if (ffi == nullptr) return HresultFromWin32(ERROR_MOD_NOT_FOUND);
    std::vector<ffi_type*> machine_types;
    std::vector<void*> values;
    try {
      machine_types.resize(carriers.size());
      values.resize(carriers.size());
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    if (instance != nullptr) values[0] = &instance;
    for (std::size_t i = 0; i < carriers.size(); ++i) {
      machine_types[i] = FfiType(*ffi, carriers[i]);
      // Every value lives at the start of the VARIANT's union, little-endian.
      if (i >= leading) values[i] = &arguments[i - leading]->llVal;
    }
    ffi_type* return_type = returns_nothing ? ffi->void_type : FfiType(*ffi, result_carrier);
    ffi_cif call;
    if (ffi->prep_cif(&call, FFI_DEFAULT_ABI, static_cast<unsigned>(carriers.size()), return_type,
                      machine_types.data()) != FFI_OK) {
      return E_INVALIDARG;
    }
    ffi->call(&call, FFI_FN(function), &returned, values.data());
  }
  if (result != nullptr) {
    VariantInit(result);
    if (!returns_nothing) StoreResult(result_type, result_carrier, returned.bytes, *result);
  }
  return S_OK;
}
