// ITypeInfo over one type of the tables: a dual interface with its function
// descriptions, or a coclass with its default interface.
#include <new>

#include "platform/base/error_codes.h"
#include "platform/ole/automation.h"
#include "platform/ole/type_library_internal.h"

namespace platform::ole::internal {
namespace {

// IUnknown's three functions and IDispatch's four come before the members.
constexpr int kDispatchSlots = 7;
constexpr int kEveryKind =
    INVOKE_FUNC | INVOKE_PROPERTYGET | INVOKE_PROPERTYPUT | INVOKE_PROPERTYPUTREF;

VARIANT DefaultValue(const TypeLibraryParameter& parameter) {
  VARIANT value{};
  value.vt = parameter.type;
  switch (parameter.type) {
    case VT_BSTR:
      value.bstrVal = SysAllocString(parameter.default_value.text);
      if (value.bstrVal == nullptr) throw std::bad_alloc();
      break;
    case VT_BOOL:
      value.boolVal = parameter.default_value.number != 0 ? VARIANT_TRUE : VARIANT_FALSE;
      break;
    default:
      value.lVal = parameter.default_value.number;
      break;
  }
  return value;
}

void Describe(const TypeLibraryMember& member, int index, FunctionDescription& function) {
  const bool has_result = member.result_type != VT_EMPTY;
  function.elements.resize(member.parameter_count + (has_result ? 1 : 0));
  function.defaults.resize(member.parameter_count);
  SHORT optional = 0;
  for (UINT i = 0; i < member.parameter_count; ++i) {
    const TypeLibraryParameter& parameter = member.parameters[i];
    ELEMDESC& element = function.elements[i];
    element.tdesc.vt = parameter.type;
    element.paramdesc.wParamFlags = parameter.flags;
    if ((parameter.flags & PARAMFLAG_FOPT) != 0) ++optional;
    if ((parameter.flags & PARAMFLAG_FHASDEFAULT) != 0) {
      PARAMDESCEX& described = function.defaults[i];
      described.cBytes = sizeof(PARAMDESCEX);
      described.varDefaultValue = DefaultValue(parameter);
      element.paramdesc.pparamdescex = &described;
    }
  }
  if (has_result) {
    function.result_pointee.vt = member.result_type;
    ELEMDESC& result = function.elements.back();
    result.tdesc.vt = VT_PTR;
    result.tdesc.lptdesc = &function.result_pointee;
    result.paramdesc.wParamFlags = PARAMFLAG_FOUT | PARAMFLAG_FRETVAL;
  }
  FUNCDESC& desc = function.desc;
  desc.memid = member.id;
  desc.lprgelemdescParam = function.elements.empty() ? nullptr : function.elements.data();
  desc.funckind = FUNC_PUREVIRTUAL;
  desc.invkind = member.kind;
  desc.callconv = CC_STDCALL;
  desc.cParams = static_cast<SHORT>(function.elements.size());
  desc.cParamsOpt = optional;
  desc.oVft = static_cast<SHORT>((kDispatchSlots + index) * static_cast<int>(sizeof(void*)));
  desc.elemdescFunc.tdesc.vt = VT_HRESULT;
}

}  // namespace

FunctionDescription::~FunctionDescription() {
  for (PARAMDESCEX& described : defaults) {
    if (described.varDefaultValue.vt == VT_BSTR) SysFreeString(described.varDefaultValue.bstrVal);
  }
}

TypeInformation::TypeInformation(TypeLibrary& library, UINT index, const TypeLibraryType& type,
                                 const TypeLibraryTables& tables)
    : m_library(library), m_index(index), m_type(type) {
  m_attr.guid = type.guid;
  m_attr.lcid = tables.lcid;
  m_attr.memidConstructor = MEMBERID_NIL;
  m_attr.memidDestructor = MEMBERID_NIL;
  m_attr.cbSizeInstance = sizeof(void*);
  m_attr.typekind = type.kind;
  m_attr.cbAlignment = alignof(void*);
  m_attr.wTypeFlags = type.flags;
  m_attr.wMajorVerNum = tables.major_version;
  m_attr.wMinorVerNum = tables.minor_version;
  if (type.kind == TKIND_COCLASS) {
    m_attr.cImplTypes = 1;
    m_default_interface = static_cast<HREFTYPE>(FindTypeIndex(tables, type.default_interface));
    return;
  }
  m_attr.cFuncs = static_cast<WORD>(type.member_count);
  m_attr.cbSizeVft = static_cast<WORD>((kDispatchSlots + type.member_count) * sizeof(void*));
  m_functions = std::vector<FunctionDescription>(type.member_count);
  for (UINT i = 0; i < type.member_count; ++i) {
    Describe(type.members[i], static_cast<int>(i), m_functions[i]);
  }
}

int TypeInformation::FindMember(MEMBERID id, int kinds) const {
  for (UINT i = 0; i < m_type.member_count; ++i) {
    const TypeLibraryMember& member = m_type.members[i];
    if (member.id == id && (member.kind & kinds) != 0) return static_cast<int>(i);
  }
  return -1;
}

int TypeInformation::FindMemberByName(const char16_t* name) const {
  for (UINT i = 0; i < m_type.member_count; ++i) {
    if (NamesEqual(name, m_type.members[i].name)) return static_cast<int>(i);
  }
  return -1;
}

HRESULT TypeInformation::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_ITypeInfo) {
    *object = static_cast<ITypeInfo*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG TypeInformation::AddRef() {
  return m_library.AddRef();
}

ULONG TypeInformation::Release() {
  return m_library.Release();
}

HRESULT TypeInformation::GetTypeAttr(TYPEATTR** attr) {
  if (attr == nullptr) return E_INVALIDARG;
  *attr = &m_attr;
  return S_OK;
}

HRESULT TypeInformation::GetTypeComp(ITypeComp** comp) {
  if (comp != nullptr) *comp = nullptr;
  return E_NOTIMPL;
}

HRESULT TypeInformation::GetFuncDesc(UINT index, FUNCDESC** desc) {
  if (desc == nullptr) return E_INVALIDARG;
  if (index >= m_functions.size()) return TYPE_E_ELEMENTNOTFOUND;
  *desc = &m_functions[index].desc;
  return S_OK;
}

HRESULT TypeInformation::GetVarDesc(UINT /*index*/, VARDESC** desc) {
  if (desc != nullptr) *desc = nullptr;
  return E_NOTIMPL;
}

HRESULT TypeInformation::GetNames(MEMBERID member, BSTR* names, UINT max_names, UINT* count) {
  if (count == nullptr || (names == nullptr && max_names > 0)) return E_INVALIDARG;
  const int index = FindMember(member, kEveryKind);
  if (index < 0) return TYPE_E_ELEMENTNOTFOUND;
  const TypeLibraryMember& found = m_type.members[index];
  UINT written = 0;
  auto name = [&](const char16_t* text) {
    if (text != nullptr && written < max_names) names[written++] = SysAllocString(text);
  };
  name(found.name);
  for (UINT i = 0; i < found.parameter_count; ++i) name(found.parameters[i].name);
  name(found.result_name);
  *count = written;
  return S_OK;
}

HRESULT TypeInformation::GetRefTypeOfImplType(UINT index, HREFTYPE* ref) {
  if (ref == nullptr) return E_INVALIDARG;
  if (m_type.kind != TKIND_COCLASS || index != 0) return TYPE_E_ELEMENTNOTFOUND;
  *ref = m_default_interface;
  return S_OK;
}

HRESULT TypeInformation::GetImplTypeFlags(UINT index, INT* flags) {
  if (flags == nullptr) return E_INVALIDARG;
  if (m_type.kind != TKIND_COCLASS || index != 0) return TYPE_E_ELEMENTNOTFOUND;
  *flags = IMPLTYPEFLAG_FDEFAULT;
  return S_OK;
}

HRESULT TypeInformation::GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) {
  if (count == 0) return S_OK;
  if (names == nullptr || ids == nullptr) return E_INVALIDARG;
  const int index = FindMemberByName(names[0]);
  if (index < 0) {
    for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
  }
  const TypeLibraryMember& member = m_type.members[index];
  ids[0] = member.id;
  HRESULT result = S_OK;
  // Argument names come back as the positions of the parameters.
  for (UINT i = 1; i < count; ++i) {
    ids[i] = DISPID_UNKNOWN;
    for (UINT p = 0; p < member.parameter_count; ++p) {
      if (NamesEqual(names[i], member.parameters[p].name)) {
        ids[i] = static_cast<MEMBERID>(p);
        break;
      }
    }
    if (ids[i] == DISPID_UNKNOWN) result = DISP_E_UNKNOWNNAME;
  }
  return result;
}

HRESULT TypeInformation::Invoke(void* instance, MEMBERID member, WORD flags, DISPPARAMS* params,
                                VARIANT* result, EXCEPINFO* exception, UINT* arg_error) {
  // Empty before any failure, so a caller that clears it afterwards frees nothing.
  if (result != nullptr) VariantInit(result);
  if (instance == nullptr) return E_INVALIDARG;
  const int index = FindMember(member, flags);
  if (index < 0) return DISP_E_MEMBERNOTFOUND;
  return InvokeMember(instance, m_type.members[index], m_functions[index], params, result,
                      exception, arg_error);
}

HRESULT TypeInformation::GetDocumentation(MEMBERID member, BSTR* name, BSTR* doc,
                                          DWORD* help_context, BSTR* help_file) {
  const char16_t* found_name = m_type.name;
  const char16_t* found_doc = m_type.doc;
  if (member != MEMBERID_NIL) {
    const int index = FindMember(member, kEveryKind);
    if (index < 0) return TYPE_E_ELEMENTNOTFOUND;
    found_name = m_type.members[index].name;
    found_doc = m_type.members[index].doc;
  }
  if (name != nullptr) *name = SysAllocString(found_name);
  if (doc != nullptr) *doc = SysAllocString(found_doc);
  if (help_context != nullptr) *help_context = 0;
  if (help_file != nullptr) *help_file = nullptr;
  return S_OK;
}

HRESULT TypeInformation::GetDllEntry(MEMBERID /*member*/, INVOKEKIND /*kind*/, BSTR* /*dll*/,
                                     BSTR* /*name*/, WORD* /*ordinal*/) {
  return E_NOTIMPL;
}

HRESULT TypeInformation::GetRefTypeInfo(HREFTYPE ref, ITypeInfo** info) {
  if (info == nullptr) return E_INVALIDARG;
  *info = m_library.TypeAt(ref);
  if (*info == nullptr) return TYPE_E_ELEMENTNOTFOUND;
  (*info)->AddRef();
  return S_OK;
}

HRESULT TypeInformation::AddressOfMember(MEMBERID /*member*/, INVOKEKIND /*kind*/, void** address) {
  if (address != nullptr) *address = nullptr;
  return E_NOTIMPL;
}

HRESULT TypeInformation::CreateInstance(IUnknown* /*outer*/, REFIID /*iid*/, void** object) {
  if (object != nullptr) *object = nullptr;
  return E_NOTIMPL;
}

HRESULT TypeInformation::GetMops(MEMBERID /*member*/, BSTR* mops) {
  if (mops != nullptr) *mops = nullptr;
  return E_NOTIMPL;
}

HRESULT TypeInformation::GetContainingTypeLib(ITypeLib** lib, UINT* index) {
  if (lib == nullptr) return E_INVALIDARG;
  *lib = &m_library;
  m_library.AddRef();
  if (index != nullptr) *index = m_index;
  return S_OK;
}

void TypeInformation::ReleaseTypeAttr(TYPEATTR* /*attr*/) {
  // The attributes belong to the type information.
}

void TypeInformation::ReleaseFuncDesc(FUNCDESC* /*desc*/) {
  // The descriptions belong to the type information.
}

void TypeInformation::ReleaseVarDesc(VARDESC* /*desc*/) {
  // There are no variables to describe.
}

}  // namespace platform::ole::internal
