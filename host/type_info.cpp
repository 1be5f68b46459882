// Reading a class's type information.
#include "host/type_info.h"

#include "host/failure.h"

namespace varnock::host {

TypeAttr GetTypeAttr(ITypeInfo* info) {
  TYPEATTR* attr = nullptr;
  Check(info->GetTypeAttr(&attr));
  return {info, attr};
}

FuncDesc GetFuncDesc(ITypeInfo* info, UINT index) {
  FUNCDESC* desc = nullptr;
  Check(info->GetFuncDesc(index, &desc));
  return {info, desc};
}

}  // namespace varnock::host
