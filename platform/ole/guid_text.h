// A GUID's registry form in ANSI text, "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}",
// both ways. StringFromGUID2 (automation.h) writes it as OLECHARs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/ole/types.h"

// Braced, upper-case hexadecimal, 8-4-4-4-12.
std::string GuidText(const GUID& guid);
// The GUID of a text in the registry form (hexadecimal digits in either case);
// nothing for any other text.
std::optional<GUID> GuidFromText(std::string_view text);
