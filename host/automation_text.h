// Texts at the host's automation boundary: the text form of a value and a
// result code. Host texts are UTF-8.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "platform/ole/types.h"

namespace varnock::host {

// A value as the host prints it: a text as it is, a boolean as "True" or
// "False", anything else as the runtime converts it to text. Throws Failure
// when the runtime cannot.
std::string ValueText(const VARIANT& value);
// Writes ValueText(value) to `out`; a text goes a piece at a time, so that a
// text of hundreds of MiB is never held a second time in its printed form.
void WriteValueText(std::ostream& out, const VARIANT& value);

}  // namespace varnock::host
