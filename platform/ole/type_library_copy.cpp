// The type library's own copy of a shared object's tables: every text and
// array that the objects over them read, in the tables' own format.
#include "platform/ole/type_library_internal.h"

namespace platform::ole::internal {

CopiedTables::CopiedTables(const TypeLibraryTables& source) : m_tables(source) {
  m_tables.name = Text(source.name);
  m_tables.doc = Text(source.doc);
  m_types.assign(source.types, source.types + source.type_count);
  for (TypeLibraryType& type : m_types) {
    type.name = Text(type.name);
    type.doc = Text(type.doc);
    if (type.kind != TKIND_INTERFACE) {
      type.members = nullptr;
      type.member_count = 0;
      continue;
    }
    std::vector<TypeLibraryMember>& members = m_members.emplace_back();
    members.reserve(type.member_count);
    for (UINT m = 0; m < type.member_count; ++m) members.push_back(Member(type.members[m]));
    type.members = members.data();
  }
  m_tables.types = m_types.data();
}

TypeLibraryMember CopiedTables::Member(const TypeLibraryMember& source) {
  TypeLibraryMember member = source;
  member.name = Text(source.name);
  member.doc = Text(source.doc);
  member.result_name = Text(source.result_name);
  std::vector<TypeLibraryParameter>& parameters =
      m_parameters.emplace_back(source.parameters, source.parameters + source.parameter_count);
  for (TypeLibraryParameter& parameter : parameters) {
    parameter.name = Text(parameter.name);
    parameter.default_value.text = Text(parameter.default_value.text);
  }
  member.parameters = parameters.data();
  return member;
}

const char16_t* CopiedTables::Text(const char16_t* text) {
  if (text == nullptr) return nullptr;
  return m_texts.emplace_back(text).c_str();
}

}  // namespace platform::ole::internal
