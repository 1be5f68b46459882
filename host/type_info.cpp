// Reading a class's type information.
#include "host/type_info.h"

#include "host/failure.h"
#include "platform/ole/automation.h"
#include "platform/ole/bstr_text.h"
#include "platform/ole/owned_bstr.h"

namespace varnock::host {
namespace {

struct Documentation {
  std::string name;
  std::string text;
};

// The name and documentation string of a member, or of the type itself for
// MEMBERID_NIL.
Documentation GetDocumentation(ITypeInfo* info, MEMBERID member) {
  OwnedBstr name, text, help_file;
  DWORD help_context = 0;
  Check(info->GetDocumentation(member, name.Receive(), text.Receive(), &help_context,
                               help_file.Receive()));
  return {AnsiFromBstr(name.Get()), AnsiFromBstr(text.Get())};
}

// The member's name followed by its parameters' names, as far as it has them.
std::vector<std::string> GetNames(ITypeInfo* info, const FUNCDESC& desc) {
  std::vector<BSTR> names(static_cast<std::size_t>(desc.cParams) + 1, nullptr);
  UINT count = 0;
  const HRESULT result =
      info->GetNames(desc.memid, names.data(), static_cast<UINT>(names.size()), &count);
  std::vector<std::string> texts;
  for (UINT i = 0; i < count && i < names.size(); ++i) {
    texts.push_back(TakeAnsi(names[i]));
  }
  Check(result);
  return texts;
}

const TYPEDESC& Target(const TYPEDESC& type) {
  return type.vt == VT_PTR && type.lptdesc != nullptr ? *type.lptdesc : type;
}

MemberDescription DescribeMember(ITypeInfo* info, const FUNCDESC& desc) {
  const std::vector<std::string> names = GetNames(info, desc);
  MemberDescription member;
  member.id = desc.memid;
  member.kind = desc.invkind;
  Documentation documentation = GetDocumentation(info, desc.memid);
  member.name = std::move(documentation.name);
  member.documentation = std::move(documentation.text);
  // A dual interface's own view returns HRESULT and hands the result out
  // through a [retval] pointer; its dispatch view returns the result type.
  const TYPEDESC& returned = desc.elemdescFunc.tdesc;
  if (returned.vt != VT_HRESULT && returned.vt != VT_VOID) {
    member.result = returned.vt;
    member.result_name = TypeName(returned);
  } else {
    member.result_name = "void";
  }
  for (SHORT i = 0; i < desc.cParams; ++i) {
    const ELEMDESC& element = desc.lprgelemdescParam[i];
    const PARAMDESC& parameter = element.paramdesc;
    if (parameter.wParamFlags & PARAMFLAG_FRETVAL) {
      member.result = Target(element.tdesc).vt;
      member.result_name = TypeName(Target(element.tdesc));
      continue;
    }
    ParameterDescription& described = member.parameters.emplace_back();
    const std::size_t name_index = static_cast<std::size_t>(i) + 1;
    if (name_index < names.size()) described.name = names[name_index];
    described.type = element.tdesc.vt;
    described.type_name = TypeName(element.tdesc);
    described.optional = (parameter.wParamFlags & PARAMFLAG_FOPT) != 0;
    if ((parameter.wParamFlags & PARAMFLAG_FHASDEFAULT) && parameter.pparamdescex != nullptr) {
      Check(VariantCopy(described.default_value.emplace().Receive(),
                        &parameter.pparamdescex->varDefaultValue));
    }
  }
  return member;
}

}  // namespace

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

std::string TypeName(const TYPEDESC& type) {
  if (type.vt == VT_PTR && type.lptdesc != nullptr) return TypeName(*type.lptdesc) + "*";
  switch (type.vt) {
    case VT_I2:
      return "short";
    case VT_I4:
      return "long";
    case VT_R4:
      return "float";
    case VT_R8:
      return "double";
    case VT_CY:
      return "CURRENCY";
    case VT_DATE:
      return "DATE";
    case VT_BSTR:
      return "BSTR";
    case VT_DISPATCH:
      return "IDispatch*";
    case VT_ERROR:
      return "SCODE";
    case VT_BOOL:
      return "VARIANT_BOOL";
    case VT_VARIANT:
      return "VARIANT";
    case VT_UNKNOWN:
      return "IUnknown*";
    case VT_I1:
      return "char";
    case VT_UI1:
      return "unsigned char";
    case VT_UI2:
      return "unsigned short";
    case VT_UI4:
      return "unsigned long";
    case VT_I8:
      return "int64";
    case VT_UI8:
      return "uint64";
    case VT_INT:
      return "int";
    case VT_UINT:
      return "unsigned int";
    case VT_VOID:
      return "void";
    case VT_HRESULT:
      return "HRESULT";
    default:
      return "VARTYPE " + std::to_string(type.vt);
  }
}

InterfaceDescription DescribeInterface(ITypeInfo* info) {
  const TypeAttr attr = GetTypeAttr(info);
  InterfaceDescription described;
  described.guid = attr->guid;
  Documentation documentation = GetDocumentation(info, MEMBERID_NIL);
  described.name = std::move(documentation.name);
  described.documentation = std::move(documentation.text);
  for (UINT i = 0; i < attr->cFuncs; ++i) {
    described.members.push_back(DescribeMember(info, *GetFuncDesc(info, i)));
  }
  return described;
}

}  // namespace varnock::host
