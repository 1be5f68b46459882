// The objects that LoadTypeLib builds over a shared object's tables: one
// ITypeLib holding its own copy of the tables and one ITypeInfo per type. A
// type information lives as long as its library and shares the library's
// reference count; every attribute and function description is built once at
// load and handed out read-only.
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/ole/type_library_tables.h"

namespace platform::ole::internal {

// A deep copy of a shared object's tables in the same format, so that the
// library built over them does not keep the shared object loaded.
class CopiedTables {
 public:
  // Copies `source`, which TablesAreUsable accepted, with every text and array.
  explicit CopiedTables(const TypeLibraryTables& source);
  CopiedTables(const CopiedTables&) = delete;
  CopiedTables& operator=(const CopiedTables&) = delete;

  const TypeLibraryTables& Tables() const { return m_tables; }

 private:
  // A copy of `text` that lives as long as the tables; null stays null.
  const char16_t* Text(const char16_t* text);
  TypeLibraryMember Member(const TypeLibraryMember& source);

  // A deque, so that adding a text never moves those handed out before.
  std::deque<std::u16string> m_texts;
  std::vector<std::vector<TypeLibraryParameter>> m_parameters;
  std::vector<std::vector<TypeLibraryMember>> m_members;
  std::vector<TypeLibraryType> m_types;
  TypeLibraryTables m_tables{};
};

// Compares two names as type libraries do: ASCII letters without case.
bool NamesEqual(const char16_t* left, const char16_t* right);

// The index of the type with `guid` in `tables`, or -1.
int FindTypeIndex(const TypeLibraryTables& tables, REFGUID guid);

class TypeLibrary;

// The function description of one member with the storage it points into;
// it owns the texts of the defaults.
struct FunctionDescription {
  FunctionDescription() = default;
  ~FunctionDescription();
  FunctionDescription(const FunctionDescription&) = delete;
  FunctionDescription& operator=(const FunctionDescription&) = delete;

  FUNCDESC desc{};
  std::vector<ELEMDESC> elements;
  std::vector<PARAMDESCEX> defaults;
  TYPEDESC result_pointee{};
};

class TypeInformation final : public ITypeInfo {
 public:
  TypeInformation(TypeLibrary& library, UINT index, const TypeLibraryType& type,
                  const TypeLibraryTables& tables);
  TypeInformation(const TypeInformation&) = delete;
  TypeInformation& operator=(const TypeInformation&) = delete;

  const TypeLibraryType& Type() const { return m_type; }
  // The index of the first member with `id` whose kind is among `kinds`, or -1.
  int FindMember(MEMBERID id, int kinds) const;
  // The index of the first member called `name`, or -1.
  int FindMemberByName(const char16_t* name) const;

  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT GetTypeAttr(TYPEATTR** attr) override;
  HRESULT GetTypeComp(ITypeComp** comp) override;
  HRESULT GetFuncDesc(UINT index, FUNCDESC** desc) override;
  HRESULT GetVarDesc(UINT index, VARDESC** desc) override;
  HRESULT GetNames(MEMBERID member, BSTR* names, UINT max_names, UINT* count) override;
  HRESULT GetRefTypeOfImplType(UINT index, HREFTYPE* ref) override;
  HRESULT GetImplTypeFlags(UINT index, INT* flags) override;
  HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) override;
  HRESULT Invoke(void* instance, MEMBERID member, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* exception, UINT* arg_error) override;
  HRESULT GetDocumentation(MEMBERID member, BSTR* name, BSTR* doc, DWORD* help_context,
                           BSTR* help_file) override;
  HRESULT GetDllEntry(MEMBERID member, INVOKEKIND kind, BSTR* dll, BSTR* name,
                      WORD* ordinal) override;
  HRESULT GetRefTypeInfo(HREFTYPE ref, ITypeInfo** info) override;
  HRESULT AddressOfMember(MEMBERID member, INVOKEKIND kind, void** address) override;
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override;
  HRESULT GetMops(MEMBERID member, BSTR* mops) override;
  HRESULT GetContainingTypeLib(ITypeLib** lib, UINT* index) override;
  void ReleaseTypeAttr(TYPEATTR* attr) override;
  void ReleaseFuncDesc(FUNCDESC* desc) override;
  void ReleaseVarDesc(VARDESC* desc) override;

 private:
  TypeLibrary& m_library;
  UINT m_index;
  const TypeLibraryType& m_type;
  TYPEATTR m_attr{};
  HREFTYPE m_default_interface = 0;  // coclasses: the interface's index in the library
  std::vector<FunctionDescription> m_functions;
};

class TypeLibrary final : public ITypeLib {
 public:
  // Builds the library over a copy of `tables`: the caller may unload them after.
  explicit TypeLibrary(const TypeLibraryTables& tables);
  TypeLibrary(const TypeLibrary&) = delete;
  TypeLibrary& operator=(const TypeLibrary&) = delete;

  // The type at `index`, or null.
  TypeInformation* TypeAt(UINT index) const;

  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;

  UINT GetTypeInfoCount() override;
  HRESULT GetTypeInfo(UINT index, ITypeInfo** info) override;
  HRESULT GetTypeInfoType(UINT index, TYPEKIND* kind) override;
  HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** info) override;
  HRESULT GetLibAttr(TLIBATTR** attr) override;
  HRESULT GetTypeComp(ITypeComp** comp) override;
  HRESULT GetDocumentation(INT index, BSTR* name, BSTR* doc, DWORD* help_context,
                           BSTR* help_file) override;
  HRESULT IsName(LPOLESTR name, ULONG hash, BOOL* found) override;
  HRESULT FindName(LPOLESTR name, ULONG hash, ITypeInfo** infos, MEMBERID* ids,
                   USHORT* found) override;
  void ReleaseTLibAttr(TLIBATTR* attr) override;

 private:
  ~TypeLibrary() = default;

  // Declared first: everything below points into it.
  CopiedTables m_copy;
  const TypeLibraryTables& m_tables;
  std::atomic<ULONG> m_references{1};
  TLIBATTR m_attr{};
  std::vector<std::unique_ptr<TypeInformation>> m_types;
};

// ITypeInfo::Invoke of `member`, whose function description is `function`;
// `result`, when given, is already initialised.
HRESULT InvokeMember(void* instance, const TypeLibraryMember& member,
                     const FunctionDescription& function, DISPPARAMS* params, VARIANT* result,
                     EXCEPINFO* exception, UINT* arg_error);

}  // namespace platform::ole::internal
