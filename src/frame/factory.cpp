// Class factories: building them from the type library, creating objects.
#include "frame/factory.h"

#include <memory>

#include "frame/auto_object.h"
#include "frame/automation_error.h"
#include "frame/class_manager.h"
#include "frame/com_server.h"
#include "frame/errors.h"
#include "platform/base/error_codes.h"
#include "platform/ole/automation.h"
#include "platform/ole/bstr_text.h"
#include "platform/sys/ui.h"

namespace varnock {
namespace {

// Shows why an object could not be built, as the run-time library's message
// box of an unhandled error does.
void ShowConstructionError(std::string message) noexcept {
  try {
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') message += '.';
    platform::sys::MessageBox(message, "DAX Error",
                              platform::sys::MB_ICONSTOP | platform::sys::MB_SETFOREGROUND);
  } catch (...) {
    // The message box is a courtesy; the result code tells what happened.
  }
}

struct TypeAttributes {
  GUID guid;
  WORD impl_types;
};

TypeAttributes ReadTypeAttributes(ITypeInfo& info) {
  TYPEATTR* attr = nullptr;
  OleCheck(info.GetTypeAttr(&attr));
  const TypeAttributes result{attr->guid, attr->cImplTypes};
  info.ReleaseTypeAttr(attr);
  return result;
}

// The first implemented type whose flags, masked with default and source,
// equal `wanted`; empty when there is none.
ComPtr<ITypeInfo> ImplementedType(ITypeInfo& coclass, INT wanted) {
  const WORD count = ReadTypeAttributes(coclass).impl_types;
  for (UINT index = 0; index < count; ++index) {
    INT flags = 0;
    OleCheck(coclass.GetImplTypeFlags(index, &flags));
    if ((flags & (IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE)) != wanted) continue;
    HREFTYPE ref = 0;
    OleCheck(coclass.GetRefTypeOfImplType(index, &ref));
    ComPtr<ITypeInfo> result;
    OleCheck(coclass.GetRefTypeInfo(ref, result.Receive()));
    return result;
  }
  return {};
}

}  // namespace

// --- TComObjectFactory ---

TComObjectFactory::TComObjectFactory(TComServer& server, const TComClass& com_class,
                                     const CLSID& class_id, std::string class_name,
                                     std::string description, TClassInstancing instancing,
                                     TThreadingModel threading_model)
    : m_server(server),
      m_class(com_class),
      m_class_id(class_id),
      m_class_name(std::move(class_name)),
      m_description(std::move(description)),
      m_instancing(instancing),
      m_threading_model(threading_model) {
  ComClassManager().RegisterFactory(*this);
}

TComObjectFactory::~TComObjectFactory() {
  ComClassManager().UnregisterFactory(*this);
}

HRESULT TComObjectFactory::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IClassFactory) {
    *object = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG TComObjectFactory::AddRef() {
  return static_cast<ULONG>(m_server.CountFactory(true));
}

ULONG TComObjectFactory::Release() {
  return static_cast<ULONG>(m_server.CountFactory(false));
}

void TComObjectFactory::DiscardUnbuilt(std::unique_ptr<TComObject> object) {
  // The object never got its first reference: it dies unreferenced.
  if (object) object->m_ref_count.store(0);
}

HRESULT TComObjectFactory::CreateInstance(IUnknown* outer, REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (outer != nullptr && iid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
  std::unique_ptr<TComObject> created;
  try {
    created.reset(m_class.create(*this, outer));
    created->Initialize();
  } catch (const Exception& error) {
    DiscardUnbuilt(std::move(created));
    if (m_show_errors) ShowConstructionError(error.Message());
    return E_UNEXPECTED;
  } catch (...) {
    DiscardUnbuilt(std::move(created));
    return E_UNEXPECTED;
  }
  --created->m_ref_count;
  const HRESULT result = created->ObjQueryInterface(iid, object);
  // A reference handed out owns the object from now on.
  if (created->RefCount() > 0) static_cast<void>(created.release());
  return result;
}

HRESULT TComObjectFactory::LockServer(BOOL lock) {
  const HRESULT result = CoLockObjectExternal(this, lock, TRUE);
  m_server.CountObject(lock != FALSE);
  return result;
}

std::string TComObjectFactory::ProgId() const {
  if (m_class_name.empty()) return {};
  return m_server.ServerName() + "." + m_class_name;
}

// --- TTypedComObjectFactory ---

TTypedComObjectFactory::Described TTypedComObjectFactory::Describe(TComServer& server,
                                                                   const TComClass& com_class,
                                                                   const CLSID& class_id) {
  Described described;
  ITypeLib* library = server.TypeLib();
  if (library->GetTypeInfoOfGuid(class_id, described.info.Receive()) < 0 || !described.info) {
    throw EOleError("Type information missing for class " + std::string(com_class.name));
  }
  BSTR name = nullptr;
  BSTR description = nullptr;
  OleCheck(described.info->GetDocumentation(MEMBERID_NIL, &name, &description, nullptr, nullptr));
  described.name = TakeAnsi(name);
  described.description = TakeAnsi(description);
  return described;
}

TTypedComObjectFactory::TTypedComObjectFactory(TComServer& server, const TComClass& com_class,
                                               const CLSID& class_id, TClassInstancing instancing,
                                               TThreadingModel threading_model)
    : TTypedComObjectFactory(server, com_class, class_id, instancing, threading_model,
                             Describe(server, com_class, class_id)) {}

TTypedComObjectFactory::TTypedComObjectFactory(TComServer& server, const TComClass& com_class,
                                               const CLSID& class_id, TClassInstancing instancing,
                                               TThreadingModel threading_model, Described described)
    : TComObjectFactory(server, com_class, class_id, std::move(described.name),
                        std::move(described.description), instancing, threading_model),
      m_class_info(std::move(described.info)) {}

// --- TAutoObjectFactory ---

TAutoObjectFactory::TAutoObjectFactory(TComServer& server, const TComClass& com_class,
                                       const CLSID& class_id, TClassInstancing instancing,
                                       TThreadingModel threading_model)
    : TTypedComObjectFactory(server, com_class, class_id, instancing, threading_model) {
  const std::string class_name(com_class.name);
  ComPtr<ITypeInfo> dispatch = ImplementedType(*ClassInfo(), IMPLTYPEFLAG_FDEFAULT);
  if (!dispatch) throw EOleError("Incorrect type information for class " + class_name);
  const IID interface_id = ReadTypeAttributes(*dispatch.Get()).guid;
  if (!com_class.implements(interface_id)) {
    throw EOleError("Dispatch interface missing from class " + class_name);
  }
  m_dispatch_type_info = std::move(dispatch);
  m_dispatch_interface_id = interface_id;
  SetErrorInterfaceId(interface_id);
  // No class of this library has events, so no default source interface is
  // looked for.
}

}  // namespace varnock
