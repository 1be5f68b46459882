// The server object: one per loaded library. It counts what the host holds
// (live objects and server locks, factory references), owns the library's
// type library once it is loaded, and names the server.
#pragma once

#include <atomic>
#include <string>

#include "platform/ole/interfaces.h"
#include "platform/sys/module.h"

namespace varnock {

class TComObjectFactory;

class TComServer {
 public:
  // Loads the platform's automation runtime library by name and holds it.
  // The type library comes from `type_library_file`, by default (empty) from
  // the server's own file.
  explicit TComServer(std::string type_library_file = {});
  // Releases every factory of this server, the type library and the runtime.
  ~TComServer();
  TComServer(const TComServer&) = delete;
  TComServer& operator=(const TComServer&) = delete;

  // Count a live object (or a server lock) in or out; return the new count.
  LONG CountObject(bool created);
  // Count a factory reference in or out; return the new count.
  LONG CountFactory(bool created);
  LONG ObjectCount() const { return LiveObjects.load(); }
  LONG FactoryCount() const { return FactoryRefs.load(); }

  // The library's own type library, loaded on first need from the server's
  // file. Raises EOleSysError with LoadTypeLib's code when that fails.
  ITypeLib* TypeLib();

  // The stored server name; if empty, the type library's name; without a
  // loaded type library, the file name without folder and extension.
  std::string ServerName() const;
  // The full path of the loaded library.
  std::string ServerFileName() const;
  const std::string& HelpFileName() const { return m_help_file_name; }

 private:
  std::atomic<LONG> LiveObjects{0};
  std::atomic<LONG> FactoryRefs{0};
  std::atomic<ITypeLib*> ServerTypeLib{nullptr};
  std::string m_type_library_file;
  std::string m_server_name;
  std::string m_help_file_name;
  platform::sys::ModuleHandle m_runtime_library;
};

// Whether the library is shutting the component model down: objects
// destroyed from then on no longer touch the server's counts.
bool ComShuttingDown();
void SetComShuttingDown(bool shutting_down);

}  // namespace varnock
