// varnock describe CLASS: the members of a class as its type information
// tells them: dispatch identifier, kind, arguments with their types, optional
// flags and defaults, result type and documentation string.
#include <iostream>
#include <vector>

#include "host/automation_text.h"
#include "host/command_group.h"
#include "host/failure.h"
#include "host/library_loader.h"
#include "host/type_info.h"
#include "platform/ole/automation.h"
#include "platform/ole/bstr_text.h"
#include "platform/ole/guid_text.h"
#include "platform/ole/owned_bstr.h"

namespace varnock::host {
namespace {

// The name and documentation string of a member, or of the type itself for
// MEMBERID_NIL.
struct Documentation {
  std::string name;
  std::string text;
};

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

// The IDL name of a type.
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

std::string Quoted(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

std::string DefaultText(const VARIANT& value) {
  return value.vt == VT_BSTR ? Quoted(ValueText(value)) : ValueText(value);
}

std::string_view KindText(INVOKEKIND kind) {
  switch (kind) {
    case INVOKE_FUNC:
      return "method";
    case INVOKE_PROPERTYGET:
      return "property get";
    case INVOKE_PROPERTYPUT:
      return "property put";
    case INVOKE_PROPERTYPUTREF:
      return "property putref";
  }
  return "member";
}

// One parameter: "[optional, default "varnock"] BSTR ASubFolder".
std::string ParameterText(const ELEMDESC& parameter, const std::string* name) {
  const USHORT flags = parameter.paramdesc.wParamFlags;
  std::string attributes;
  const auto add = [&attributes](std::string_view attribute) {
    attributes += attributes.empty() ? "[" : ", ";
    attributes += attribute;
  };
  if (flags & PARAMFLAG_FOPT) add("optional");
  if ((flags & PARAMFLAG_FHASDEFAULT) && parameter.paramdesc.pparamdescex != nullptr) {
    add("default " + DefaultText(parameter.paramdesc.pparamdescex->varDefaultValue));
  }
  std::string text = attributes.empty() ? "" : attributes + "] ";
  text += TypeName(parameter.tdesc);
  if (name != nullptr) text += " " + *name;
  return text;
}

// "201 method tempFolder([optional, default "varnock"] BSTR ASubFolder) -> BSTR",
// then the documentation string, quoted, on a line of its own.
void PrintMember(std::ostream& out, ITypeInfo* info, const FUNCDESC& desc) {
  const std::vector<std::string> names = GetNames(info, desc);
  const Documentation documentation = GetDocumentation(info, desc.memid);
  // A dual interface's own view returns HRESULT and hands the result out
  // through a [retval] pointer; its dispatch view returns the result type.
  std::string result =
      desc.elemdescFunc.tdesc.vt == VT_HRESULT ? "void" : TypeName(desc.elemdescFunc.tdesc);
  std::string parameters;
  for (SHORT i = 0; i < desc.cParams; ++i) {
    const ELEMDESC& parameter = desc.lprgelemdescParam[i];
    if (parameter.paramdesc.wParamFlags & PARAMFLAG_FRETVAL) {
      const TYPEDESC& type = parameter.tdesc;
      result = TypeName(type.vt == VT_PTR && type.lptdesc != nullptr ? *type.lptdesc : type);
      continue;
    }
    const std::size_t name_index = static_cast<std::size_t>(i) + 1;
    if (!parameters.empty()) parameters += ", ";
    parameters +=
        ParameterText(parameter, name_index < names.size() ? &names[name_index] : nullptr);
  }
  out << desc.memid << ' ' << KindText(desc.invkind) << ' ' << documentation.name << '('
      << parameters << ") -> " << result << '\n';
  if (!documentation.text.empty()) out << "    " << Quoted(documentation.text) << '\n';
}

int RunDescribe(std::span<const std::string> arguments) {
  if (arguments.size() != 1) throw UsageError("describe takes one class name");
  const ServerLibrary library;
  const ServerClass server_class = library.FindClass(arguments[0]);
  const ComPtr<IDispatch> object = library.CreateObject(server_class.clsid);
  ComPtr<ITypeInfo> info;
  Check(object->GetTypeInfo(0, LOCALE_USER_DEFAULT, info.Receive()));

  const TypeAttr attr = GetTypeAttr(info.Get());
  const Documentation dispatch = GetDocumentation(info.Get(), MEMBERID_NIL);
  std::cout << "class " << server_class.name << ' ' << GuidText(server_class.clsid) << '\n';
  std::cout << "interface " << dispatch.name << ' ' << GuidText(attr->guid);
  if (!dispatch.text.empty()) std::cout << ' ' << Quoted(dispatch.text);
  std::cout << '\n';
  for (UINT i = 0; i < attr->cFuncs; ++i) {
    const FuncDesc desc = GetFuncDesc(info.Get(), i);
    PrintMember(std::cout, info.Get(), *desc);
  }
  return 0;
}

const CommandRegistration kRegistration{
    {"describe",
     "describe CLASS              lists the members of CLASS: identifiers, arguments,\n"
     "                            defaults, result types, documentation",
     RunDescribe}};

}  // namespace
}  // namespace varnock::host
