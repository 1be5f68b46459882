// Texts at the host's automation boundary: the text form of a value and a
// result code. Host texts are UTF-8.
#pragma once

#include <string>
#include <string_view>

#include "platform/ole/types.h"

namespace varnock::host {

// A value as the host prints it: a text as it is, a boolean as "True" or
// "False", anything else as the runtime converts it to text. Throws Failure
// when the runtime cannot.
std::string ValueText(const VARIANT& value);

}  // namespace varnock::host
