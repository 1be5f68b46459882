#include "platform/sys/module.h"

#include <dlfcn.h>

#include "platform/base/error_codes.h"
#include "platform/sys/last_error.h"

namespace platform::sys {
namespace {

std::string DlError() {
  const char* text = dlerror();
  return text != nullptr ? text : "";
}

}  // namespace

void ModuleCloser::operator()(void* handle) const {
  dlclose(handle);
}

ModuleHandle LoadModule(const std::string& file, int flags) {
  ModuleHandle module(dlopen(file.c_str(), flags));
  if (!module) SetLastErrorWithReason(ERROR_MOD_NOT_FOUND, DlError());
  return module;
}

void* LoadResidentModule(const std::string& file) {
  // Released, never closed: the process keeps it to its end.
  return LoadModule(file, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE).release();
}

void* ModuleSymbol(void* module, const char* name) {
  dlerror();
  void* address = dlsym(module, name);
  if (address == nullptr) SetLastErrorWithReason(ERROR_PROC_NOT_FOUND, DlError());
  return address;
}

}  // namespace platform::sys
