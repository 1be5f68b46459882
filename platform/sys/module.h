// Shared objects loaded at run time (LoadLibrary, GetProcAddress,
// FreeLibrary over dlopen): the one owner of a dlopen handle, and the
// loading of a library the process needs only for some calls, so that a
// call that never needs it never pays for loading it.
#pragma once

#include <memory>
#include <string>

namespace platform::sys {

struct ModuleCloser {
  void operator()(void* handle) const;
};
using ModuleHandle = std::unique_ptr<void, ModuleCloser>;

// dlopen of `file` with `flags`; empty with ERROR_MOD_NOT_FOUND and
// dlerror's text as the reason when it cannot be loaded.
ModuleHandle LoadModule(const std::string& file, int flags);

// A library loaded on the first call that needs it and kept, as one linked
// in would be, until the process ends: unloaded at exit, it and what it
// brought in would take their thread-local storage away under threads that
// still run, and what later static destructors free through it would call
// into nothing. Its symbols stay its own (RTLD_LOCAL). Null as LoadModule.
void* LoadResidentModule(const std::string& file);

// The address of `name` in `module`; null with ERROR_PROC_NOT_FOUND and
// dlerror's text as the reason when it has none.
void* ModuleSymbol(void* module, const char* name);

// Sets `function` to the address of `name` in `module`; false as
// ModuleSymbol fails. For filling a table of a library's entry points.
template <class Function>
bool ResolveSymbol(void* module, const char* name, Function& function) {
  function = reinterpret_cast<Function>(ModuleSymbol(module, name));
  return function != nullptr;
}

}  // namespace platform::sys
