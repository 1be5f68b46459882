// The records a class's type information hands out, each given back when
// its owner goes, and the members they describe as every host shows them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/ole/interfaces.h"
#include "platform/ole/owned_variant.h"

namespace varnock::host {

template <typename Record, void (ITypeInfo::*Release)(Record*)>
class TypeInfoRecord {
 public:
  TypeInfoRecord(ITypeInfo* info, Record* record) : m_info(info), m_record(record) {}
  TypeInfoRecord(const TypeInfoRecord&) = delete;
  TypeInfoRecord& operator=(const TypeInfoRecord&) = delete;
  ~TypeInfoRecord() { (m_info->*Release)(m_record); }

  const Record* operator->() const { return m_record; }
  const Record& operator*() const { return *m_record; }

 private:
  ITypeInfo* m_info;
  Record* m_record;
};
using TypeAttr = TypeInfoRecord<TYPEATTR, &ITypeInfo::ReleaseTypeAttr>;
using FuncDesc = TypeInfoRecord<FUNCDESC, &ITypeInfo::ReleaseFuncDesc>;

// Throw Failure when the type information refuses.
TypeAttr GetTypeAttr(ITypeInfo* info);
FuncDesc GetFuncDesc(ITypeInfo* info, UINT index);

// The IDL name of a type: "BSTR", "VARIANT_BOOL", "long", "IDispatch*"...
std::string TypeName(const TYPEDESC& type);

// A parameter as a caller passes it; the [retval] one is the member's result.
struct ParameterDescription {
  std::string name;         // "" when the type information names none
  VARTYPE type = VT_EMPTY;  // a pointer's is the pointer's
  std::string type_name;
  bool optional = false;
  std::optional<OwnedVariant> default_value;
};

struct MemberDescription {
  MEMBERID id = 0;
  INVOKEKIND kind = INVOKE_FUNC;
  std::string name;
  std::string documentation;
  std::vector<ParameterDescription> parameters;
  VARTYPE result = VT_EMPTY;  // VT_EMPTY: nothing is returned
  std::string result_name;    // "void" when nothing is returned
};

struct InterfaceDescription {
  GUID guid{};
  std::string name;
  std::string documentation;
  std::vector<MemberDescription> members;  // in the type information's order
};

// Reads the whole description of an interface. Throws Failure when the
// type information refuses.
InterfaceDescription DescribeInterface(ITypeInfo* info);

}  // namespace varnock::host
