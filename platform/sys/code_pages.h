// Conversions between the code pages of this platform, through iconv.
// The ANSI code page is UTF-8, the OEM code page CP866; wide text is UTF-16.
// Characters that a target cannot hold become "?" (U+FFFD from bad UTF-8),
// as the platform's converters do.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "platform/base/windows_types.h"

namespace platform::sys {

inline constexpr UINT CP_ACP = 0;
inline constexpr UINT CP_OEMCP = 1;
inline constexpr UINT CP_OEM_866 = 866;
inline constexpr UINT CP_WINDOWS_1251 = 1251;
inline constexpr UINT CP_UTF8 = 65001;

// MultiByteToWideChar / WideCharToMultiByte for the code pages above. Any
// other code page gives "" with ERROR_INVALID_PARAMETER as the last error.
std::u16string ToWide(std::string_view text, UINT code_page = CP_ACP);
std::string FromWide(std::u16string_view text, UINT code_page = CP_ACP);
// ToWide into `wide`, which has room for `text.size()` units at least (no
// code page here gives more units than octets): the count of units written.
// Builds a large text's wide form where it is to stay, with no copy on the way.
std::size_t ToWide(std::string_view text, std::span<char16_t> wide, UINT code_page = CP_ACP);

// ANSI text to OEM text and back (ZIP entry names without the UTF-8 flag).
std::string AnsiToOem(std::string_view text);
std::string OemToAnsi(std::string_view text);

}  // namespace platform::sys
