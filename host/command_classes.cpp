// varnock classes: the class names and identifiers that the library lists.
#include <iostream>

#include "host/command_group.h"
#include "host/library_loader.h"

namespace varnock::host {
namespace {

int RunClasses(std::span<const std::string> arguments) {
  if (!arguments.empty()) throw UsageError("classes takes no arguments");
  const ServerLibrary library;
  std::cout << library.ClassesText() << '\n';
  return 0;
}

const CommandRegistration kRegistration{
    {"classes", "classes                     lists the classes: name={class identifier}",
     RunClasses}};

}  // namespace
}  // namespace varnock::host
