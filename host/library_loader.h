// The automation server library, loaded as any host loads it: dlopen, the
// three entry points found by name, classes learnt from DllGetOleClasses.
#pragma once

#include <string>
#include <string_view>

#include "platform/ole/com_ptr.h"
#include "platform/ole/interfaces.h"
#include "platform/sys/module.h"

namespace varnock::host {

// A class as DllGetOleClasses lists it.
struct ServerClass {
  std::string name;
  CLSID clsid;
};

class ServerLibrary {
 public:
  // Loads $VARNOCK_LIBRARY, else libvarnock.so beside libvarnock-platform.so.
  // Throws Failure when it cannot be loaded or lacks an entry point.
  ServerLibrary();
  ServerLibrary(const ServerLibrary&) = delete;
  ServerLibrary& operator=(const ServerLibrary&) = delete;
  // Unloads the library when DllCanUnloadNow allows it; objects and
  // factories must have been released before.
  ~ServerLibrary();

  // The text of DllGetOleClasses: name={GUID} lines separated by CR LF.
  std::string ClassesText() const;

  // The class of ClassesText with this name, compared without case. Throws
  // UsageError for a name that is not there, Failure for a line that is not
  // name={GUID}.
  ServerClass FindClass(std::string_view class_name) const;

  // A new object of the class, through its factory, asked for IDispatch.
  // Throws Failure with the code of the call that failed.
  ComPtr<IDispatch> CreateObject(const CLSID& clsid) const;

 private:
  using GetClassObjectFunction = HRESULT (*)(const CLSID* clsid, const IID* iid, void** object);
  using CanUnloadNowFunction = HRESULT (*)();
  using GetOleClassesFunction = void (*)(const char** text);

  platform::sys::ModuleHandle m_handle;
  GetClassObjectFunction m_get_class_object;
  CanUnloadNowFunction m_can_unload_now;
  GetOleClassesFunction m_get_ole_classes;
};

}  // namespace varnock::host
