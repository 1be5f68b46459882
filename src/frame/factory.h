// The class factories. Every automation class of the library has one
// TAutoObjectFactory, built from the library's type library while the library
// loads and kept in the class registry until it unloads.
//
// The factory's own reference count neither keeps it alive nor frees it:
// AddRef and Release count factory references in and out at the server.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/ole/com_ptr.h"
#include "platform/ole/interfaces.h"

namespace varnock {

class TComObject;
class TComObjectFactory;
class TComServer;

// What a factory knows of the class it makes.
struct TComClass {
  // The implementing class's name, "Tsigner".
  std::string_view name;
  // Whether the class's interface table holds an interface.
  bool (*implements)(REFIID iid);
  // A new object of the class, reference count 1, counted in at the server.
  TComObject* (*create)(TComObjectFactory& factory, IUnknown* outer);
};

// The TComClass of an automation class `T` (a TAutoClass with a ClassName).
template <class T>
constexpr TComClass ComClassOf() {
  return {T::ClassName, &T::Implements,
          [](TComObjectFactory& factory, IUnknown* outer) -> TComObject* {
            return new T(factory, outer);
          }};
}

enum class TClassInstancing { Internal, SingleInstance, MultiInstance };
enum class TThreadingModel { Single, Apartment, Free, Both, Neutral };

class TComObjectFactory : public IClassFactory {
 public:
  // Records the class and puts the factory at the head of the class registry.
  TComObjectFactory(TComServer& server, const TComClass& com_class, const CLSID& class_id,
                    std::string class_name, std::string description, TClassInstancing instancing,
                    TThreadingModel threading_model);
  // Unlinks the factory from the class registry.
  virtual ~TComObjectFactory();
  TComObjectFactory(const TComObjectFactory&) = delete;
  TComObjectFactory& operator=(const TComObjectFactory&) = delete;

  // IUnknown: answers IUnknown and IClassFactory.
  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  // IClassFactory.
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override;
  HRESULT LockServer(BOOL lock) override;

  TComServer& Server() const { return m_server; }
  const TComClass& ComClass() const { return m_class; }
  const CLSID& ClassId() const { return m_class_id; }
  const std::string& ClassName() const { return m_class_name; }
  const std::string& Description() const { return m_description; }
  TClassInstancing Instancing() const { return m_instancing; }
  TThreadingModel ThreadingModel() const { return m_threading_model; }
  const IID& ErrorInterfaceId() const { return m_error_interface_id; }
  bool ShowErrors() const { return m_show_errors; }
  // "<server name>.<class name>", "" when the class name is empty.
  std::string ProgId() const;

  // The link of the class registry's list.
  TComObjectFactory* Next() const { return m_next; }
  void SetNext(TComObjectFactory* next) { m_next = next; }

 protected:
  void SetErrorInterfaceId(const IID& iid) { m_error_interface_id = iid; }

 private:
  // Destroys an object whose construction failed.
  static void DiscardUnbuilt(std::unique_ptr<TComObject> object);

  TComServer& m_server;
  TComClass m_class;
  CLSID m_class_id;
  std::string m_class_name;
  std::string m_description;
  TClassInstancing m_instancing;
  TThreadingModel m_threading_model;
  IID m_error_interface_id = IID_IUnknown;
  bool m_show_errors = true;
  TComObjectFactory* m_next = nullptr;
};

// A factory whose class is described by the server's type library.
class TTypedComObjectFactory : public TComObjectFactory {
 public:
  // Raises EOleError "Type information missing for class %s" when the type
  // library has no coclass `class_id`, or the type library's load failure.
  TTypedComObjectFactory(TComServer& server, const TComClass& com_class, const CLSID& class_id,
                         TClassInstancing instancing, TThreadingModel threading_model);

  ITypeInfo* ClassInfo() const { return m_class_info.Get(); }

 private:
  struct Described {
    ComPtr<ITypeInfo> info;
    std::string name;
    std::string description;
  };
  static Described Describe(TComServer& server, const TComClass& com_class, const CLSID& class_id);
  TTypedComObjectFactory(TComServer& server, const TComClass& com_class, const CLSID& class_id,
                         TClassInstancing instancing, TThreadingModel threading_model,
                         Described described);

  ComPtr<ITypeInfo> m_class_info;
};

// The factory of an automation class: its coclass's default interface is the
// class's dual interface, on which late-bound calls are dispatched.
class TAutoObjectFactory : public TTypedComObjectFactory {
 public:
  // Raises EOleError "Incorrect type information for class %s" when the
  // coclass has no default interface, "Dispatch interface missing from class
  // %s" when the class does not implement it.
  TAutoObjectFactory(TComServer& server, const TComClass& com_class, const CLSID& class_id,
                     TClassInstancing instancing, TThreadingModel threading_model);

  ITypeInfo* DispatchTypeInfo() const { return m_dispatch_type_info.Get(); }
  // The dual interface's identifier, the entry of the class's interface table.
  const IID& DispatchInterfaceId() const { return m_dispatch_interface_id; }

 private:
  ComPtr<ITypeInfo> m_dispatch_type_info;
  IID m_dispatch_interface_id = IID_NULL;
};

}  // namespace varnock
