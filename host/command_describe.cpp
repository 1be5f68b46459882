// varnock describe CLASS: the members of a class as its type information
// tells them: dispatch identifier, kind, arguments with their types, optional
// flags and defaults, result type and documentation string.
#include <iostream>

#include "host/automation_text.h"
#include "host/command_group.h"
#include "host/failure.h"
#include "host/library_loader.h"
#include "host/type_info.h"
#include "platform/ole/automation.h"
#include "platform/ole/guid_text.h"

namespace varnock::host {
namespace {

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
std::string ParameterText(const ParameterDescription& parameter) {
  std::string attributes;
  const auto add = [&attributes](std::string_view attribute) {
    attributes += attributes.empty() ? "[" : ", ";
    attributes += attribute;
  };
  if (parameter.optional) add("optional");
  if (parameter.default_value) add("default " + DefaultText(parameter.default_value->Get()));
  std::string text = attributes.empty() ? "" : attributes + "] ";
  text += parameter.type_name;
  if (!parameter.name.empty()) text += " " + parameter.name;
  return text;
}

// "201 method tempFolder([optional, default "varnock"] BSTR ASubFolder) -> BSTR",
// then the documentation string, quoted, on a line of its own.
void PrintMember(std::ostream& out, const MemberDescription& member) {
  std::string parameters;
  for (const ParameterDescription& parameter : member.parameters) {
    if (!parameters.empty()) parameters += ", ";
    parameters += ParameterText(parameter);
  }
  out << member.id << ' ' << KindText(member.kind) << ' ' << member.name << '(' << parameters
      << ") -> " << member.result_name << '\n';
  if (!member.documentation.empty()) out << "    " << Quoted(member.documentation) << '\n';
}

int RunDescribe(std::span<const std::string> arguments) {
  if (arguments.size() != 1) throw UsageError("describe takes one class name");
  const ServerLibrary library;
  const ServerClass server_class = library.FindClass(arguments[0]);
  const ComPtr<IDispatch> object = library.CreateObject(server_class.clsid);
  ComPtr<ITypeInfo> info;
  Check(object->GetTypeInfo(0, LOCALE_USER_DEFAULT, info.Receive()));

  const InterfaceDescription dispatch = DescribeInterface(info.Get());
  std::cout << "class " << server_class.name << ' ' << GuidText(server_class.clsid) << '\n';
  std::cout << "interface " << dispatch.name << ' ' << GuidText(dispatch.guid);
  if (!dispatch.documentation.empty()) std::cout << ' ' << Quoted(dispatch.documentation);
  std::cout << '\n';
  for (const MemberDescription& member : dispatch.members) PrintMember(std::cout, member);
  return 0;
}

const CommandRegistration kRegistration{
    {"describe",
     "describe CLASS              lists the members of CLASS: identifiers, arguments,\n"
     "                            defaults, result types, documentation",
     RunDescribe}};

}  // namespace
}  // namespace varnock::host
