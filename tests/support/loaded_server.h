// A scripting host's view of libvarnock.so for tests: the library loaded
// from the build folder with dlopen, its three exports, and objects created
// through its class factories, and the BSTR texts a host passes them.
#pragma once

#include <dlfcn.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "platform/ole/automation.h"
#include "platform/ole/bstr_text.h"
#include "platform/ole/com_ptr.h"
#include "platform/ole/interfaces.h"
#include "platform/ole/owned_bstr.h"
#include "server/library_exports.h"

namespace varnock::testing {

// A host's argument: a new BSTR of UTF-8 text, freed with its owner.
inline OwnedBstr NewBstr(const std::string& text) {
  return OwnedBstr(BstrFromAnsi(text));
}

class LoadedServer {
 public:
  LoadedServer() {
    m_handle = dlopen(Path().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m_handle == nullptr) throw std::runtime_error(dlerror());
    GetClassObject = Resolve<DllGetClassObjectFunction>("DllGetClassObject");
    CanUnloadNow = Resolve<DllCanUnloadNowFunction>("DllCanUnloadNow");
    GetOleClasses = Resolve<DllGetOleClassesFunction>("DllGetOleClasses");
  }
  ~LoadedServer() { dlclose(m_handle); }
  LoadedServer(const LoadedServer&) = delete;
  LoadedServer& operator=(const LoadedServer&) = delete;

  // The path of libvarnock.so in the build folder.
  static std::string Path() {
    const char* server = std::getenv("VARNOCK_BUILT_SERVER");
    if (server == nullptr) throw std::runtime_error("VARNOCK_BUILT_SERVER is not set");
    return server;
  }

  // The factory of a class, or an empty pointer.
  ComPtr<IClassFactory> Factory(const CLSID& class_id) const {
    void* factory = nullptr;
    if (GetClassObject(&class_id, &IID_IClassFactory, &factory) < 0) return {};
    return ComPtr<IClassFactory>::Adopt(static_cast<IClassFactory*>(factory));
  }

  // A new object of a class, asked for `iid` (an interface deriving from IUnknown).
  template <class Interface>
  ComPtr<Interface> Create(const CLSID& class_id, const IID& iid) const {
    ComPtr<IClassFactory> factory = Factory(class_id);
    if (!factory) return {};
    void* object = nullptr;
    if (factory->CreateInstance(nullptr, iid, &object) < 0) return {};
    return ComPtr<Interface>::Adopt(static_cast<Interface*>(object));
  }

  DllGetClassObjectFunction GetClassObject = nullptr;
  DllCanUnloadNowFunction CanUnloadNow = nullptr;
  DllGetOleClassesFunction GetOleClasses = nullptr;

 private:
  template <class Function>
  Function Resolve(const char* name) {
    void* symbol = dlsym(m_handle, name);
    if (symbol == nullptr) throw std::runtime_error(std::string("missing export ") + name);
    return reinterpret_cast<Function>(symbol);
  }

  void* m_handle = nullptr;
};

}  // namespace varnock::testing
