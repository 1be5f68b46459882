// The records a class's type information hands out, each given back when
// its owner goes.
#pragma once

#include "platform/ole/interfaces.h"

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

}  // namespace varnock::host
