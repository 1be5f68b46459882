// varnock call: a late-bound call by name through IDispatch, the arguments
// passed as texts for the runtime to coerce, the result printed as text.
#include <iostream>
#include <vector>

#include "host/automation_text.h"
#include "host/call_progress.h"
#include "host/command_group.h"
#include "host/dispatch_call.h"
#include "host/failure.h"
#include "host/library_loader.h"
#include "platform/ole/automation.h"
#include "platform/ole/owned_variant.h"

namespace varnock::host {
namespace {

int RunCall(std::span<const std::string> arguments) {
  if (arguments.size() < 2) throw UsageError("call needs a class and a member");
  std::string member = arguments[1];
  const bool put = member.ends_with('=');
  if (put) {
    member.pop_back();
    if (member.empty()) throw UsageError("a property put names its property before the \"=\"");
    if (arguments.size() != 3) throw UsageError("a property put takes exactly one value");
  }

  const ServerLibrary library;
  const ComPtr<IDispatch> object = library.CreateObject(library.FindClass(arguments[0]).clsid);
  const DISPID id = MemberId(object.Get(), member);

  std::vector<OwnedVariant> values;
  values.reserve(arguments.size() - 2);
  for (const std::string& text : arguments.subspan(2)) values.emplace_back(text);
  const WORD flags = put ? DISPATCH_PROPERTYPUT : DISPATCH_METHOD | DISPATCH_PROPERTYGET;
  const OwnedVariant result = [&] {
    const CallProgress progress;
    return InvokeMember(object.Get(), id, flags, values);
  }();
  if (result.Get().vt != VT_EMPTY) {
    WriteValueText(std::cout, result.Get());
    std::cout << '\n';
  }
  return 0;
}

const CommandRegistration kRegistration{
    {"call",
     "call CLASS MEMBER [ARG...]  calls a method or reads a property by name, the\n"
     "                            arguments as texts; prints the result\n"
     "call CLASS PROPERTY= VALUE  sets a property (its name followed by \"=\")",
     RunCall}};

}  // namespace
}  // namespace varnock::host
