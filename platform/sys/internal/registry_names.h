// The rules of registry key paths and value names: how they split, how long
// they may be, and the form in which they compare without case.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/windows_types.h"

namespace platform::sys::internal {

// Limits of the platform's registry, counted in UTF-16 units.
inline constexpr std::size_t kMaxKeyNameLength = 255;
inline constexpr std::size_t kMaxValueNameLength = 16383;
inline constexpr std::size_t kMaxKeyDepth = 512;

// The form a key or value name is compared in: every character upper-cased
// as the platform does (simple Unicode mappings of the basic multilingual
// plane, so Latin and Cyrillic alike), everything else byte for byte. Bytes
// that are not UTF-8 are kept as they are. The result is deterministic, so a
// stored folded form matches in every process.
std::string FoldName(std::string_view name);

// The length of UTF-8 text in UTF-16 units; a byte that is not UTF-8 counts one.
std::size_t Utf16Length(std::string_view text);

// Splits a subkey path at "\" into key names. "" is the key itself; one
// trailing "\" is allowed. ERROR_BAD_PATHNAME for a leading "\" or an empty
// name inside the path, ERROR_INVALID_PARAMETER for a name over the length
// limit or a path deeper than the depth limit; ERROR_SUCCESS otherwise.
DWORD SplitKeyPath(std::string_view path, std::vector<std::string>& names);

// ERROR_INVALID_PARAMETER for a value name over the length limit, else ERROR_SUCCESS.
DWORD CheckValueName(std::string_view name);

}  // namespace platform::sys::internal
