// The class table: registered components by ProgID and class identifier,
// CLSIDFromProgID and CoCreateInstance over it, and the two reference
// services of the component model that an in-process world needs.
#include "platform/ole/class_table.h"

#include <cstdlib>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "platform/base/ascii.h"
#include "platform/base/error_codes.h"
#include "platform/ole/automation.h"
#include "platform/sys/code_pages.h"

namespace platform::ole {
namespace {

struct ComponentClass {
  std::string prog_id;
  CLSID clsid;
  ComponentCreator creator;
};

// Filled while the platform library loads, read by every creation.
class ClassTable {
 public:
  void Add(std::string_view prog_id, const CLSID& clsid, ComponentCreator creator) {
    std::unique_lock lock(m_mutex);
    m_classes.push_back({std::string(prog_id), clsid, creator});
  }

  // The first visible class for which `match` holds.
  template <typename Match>
  std::optional<ComponentClass> FindVisible(Match match) const {
    const std::string hidden = HiddenProgIds();
    std::shared_lock lock(m_mutex);
    for (const ComponentClass& entry : m_classes) {
      if (match(entry) && !IsHidden(entry.prog_id, hidden)) return entry;
    }
    return std::nullopt;
  }

 private:
  static std::string HiddenProgIds() {
    const char* value = std::getenv("VARNOCK_UNREGISTER");
    return value == nullptr ? std::string() : std::string(value);
  }

  // Whether `prog_id` is one of the comma-separated names in `hidden`.
  static bool IsHidden(std::string_view prog_id, std::string_view hidden) {
    while (!hidden.empty()) {
      const std::size_t comma = hidden.find(',');
      std::string_view name = hidden.substr(0, comma);
      hidden = comma == std::string_view::npos ? std::string_view() : hidden.substr(comma + 1);
      while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
      while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
      if (!name.empty() && base::AsciiEqualIgnoringCase(name, prog_id)) return true;
    }
    return false;
  }

  mutable std::shared_mutex m_mutex;
  std::vector<ComponentClass> m_classes;
};

ClassTable& Table() {
  static ClassTable table;
  return table;
}

}  // namespace

void RegisterComponentClass(std::string_view prog_id, const CLSID& clsid,
                            ComponentCreator creator) {
  Table().Add(prog_id, clsid, creator);
}

}  // namespace platform::ole

using platform::ole::ComponentClass;

extern "C" HRESULT CLSIDFromProgID(LPCOLESTR prog_id, CLSID* clsid) {
  if (prog_id == nullptr || clsid == nullptr) return E_INVALIDARG;
  const std::string name = platform::sys::FromWide(prog_id);
  const auto found = platform::ole::Table().FindVisible([&](const ComponentClass& entry) {
    return platform::base::AsciiEqualIgnoringCase(entry.prog_id, name);
  });
  if (!found) {
    *clsid = CLSID{};
    return CO_E_CLASSSTRING;
  }
  *clsid = found->clsid;
  return S_OK;
}

extern "C" HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid,
                                    void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  // Every component here lives in this process; a local server is served
  // by it as well.
  if ((context & (CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER)) == 0) return REGDB_E_CLASSNOTREG;
  const auto found = platform::ole::Table().FindVisible(
      [&](const ComponentClass& entry) { return entry.clsid == clsid; });
  if (!found) return REGDB_E_CLASSNOTREG;
  return found->creator(iid, object);
}

extern "C" HRESULT CoLockObjectExternal(IUnknown* object, BOOL lock, BOOL) {
  if (object == nullptr) return E_INVALIDARG;
  if (lock) {
    object->AddRef();
  } else {
    object->Release();
  }
  return S_OK;
}

extern "C" HRESULT CoDisconnectObject(IUnknown* object, DWORD) {
  // No object of this platform has remote clients to cut off.
  return object == nullptr ? E_INVALIDARG : S_OK;
}
