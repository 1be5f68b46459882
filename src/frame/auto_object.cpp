// The automation object base: reference counting, interface lookup,
// dispatch through the type information, and the method frame.
#include "frame/auto_object.h"

#include "frame/automation_error.h"
#include "frame/call_log.h"
#include "frame/com_server.h"
#include "frame/errors.h"
#include "frame/factory.h"
#include "platform/base/error_codes.h"
#include "platform/ole/automation.h"
#include "platform/ole/bstr_text.h"
#include "platform/sys/diagnostic_log.h"

namespace varnock {

// --- TComObject ---

TComObject::TComObject(TComObjectFactory& factory, IUnknown* outer)
    : m_factory(factory), m_outer(outer) {
  m_factory.Server().CountObject(true);
}

TComObject::~TComObject() {
  if (ComShuttingDown()) return;
  m_factory.Server().CountObject(false);
  if (m_ref_count.load() > 0) CoDisconnectObject(NonDelegatingUnknown(), 0);
}

ULONG TComObject::ObjAddRef() {
  return static_cast<ULONG>(++m_ref_count);
}

HRESULT TComObject::ObjQueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  void* found = FindInterface(iid);
  *object = found;
  if (found == nullptr) return E_NOINTERFACE;
  // The identity is counted on the object itself; every other interface
  // through its own (possibly delegating) AddRef.
  if (iid == IID_IUnknown) {
    ObjAddRef();
  } else {
    static_cast<IUnknown*>(found)->AddRef();
  }
  return S_OK;
}

ULONG TComObject::ObjRelease() {
  const LONG count = --m_ref_count;
  if (count == 0) delete this;
  return static_cast<ULONG>(count);
}

HRESULT TComObject::DoQueryInterface(REFIID iid, void** object) {
  if (m_outer != nullptr) return m_outer->QueryInterface(iid, object);
  return ObjQueryInterface(iid, object);
}

ULONG TComObject::DoAddRef() {
  return m_outer != nullptr ? m_outer->AddRef() : ObjAddRef();
}

ULONG TComObject::DoRelease() {
  return m_outer != nullptr ? m_outer->Release() : ObjRelease();
}

HRESULT TComObject::DoInterfaceSupportsErrorInfo(REFIID iid) {
  return FindInterface(iid) != nullptr ? S_OK : S_FALSE;
}

// --- TTypedComObject ---

HRESULT TTypedComObject::DoGetClassInfo(ITypeInfo** info) {
  if (info == nullptr) return E_POINTER;
  ITypeInfo* class_info = static_cast<TTypedComObjectFactory&>(Factory()).ClassInfo();
  class_info->AddRef();
  *info = class_info;
  return S_OK;
}

// --- TAutoObject ---

void TAutoObject::Initialize() {
  m_auto_factory = &static_cast<TAutoObjectFactory&>(Factory());
  TTypedComObject::Initialize();
}

HRESULT TAutoObject::DoGetIDsOfNames(LPOLESTR* names, UINT count, DISPID* ids) {
  return DispGetIDsOfNames(m_auto_factory->DispatchTypeInfo(), names, count, ids);
}

HRESULT TAutoObject::DoGetTypeInfo(UINT index, ITypeInfo** info) {
  if (info == nullptr) return E_POINTER;
  *info = nullptr;
  if (index != 0) return DISP_E_BADINDEX;
  ITypeInfo* dispatch_info = m_auto_factory->DispatchTypeInfo();
  dispatch_info->AddRef();
  *info = dispatch_info;
  return S_OK;
}

HRESULT TAutoObject::DoGetTypeInfoCount(UINT* count) {
  if (count == nullptr) return E_POINTER;
  *count = 1;
  return S_OK;
}

HRESULT TAutoObject::DoInvoke(DISPID member, WORD flags, DISPPARAMS* params, VARIANT* result,
                              EXCEPINFO* exception, UINT* arg_error) {
  // A put by reference is a put: the type information finds either.
  if ((flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0) {
    flags = DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF;
  }
  ITypeInfo* info = m_auto_factory->DispatchTypeInfo();
  if (!platform::sys::DiagnosticLogOn()) {
    return info->Invoke(DispatchInterface(), member, flags, params, result, exception, arg_error);
  }
  const auto start = std::chrono::steady_clock::now();
  const HRESULT outcome =
      info->Invoke(DispatchInterface(), member, flags, params, result, exception, arg_error);
  LogCall(m_auto_factory->ClassName(), info, member, flags, params, result, exception, outcome,
          start);
  return outcome;
}

// --- The method frame ---

HRESULT TAutoObject::RunMethod(const std::function<void()>& body) {
  try {
    body();
    return S_OK;
  } catch (...) {
    const TAutoObjectFactory& factory = *m_auto_factory;
    std::string prog_id;
    try {
      prog_id = factory.ProgId();
    } catch (...) {
      // Without a name the error still reaches the host, only without source.
    }
    return ConvertToAutomationError(std::current_exception(), {factory.ErrorInterfaceId(), prog_id,
                                                               factory.Server().HelpFileName()});
  }
}

HRESULT TAutoObject::RunMethod(BSTR* res, const std::function<std::string()>& body) {
  if (res != nullptr) *res = nullptr;
  return RunMethod([&] {
    const std::string answer = body();
    if (res != nullptr) *res = BstrFromAnsi(answer);
  });
}

HRESULT TAutoObject::RunMethod(VARIANT_BOOL* res, const std::function<bool()>& body) {
  if (res != nullptr) *res = VARIANT_FALSE;
  return RunMethod([&] {
    const bool answer = body();
    if (res != nullptr) *res = ToVariantBool(answer);
  });
}

}  // namespace varnock
