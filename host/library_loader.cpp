// Loading the server library and reaching its classes through its exports.
#include "host/library_loader.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "host/failure.h"
#include "platform/base/ascii.h"
#include "platform/base/error_codes.h"
#include "platform/ole/automation.h"
#include "platform/ole/guid_text.h"
#include "platform/sys/last_error.h"

namespace varnock::host {
namespace {

// The server lies beside the platform library its host was linked with, in
// the build folder and installed alike, wherever the host itself is.
std::string LibraryPath() {
  if (const char* path = std::getenv("VARNOCK_LIBRARY"); path != nullptr && *path != '\0') {
    return path;
  }
  Dl_info platform{};
  if (dladdr(reinterpret_cast<void*>(&SysFreeString), &platform) == 0 ||
      platform.dli_fname == nullptr) {
    throw Failure({}, "cannot find the folder of the platform library", std::nullopt);
  }
  return (std::filesystem::path(platform.dli_fname).parent_path() / "libvarnock.so")
      .lexically_normal();
}

void* EntryPoint(void* handle, const std::string& path, const char* name) {
  void* address = platform::sys::ModuleSymbol(handle, name);
  if (address == nullptr) {
    throw Failure({}, path + " does not export " + name, std::nullopt);
  }
  return address;
}

}  // namespace

ServerLibrary::ServerLibrary() {
  const std::string path = LibraryPath();
  // Bound as called: one call reaches a small part of the library, and it
  // is linked with every symbol defined, so nothing can be missing later.
  m_handle = platform::sys::LoadModule(path, RTLD_LAZY | RTLD_LOCAL);
  if (!m_handle) {
    throw Failure({}, "cannot load the library: " + platform::sys::LastErrorReason(), {});
  }
  m_get_class_object = reinterpret_cast<GetClassObjectFunction>(
      EntryPoint(m_handle.get(), path, "DllGetClassObject"));
  m_can_unload_now =
      reinterpret_cast<CanUnloadNowFunction>(EntryPoint(m_handle.get(), path, "DllCanUnloadNow"));
  m_get_ole_classes =
      reinterpret_cast<GetOleClassesFunction>(EntryPoint(m_handle.get(), path, "DllGetOleClasses"));
}

ServerLibrary::~ServerLibrary() {
  // A library that still counts references must stay loaded: its code may
  // yet be called.
  if (m_can_unload_now() != S_OK) static_cast<void>(m_handle.release());
}

std::string ServerLibrary::ClassesText() const {
  const char* text = nullptr;
  m_get_ole_classes(&text);
  return text != nullptr ? text : "";
}

ServerClass ServerLibrary::FindClass(std::string_view class_name) const {
  const std::string text = ClassesText();
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t end = rest.find("\r\n");
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
    const std::size_t equals = line.find('=');
    const std::optional<GUID> clsid =
        equals == std::string_view::npos ? std::nullopt : GuidFromText(line.substr(equals + 1));
    if (!clsid) {
      throw Failure(
          {}, "the library lists a class as \"" + std::string(line) + "\", not as name={GUID}",
          std::nullopt);
    }
    const std::string_view name = line.substr(0, equals);
    if (platform::base::AsciiEqualIgnoringCase(name, class_name))
      return {std::string(name), *clsid};
  }
  throw UsageError("the library has no class \"" + std::string(class_name) +
                   "\" (varnock classes lists them)");
}

ComPtr<IDispatch> ServerLibrary::CreateObject(const CLSID& clsid) const {
  ComPtr<IClassFactory> factory;
  Check(
      m_get_class_object(&clsid, &IID_IClassFactory, reinterpret_cast<void**>(factory.Receive())));
  ComPtr<IDispatch> object;
  Check(
      factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(object.Receive())));
  return object;
}

}  // namespace varnock::host
