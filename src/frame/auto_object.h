// The automation object base shared by the six classes of the library.
//
// TComObject counts references and knows its factory and, when aggregated,
// its controlling unknown; TTypedComObject adds the class information and
// TAutoObject dispatch through the factory's type information. A class
// derives from TAutoClass<its dual interface>, which implements every
// IUnknown, IDispatch, ISupportErrorInfo and IProvideClassInfo entry once:
//
//   class Thelper final : public TAutoClass<Ihelper, IID_Ihelper> {
//    public:
//     static constexpr std::string_view ClassName = "Thelper";
//     using TAutoClass::TAutoClass;
//     HRESULT tempFolder(BSTR ASubFolder, BSTR* res) override;
//     ...
//   };
//
// Writing a member: run its body in the method frame, which clears the out
// result, stores the body's answer on success and turns anything raised into
// the failure code and error information the host sees. Nothing ever leaves a
// vtable function by exception.
//
//   HRESULT Thelper::tempFolder(BSTR ASubFolder, BSTR* res) {
//     return RunMethod(res, [&] { return LibraryTempFolder(AnsiFromBstr(ASubFolder)); });
//   }
//   HRESULT Thelper::regSetValue(BSTR AKey, BSTR AName, BSTR AValue) {
//     return RunMethod([&] { ... });
//   }
//
// The body of a text member returns std::string (or anything convertible),
// that of a boolean member bool; a member without a result returns nothing.
// A failure that the member answers with a message is caught in the body and
// returned as its text; everything else is raised (an Exception from
// frame/errors.h) and becomes an automation error. A call of another member
// through the object's own interface is checked with CheckNestedCall
// (frame/automation_error.h), its texts owned by OwnedBstr
// (platform/ole/owned_bstr.h).
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "platform/ole/interfaces.h"

namespace varnock {

class TComObjectFactory;
class TAutoObjectFactory;

class TComObject {
 public:
  TComObject(const TComObject&) = delete;
  TComObject& operator=(const TComObject&) = delete;
  // Counts the object out at the server (unless the library is shutting
  // down) and disconnects it from remote clients if it is still referenced.
  virtual ~TComObject();

  // Runs once, at the end of construction, before the first reference.
  virtual void Initialize() {}
  // The non-delegating IUnknown operations.
  virtual ULONG ObjAddRef();
  virtual HRESULT ObjQueryInterface(REFIID iid, void** object);
  virtual ULONG ObjRelease();

  // What an aggregating outer object holds; also the object's identity.
  IUnknown* NonDelegatingUnknown() { return &m_inner; }
  TComObjectFactory& Factory() const { return m_factory; }
  // The controlling unknown when aggregated, else null. Held without a reference.
  IUnknown* Controller() const { return m_outer; }
  LONG RefCount() const { return m_ref_count.load(); }

 protected:
  // The reference count starts at 1 while the object is built; the object is
  // counted in at its factory's server.
  TComObject(TComObjectFactory& factory, IUnknown* outer);

  // The object's pointer for `iid` from its class's interface table, or null.
  virtual void* FindInterface(REFIID iid) = 0;

  // The IUnknown of every interface: delegated to the controller if any.
  HRESULT DoQueryInterface(REFIID iid, void** object);
  ULONG DoAddRef();
  ULONG DoRelease();
  // S_OK if the class implements `iid`, S_FALSE otherwise.
  HRESULT DoInterfaceSupportsErrorInfo(REFIID iid);

 private:
  friend class TComObjectFactory;

  class InnerUnknown final : public IUnknown {
   public:
    explicit InnerUnknown(TComObject& owner) : m_owner(owner) {}
    HRESULT QueryInterface(REFIID iid, void** object) override {
      return m_owner.ObjQueryInterface(iid, object);
    }
    ULONG AddRef() override { return m_owner.ObjAddRef(); }
    ULONG Release() override { return m_owner.ObjRelease(); }

   private:
    TComObject& m_owner;
  };

  std::atomic<LONG> m_ref_count{1};
  TComObjectFactory& m_factory;
  IUnknown* m_outer;
  InnerUnknown m_inner{*this};
};

class TTypedComObject : public TComObject {
 protected:
  using TComObject::TComObject;
  // The factory's class type information, a new reference.
  HRESULT DoGetClassInfo(ITypeInfo** info);
};

class TAutoObject : public TTypedComObject {
 public:
  // Records the factory as an automation factory.
  void Initialize() override;

  virtual HRESULT DoGetIDsOfNames(LPOLESTR* names, UINT count, DISPID* ids);
  virtual HRESULT DoGetTypeInfo(UINT index, ITypeInfo** info);
  virtual HRESULT DoGetTypeInfoCount(UINT* count);
  virtual HRESULT DoInvoke(DISPID member, WORD flags, DISPPARAMS* params, VARIANT* result,
                           EXCEPINFO* exception, UINT* arg_error);
  // No class of this library has events.
  virtual void EventSinkChanged(IUnknown* /*sink*/) {}

 protected:
  using TTypedComObject::TTypedComObject;

  // The object's dual interface, on which late-bound calls are made.
  virtual IDispatch* DispatchInterface() = 0;

  // The method frame (see the top of this file).
  HRESULT RunMethod(BSTR* res, const std::function<std::string()>& body);
  HRESULT RunMethod(VARIANT_BOOL* res, const std::function<bool()>& body);
  HRESULT RunMethod(const std::function<void()>& body);

 private:
  TAutoObjectFactory* m_auto_factory = nullptr;
};

// The implementation of one class with its dual interface `Dual`: the
// interface table IUnknown, ISupportErrorInfo, IProvideClassInfo, IDispatch,
// `Dual`, and every entry of the first four.
template <class Dual, const IID& DualIid>
class TAutoClass : public TAutoObject,
                   public Dual,
                   public ISupportErrorInfo,
                   public IProvideClassInfo {
 public:
  static constexpr const IID& DualInterfaceId = DualIid;

  // Built only by the class's factory (reference count 1, counted in).
  TAutoClass(TComObjectFactory& factory, IUnknown* outer) : TAutoObject(factory, outer) {}

  // Whether the class's interface table holds `iid`.
  static bool Implements(REFIID iid) {
    return iid == IID_IUnknown || iid == IID_ISupportErrorInfo || iid == IID_IProvideClassInfo ||
           iid == IID_IDispatch || iid == DualIid;
  }

  HRESULT QueryInterface(REFIID iid, void** object) final { return DoQueryInterface(iid, object); }
  ULONG AddRef() final { return DoAddRef(); }
  ULONG Release() final { return DoRelease(); }

  HRESULT InterfaceSupportsErrorInfo(REFIID iid) final { return DoInterfaceSupportsErrorInfo(iid); }
  HRESULT GetClassInfo(ITypeInfo** info) final { return DoGetClassInfo(info); }

  HRESULT GetTypeInfoCount(UINT* count) final { return DoGetTypeInfoCount(count); }
  HRESULT GetTypeInfo(UINT index, LCID /*locale*/, ITypeInfo** info) final {
    return DoGetTypeInfo(index, info);
  }
  HRESULT GetIDsOfNames(REFIID /*iid*/, LPOLESTR* names, UINT count, LCID /*locale*/,
                        DISPID* ids) final {
    return DoGetIDsOfNames(names, count, ids);
  }
  HRESULT Invoke(DISPID member, REFIID /*iid*/, LCID /*locale*/, WORD flags, DISPPARAMS* params,
                 VARIANT* result, EXCEPINFO* exception, UINT* arg_error) final {
    return DoInvoke(member, flags, params, result, exception, arg_error);
  }

 protected:
  void* FindInterface(REFIID iid) override {
    if (iid == IID_IUnknown) return NonDelegatingUnknown();
    if (iid == IID_ISupportErrorInfo) return static_cast<ISupportErrorInfo*>(this);
    if (iid == IID_IProvideClassInfo) return static_cast<IProvideClassInfo*>(this);
    if (iid == IID_IDispatch || iid == DualIid) return static_cast<Dual*>(this);
    return nullptr;
  }
  IDispatch* DispatchInterface() override { return static_cast<Dual*>(this); }
};

}  // namespace varnock
