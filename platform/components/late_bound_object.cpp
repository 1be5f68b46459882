// IUnknown and IDispatch of the late-bound components.
#include "platform/components/late_bound_object.h"

#include <exception>
#include <new>
#include <vector>

#include "platform/base/ascii.h"
#include "platform/base/error_codes.h"
#include "platform/base/hex_code.h"
#include "platform/ole/automation.h"
#include "platform/ole/bstr_text.h"
#include "platform/ole/owned_variant.h"
#include "platform/sys/code_pages.h"
#include "platform/sys/last_error.h"
#include "platform/sys/system_messages.h"

namespace platform::components {
namespace {

// Answers QueryInterface with the component itself, for ComponentOf.
constexpr IID IID_LateBoundObject{
    0x6A0C5B1E, 0x93D4, 0x4F0B, {0x8E, 0x21, 0x5C, 0x7A, 0x0D, 0x44, 0xB9, 0x16}};

// The value of `value` as `type`.
OwnedVariant Coerce(const VARIANT& value, VARTYPE type) {
  OwnedVariant converted;
  if (VariantChangeType(converted.Receive(), &value, 0, type) != S_OK) {
    throw ComponentError(DISP_E_TYPEMISMATCH, "Type mismatch");
  }
  return converted;
}

void FillException(EXCEPINFO* exception, const ComponentError& error) {
  if (exception == nullptr) return;
  *exception = EXCEPINFO{};
  const std::u16string description = sys::ToWide(error.what(), sys::CP_UTF8);
  exception->bstrSource = SysAllocString(u"platform.components");
  exception->bstrDescription = SysAllocString(description.c_str());
  // Invoke returns only DISP_E_EXCEPTION, so this is where the host finds the member's own code.
  // The two strings above pass to the host, which frees them.
  exception->scode = error.Code();
}

}  // namespace

ComponentError ComponentError::FromCode(std::string_view where, HRESULT code) {
  const auto text = sys::SystemMessage(static_cast<DWORD>(code));
  // When the system has no text for the code, only the place and the number remain, as in "Where:
  // 0x80092004".
  return ComponentError(code, std::string(where) + ": " + (text ? *text + " " : std::string()) +
                                  "0x" + base::HexCode(static_cast<std::uint32_t>(code)));
}

ComponentError ComponentError::FromLastError(std::string_view where) {
  // The code is read before any text is built, since the calls that build it could replace it.
  ComponentError error = FromCode(where, static_cast<HRESULT>(GetLastError()));
  if (const std::string& reason = sys::LastErrorReason(); !reason.empty()) {
    error = ComponentError(error.Code(), std::string(error.what()) + " (" + reason + ")");
  }
  return error;
}

HRESULT LateBoundObject::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (iid != IID_IUnknown && iid != IID_IDispatch && iid != IID_LateBoundObject) {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // One pointer answers all three interfaces, which keeps COM's rule that an object has a single
  // IUnknown identity. LateBoundObjectOf relies on its being stored as an IDispatch pointer.
  AddRef();
  *object = static_cast<IDispatch*>(this);
  return S_OK;
}

ULONG LateBoundObject::AddRef() {
  return ++m_references;
}

ULONG LateBoundObject::Release() {
  // The count is kept in a local, since the object and its counter are gone after the delete.
  // Counting starts at 1, the creator's own reference.
  const ULONG left = --m_references;
  if (left == 0) delete this;
  return left;
}

HRESULT LateBoundObject::GetTypeInfoCount(UINT* count) {
  if (count == nullptr) return E_POINTER;
  *count = 0;
  return S_OK;
}

HRESULT LateBoundObject::GetTypeInfo(UINT /*index*/, LCID /*locale*/, ITypeInfo** info) {
  if (info != nullptr) *info = nullptr;
  return DISP_E_BADINDEX;
}

HRESULT LateBoundObject::GetIDsOfNames(REFIID /*iid*/, LPOLESTR* names, UINT count, LCID /*locale*/,
                                       DISPID* ids) {
  if (names == nullptr || ids == nullptr || count == 0) return E_INVALIDARG;
  HRESULT status = S_OK;
  // The ids are preset so that names not found, and argument names after the first, report
  // DISPID_UNKNOWN. The first id is still filled in when the call fails only because of extra
  // names.
  for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
  const std::u16string_view wanted = names[0] == nullptr ? u"" : names[0];
  for (const MemberName& member : m_members) {
    if (base::AsciiEqualIgnoringCase(member.name, wanted)) ids[0] = member.id;
  }
  // Named arguments are not supported.
  if (ids[0] == DISPID_UNKNOWN || count > 1) status = DISP_E_UNKNOWNNAME;
  return status;
}

HRESULT LateBoundObject::Invoke(DISPID member, REFIID /*iid*/, LCID /*locale*/, WORD flags,
                                DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                                UINT* /*arg_error*/) {
  try {
    std::vector<VARIANT> arguments;
    if (params != nullptr) {
      // A property put carries its new value as a named argument, so one is allowed there and none
      // in other calls.
      const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
      if (params->cNamedArgs > (put ? 1u : 0u)) return DISP_E_NONAMEDARGS;
      if (params->cArgs > 0 && params->rgvarg == nullptr) return E_INVALIDARG;
      // Automation passes the arguments last first.
      for (UINT i = params->cArgs; i > 0; --i) {
        // For M(1, 2) rgvarg holds 2, 1 and the loop yields 1, 2; a put's new value comes out
        // last. The copies are shallow, so strings and objects remain the caller's, and one level
        // of by-reference variant is unwrapped.
        const VARIANT& given = params->rgvarg[i - 1];
        arguments.push_back(given.vt == (VT_VARIANT | VT_BYREF) ? *given.pvarVal : given);
      }
    }
    // Members get a place to write even when the host wants no result, so `result` is not null in
    // Member, on a property put as well.
    OwnedVariant ignored;
    VARIANT* answer = result != nullptr ? result : &ignored.Get();
    // The host's variant may be uninitialized; this marks it empty without freeing anything.
    VariantInit(answer);
    return Member(member, flags, arguments, answer);
  } catch (const ComponentError& error) {
    // ComponentError is caught ahead of its base std::exception to keep the member's own code.
    // Other exceptions are reported as E_FAIL, and a failed allocation as E_OUTOFMEMORY without a
    // description.
    FillException(exception, error);
    return DISP_E_EXCEPTION;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (const std::exception& error) {
    FillException(exception, ComponentError(E_FAIL, error.what()));
    return DISP_E_EXCEPTION;
  }
}

std::u16string TextArgument(const VARIANT& value) {
  if (value.vt == VT_BSTR) return std::u16string(BstrView(value.bstrVal));
  const OwnedVariant converted = Coerce(value, VT_BSTR);
  return std::u16string(BstrView(converted.Get().bstrVal));
}

bool BoolArgument(const VARIANT& value) {
  return Coerce(value, VT_BOOL).Get().boolVal != VARIANT_FALSE;
}

std::int32_t IntArgument(const VARIANT& value) {
  return Coerce(value, VT_I4).Get().lVal;
}

ComPtr<IDispatch> ObjectArgument(const VARIANT& value) {
  if (value.vt == VT_EMPTY || value.vt == VT_NULL) return {};
  if (value.vt == VT_DISPATCH) return ComPtr<IDispatch>::Share(value.pdispVal);
  if (value.vt == VT_UNKNOWN && value.punkVal == nullptr) return {};
  // An object that lacks IDispatch falls through to the type mismatch, while a null pointer was
  // already answered with null.
  if (value.vt == VT_UNKNOWN) {
    if (auto object = QueryInterfaceOf<IDispatch>(value.punkVal, IID_IDispatch)) return object;
  }
  throw ComponentError(DISP_E_TYPEMISMATCH, "Type mismatch");
}

void RequireArguments(std::span<const VARIANT> arguments, std::size_t count) {
  if (arguments.size() != count) {
    throw ComponentError(DISP_E_BADPARAMCOUNT, "Wrong number of arguments");
  }
}

LateBoundObject* LateBoundObjectOf(IDispatch* object) {
  if (object == nullptr) return nullptr;
  void* self = nullptr;
  // A foreign object does not know this private IID, so it fails here and yields null. On success
  // the pointer is an IDispatch one, hence the cast back through IDispatch.
  if (object->QueryInterface(IID_LateBoundObject, &self) < 0 || self == nullptr) return nullptr;
  auto* component = static_cast<LateBoundObject*>(static_cast<IDispatch*>(self));
  // The caller's reference keeps the object alive.
  component->Release();
  return component;
}

void SetTextResult(VARIANT* result, std::u16string_view text) {
  result->bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  // This is checked before the type is set, so after a failed allocation the variant is still
  // empty and not a string.
  if (result->bstrVal == nullptr) throw std::bad_alloc();
  result->vt = VT_BSTR;
}

void SetBoolResult(VARIANT* result, bool value) {
  result->vt = VT_BOOL;
  result->boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
}

void SetIntResult(VARIANT* result, std::int32_t value) {
  result->vt = VT_I4;
  result->lVal = value;
}

void SetObjectResult(VARIANT* result, IDispatch* adopted) {
  // There is no AddRef: the caller's reference passes into the result, and clearing the variant
  // releases it. With null the host gets an object value that holds nothing.
  result->vt = VT_DISPATCH;
  result->pdispVal = adopted;
}

}  // namespace platform::components
