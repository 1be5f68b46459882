// The server object and the library's shutting-down flag.
#include "frame/com_server.h"

#include <dlfcn.h>

#include <utility>

#include "frame/class_manager.h"
#include "frame/errors.h"
#include "frame/factory.h"
#include "platform/ole/automation.h"
#include "platform/ole/bstr_text.h"
#include "platform/ole/com_ptr.h"
#include "platform/sys/code_pages.h"

namespace varnock {
namespace {

// The platform's automation runtime, standing in for the system's own.
constexpr const char* kRuntimeLibrary = "libvarnock-platform.so";

std::atomic<bool> g_shutting_down{false};

}  // namespace

TComServer::TComServer(std::string type_library_file)
    : m_type_library_file(std::move(type_library_file)),
      m_runtime_library(platform::sys::LoadModule(kRuntimeLibrary, RTLD_NOW | RTLD_GLOBAL)) {}

TComServer::~TComServer() {
  ComClassManager().VisitFactories(this, [](TComObjectFactory& factory) { delete &factory; });
  if (ITypeLib* library = ServerTypeLib.exchange(nullptr)) library->Release();
}

LONG TComServer::CountObject(bool created) {
  return created ? ++LiveObjects : --LiveObjects;
}

LONG TComServer::CountFactory(bool created) {
  return created ? ++FactoryRefs : --FactoryRefs;
}

ITypeLib* TComServer::TypeLib() {
  if (ITypeLib* library = ServerTypeLib.load()) return library;
  const std::u16string path =
      platform::sys::ToWide(m_type_library_file.empty() ? ServerFileName() : m_type_library_file);
  ITypeLib* loaded = nullptr;
  const HRESULT result = LoadTypeLib(path.c_str(), &loaded);
  if (result < 0) throw EOleSysError("", result);
  // Another thread may have published its copy meanwhile: keep the first.
  ITypeLib* expected = nullptr;
  if (!ServerTypeLib.compare_exchange_strong(expected, loaded)) {
    loaded->Release();
    return expected;
  }
  return loaded;
}

std::string TComServer::ServerName() const {
  if (!m_server_name.empty()) return m_server_name;
  if (ITypeLib* library = ServerTypeLib.load()) {
    BSTR name = nullptr;
    if (library->GetDocumentation(-1, &name, nullptr, nullptr, nullptr) >= 0) {
      return TakeAnsi(name);
    }
  }
  std::string name = ServerFileName();
  if (const auto slash = name.find_last_of('/'); slash != std::string::npos) {
    name.erase(0, slash + 1);
  }
  if (const auto dot = name.rfind('.'); dot != std::string::npos) name.erase(dot);
  return name;
}

std::string TComServer::ServerFileName() const {
  Dl_info info{};
  if (dladdr(&g_shutting_down, &info) == 0 || info.dli_fname == nullptr) {
    return {};
  }
  return info.dli_fname;
}

bool ComShuttingDown() {
  return g_shutting_down.load();
}

void SetComShuttingDown(bool shutting_down) {
  g_shutting_down.store(shutting_down);
}

}  // namespace varnock
