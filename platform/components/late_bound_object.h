// The base of the platform's automation components that hosts call late-bound
// only: reference counting, IUnknown and IDispatch, member names looked up
// without case, and failures of a member turned into DISP_E_EXCEPTION with a
// description. The components have no type information.
#pragma once

#include <atomic>
#include <cstdint>
#include <new>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/base/error_codes.h"
#include "platform/ole/com_ptr.h"
#include "platform/ole/interfaces.h"

namespace platform::components {

// A member a host may call by name.
struct MemberName {
  std::u16string_view name;
  DISPID id;
};

// Raised by a member: the call fails with DISP_E_EXCEPTION carrying the code
// and the description (UTF-8).
class ComponentError : public std::runtime_error {
 public:
  ComponentError(HRESULT code, const std::string& description)
      : std::runtime_error(description), m_code(code) {}
  // "<where>: <the system's text for the code> 0x<code>", e.g.
  // "CX509Enrollment::InstallResponse: Cannot find object or property. 0x80092004".
  static ComponentError FromCode(std::string_view where, HRESULT code);
  // The same for the code the last failed platform call left.
  static ComponentError FromLastError(std::string_view where);
  HRESULT Code() const { return m_code; }

 private:
  HRESULT m_code;
};

class LateBoundObject : public IDispatch {
 public:
  LateBoundObject(const LateBoundObject&) = delete;
  LateBoundObject& operator=(const LateBoundObject&) = delete;

  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetTypeInfoCount(UINT* count) override;
  HRESULT GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
  HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) override;
  HRESULT Invoke(DISPID member, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params,
                 VARIANT* result, EXCEPINFO* exception, UINT* arg_error) override;

 protected:
  // `members` must outlive the object (a static table).
  explicit LateBoundObject(std::span<const MemberName> members) : m_members(members) {}
  virtual ~LateBoundObject() = default;

  // Runs member `id`: `arguments` in the host's order (first argument first),
  // `result` empty on entry (null for a property put). Raises ComponentError,
  // or a DISP_E_ code as an HRESULT through the return value.
  virtual HRESULT Member(DISPID id, WORD flags, std::span<const VARIANT> arguments,
                         VARIANT* result) = 0;

 private:
  std::span<const MemberName> m_members;
  std::atomic<ULONG> m_references{1};
};

// Arguments as the members want them: the variant coerced as the runtime
// coerces (VariantChangeType). Raise ComponentError(DISP_E_TYPEMISMATCH)
// when it does not convert.
std::u16string TextArgument(const VARIANT& value);
bool BoolArgument(const VARIANT& value);
std::int32_t IntArgument(const VARIANT& value);
// An automation object (VT_DISPATCH, or VT_UNKNOWN that has IDispatch); null
// for an empty or null value.
ComPtr<IDispatch> ObjectArgument(const VARIANT& value);

// Raises ComponentError(DISP_E_BADPARAMCOUNT) unless there are `count`.
void RequireArguments(std::span<const VARIANT> arguments, std::size_t count);

// Results: a new BSTR, a VARIANT_BOOL, an interface reference (adopted) or
// the null object MSXML gives for "nothing found".
void SetTextResult(VARIANT* result, std::u16string_view text);
void SetBoolResult(VARIANT* result, bool value);
void SetIntResult(VARIANT* result, std::int32_t value);
void SetObjectResult(VARIANT* result, IDispatch* adopted);

// The component of this platform behind `object`; null when it is none.
// Borrowed: valid while `object` is held.
LateBoundObject* LateBoundObjectOf(IDispatch* object);
template <class Component>
Component* ComponentOf(IDispatch* object) {
  return dynamic_cast<Component*>(LateBoundObjectOf(object));
}

// The ComponentCreator of a component class for the class table.
template <class Component>
HRESULT CreateComponent(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  Component* created = new (std::nothrow) Component();
  if (created == nullptr) return E_OUTOFMEMORY;
  const HRESULT status = created->QueryInterface(iid, object);
  created->Release();
  return status;
}

}  // namespace platform::components
