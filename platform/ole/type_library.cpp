// LoadTypeLib over a shared object's exported tables, the ITypeLib it
// returns, and DispGetIDsOfNames.
#include <dlfcn.h>

#include <new>
#include <string>

#include "platform/base/ascii.h"
#include "platform/base/error_codes.h"
#include "platform/ole/automation.h"
#include "platform/ole/type_library_internal.h"
#include "platform/sys/code_pages.h"
#include "platform/sys/module.h"

namespace platform::ole::internal {
namespace {

bool IsParameterType(VARTYPE type) {
  return type == VT_BSTR || type == VT_BOOL || type == VT_I4;
}

bool MemberIsUsable(const TypeLibraryMember& member) {
  if (member.name == nullptr) return false;
  if (member.kind != INVOKE_FUNC && member.kind != INVOKE_PROPERTYGET &&
      member.kind != INVOKE_PROPERTYPUT) {
    return false;
  }
  if (member.parameter_count > 0 && member.parameters == nullptr) return false;
  // FUNCDESC counts parameters, the result among them, in a SHORT.
  if (member.parameter_count >= 0x7FFF) return false;
  for (UINT i = 0; i < member.parameter_count; ++i) {
    const TypeLibraryParameter& parameter = member.parameters[i];
    if (!IsParameterType(parameter.type)) return false;
    if ((parameter.flags & PARAMFLAG_FHASDEFAULT) != 0 && parameter.type == VT_BSTR &&
        parameter.default_value.text == nullptr) {
      return false;
    }
  }
  return member.result_type == VT_EMPTY || IsParameterType(member.result_type);
}

// Whether LoadTypeLib can build objects over `tables` without reading
// outside them.
bool TablesAreUsable(const TypeLibraryTables& tables) {
  if (tables.name == nullptr || (tables.type_count > 0 && tables.types == nullptr)) return false;
  for (UINT i = 0; i < tables.type_count; ++i) {
    const TypeLibraryType& type = tables.types[i];
    if (type.name == nullptr) return false;
    if (type.kind == TKIND_INTERFACE) {
      // TYPEATTR counts functions and the table's size in bytes in WORDs.
      if (type.member_count > 0x1000 || (type.member_count > 0 && type.members == nullptr)) {
        return false;
      }
      for (UINT m = 0; m < type.member_count; ++m) {
        if (!MemberIsUsable(type.members[m])) return false;
      }
    } else if (type.kind == TKIND_COCLASS) {
      const int implemented = FindTypeIndex(tables, type.default_interface);
      if (implemented < 0 || tables.types[implemented].kind != TKIND_INTERFACE) return false;
    } else {
      return false;
    }
  }
  return true;
}

// A new BSTR of `text` for an out parameter that may be null; a null text
// stays null.
void ReturnText(const char16_t* text, BSTR* out) {
  if (out != nullptr) *out = SysAllocString(text);
}

}  // namespace

int FindTypeIndex(const TypeLibraryTables& tables, REFGUID guid) {
  for (UINT i = 0; i < tables.type_count; ++i) {
    if (tables.types[i].guid == guid) return static_cast<int>(i);
  }
  return -1;
}

bool NamesEqual(const char16_t* left, const char16_t* right) {
  if (left == nullptr || right == nullptr) return false;
  return base::AsciiEqualIgnoringCase(std::u16string_view(left), std::u16string_view(right));
}

TypeLibrary::TypeLibrary(const TypeLibraryTables& tables)
    : m_copy(tables), m_tables(m_copy.Tables()) {
  m_attr.guid = m_tables.guid;
  m_attr.lcid = m_tables.lcid;
  m_attr.syskind = sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32;
  m_attr.wMajorVerNum = m_tables.major_version;
  m_attr.wMinorVerNum = m_tables.minor_version;
  m_types.reserve(m_tables.type_count);
  for (UINT i = 0; i < m_tables.type_count; ++i) {
    m_types.push_back(std::make_unique<TypeInformation>(*this, i, m_tables.types[i], m_tables));
  }
}

TypeInformation* TypeLibrary::TypeAt(UINT index) const {
  return index < m_types.size() ? m_types[index].get() : nullptr;
}

HRESULT TypeLibrary::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_ITypeLib) {
    *object = static_cast<ITypeLib*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG TypeLibrary::AddRef() {
  return ++m_references;
}

ULONG TypeLibrary::Release() {
  const ULONG left = --m_references;
  if (left == 0) delete this;
  return left;
}

UINT TypeLibrary::GetTypeInfoCount() {
  return static_cast<UINT>(m_types.size());
}

HRESULT TypeLibrary::GetTypeInfo(UINT index, ITypeInfo** info) {
  if (info == nullptr) return E_INVALIDARG;
  *info = TypeAt(index);
  if (*info == nullptr) return TYPE_E_ELEMENTNOTFOUND;
  (*info)->AddRef();
  return S_OK;
}

HRESULT TypeLibrary::GetTypeInfoType(UINT index, TYPEKIND* kind) {
  if (kind == nullptr) return E_INVALIDARG;
  const TypeInformation* type = TypeAt(index);
  if (type == nullptr) return TYPE_E_ELEMENTNOTFOUND;
  *kind = type->Type().kind;
  return S_OK;
}

HRESULT TypeLibrary::GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** info) {
  if (info == nullptr) return E_INVALIDARG;
  const int index = FindTypeIndex(m_tables, guid);
  if (index < 0) {
    *info = nullptr;
    return TYPE_E_ELEMENTNOTFOUND;
  }
  return GetTypeInfo(static_cast<UINT>(index), info);
}

HRESULT TypeLibrary::GetLibAttr(TLIBATTR** attr) {
  if (attr == nullptr) return E_INVALIDARG;
  *attr = &m_attr;
  return S_OK;
}

HRESULT TypeLibrary::GetTypeComp(ITypeComp** comp) {
  if (comp != nullptr) *comp = nullptr;
  return E_NOTIMPL;
}

HRESULT TypeLibrary::GetDocumentation(INT index, BSTR* name, BSTR* doc, DWORD* help_context,
                                      BSTR* help_file) {
  if (index == -1) {
    ReturnText(m_tables.name, name);
    ReturnText(m_tables.doc, doc);
    if (help_context != nullptr) *help_context = 0;
    ReturnText(nullptr, help_file);
    return S_OK;
  }
  TypeInformation* type = index < 0 ? nullptr : TypeAt(static_cast<UINT>(index));
  if (type == nullptr) return TYPE_E_ELEMENTNOTFOUND;
  return type->GetDocumentation(MEMBERID_NIL, name, doc, help_context, help_file);
}

HRESULT TypeLibrary::IsName(LPOLESTR name, ULONG /*hash*/, BOOL* found) {
  if (name == nullptr || found == nullptr) return E_INVALIDARG;
  *found = FALSE;
  // The caller's buffer takes the case that the library spells the name in.
  auto matches = [&](const char16_t* candidate) {
    if (!NamesEqual(name, candidate)) return false;
    std::char_traits<char16_t>::copy(name, candidate, std::char_traits<char16_t>::length(name));
    *found = TRUE;
    return true;
  };
  for (const auto& type : m_types) {
    if (matches(type->Type().name)) return S_OK;
    for (UINT m = 0; m < type->Type().member_count; ++m) {
      const TypeLibraryMember& member = type->Type().members[m];
      if (matches(member.name)) return S_OK;
      for (UINT p = 0; p < member.parameter_count; ++p) {
        if (matches(member.parameters[p].name)) return S_OK;
      }
    }
  }
  return S_OK;
}

HRESULT TypeLibrary::FindName(LPOLESTR name, ULONG /*hash*/, ITypeInfo** infos, MEMBERID* ids,
                              USHORT* found) {
  if (name == nullptr || infos == nullptr || ids == nullptr || found == nullptr) {
    return E_INVALIDARG;
  }
  const USHORT capacity = *found;
  USHORT count = 0;
  auto add = [&](TypeInformation& type, MEMBERID id, const char16_t* spelled) {
    std::char_traits<char16_t>::copy(name, spelled, std::char_traits<char16_t>::length(name));
    type.AddRef();
    infos[count] = &type;
    ids[count] = id;
    ++count;
  };
  for (const auto& type : m_types) {
    if (count == capacity) break;
    if (NamesEqual(name, type->Type().name)) {
      add(*type, MEMBERID_NIL, type->Type().name);
      continue;
    }
    const int member = type->FindMemberByName(name);
    if (member >= 0) {
      const TypeLibraryMember& found_member = type->Type().members[member];
      add(*type, found_member.id, found_member.name);
    }
  }
  *found = count;
  return S_OK;
}

void TypeLibrary::ReleaseTLibAttr(TLIBATTR* /*attr*/) {
  // The attributes belong to the library.
}

}  // namespace platform::ole::internal

extern "C" HRESULT LoadTypeLib(LPCOLESTR path, ITypeLib** library) {
  using platform::ole::TypeLibraryTables;
  using namespace platform::ole::internal;
  if (library == nullptr) return E_POINTER;
  *library = nullptr;
  if (path == nullptr) return E_INVALIDARG;
  const std::string file = platform::sys::FromWide(path, platform::sys::CP_UTF8);
  // dlopen hands out the same handle, counted, for an object already loaded.
  // The library copies the tables, so the handle closes on return and a
  // server that loads its own type library can still be unloaded.
  const platform::sys::ModuleHandle object = platform::sys::LoadModule(file, RTLD_NOW);
  if (!object) return TYPE_E_CANTLOADLIBRARY;
  const auto* tables = static_cast<const TypeLibraryTables*>(
      platform::sys::ModuleSymbol(object.get(), platform::ole::kTypeLibraryTablesSymbol));
  if (tables == nullptr || !TablesAreUsable(*tables)) return TYPE_E_CANTLOADLIBRARY;
  try {
    *library = new TypeLibrary(*tables);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

extern "C" HRESULT DispGetIDsOfNames(ITypeInfo* info, LPOLESTR* names, UINT count, DISPID* ids) {
  if (info == nullptr) return E_INVALIDARG;
  return info->GetIDsOfNames(names, count, ids);
}
