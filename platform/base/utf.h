// UTF-8 and UTF-16 of Unicode scalar values, converted without iconv where
// the text is well formed (the common case; iconv costs far more per
// character). Ill-formed text is left to the caller's own handling.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace platform::base {

// True for UTF-8 as RFC 3629 has it: shortest forms only, no surrogates,
// nothing beyond U+10FFFF.
bool IsWellFormedUtf8(std::string_view text);

// The length of the well-formed UTF-8 sequence that `text` starts with (1
// for ASCII); 0 when it starts with none (an empty text, a stray octet).
std::size_t Utf8SequenceLength(std::string_view text);

// The first `count` characters of UTF-8 text (the ANSI code page here),
// never cutting a character in two: a character begins at every octet that
// is no continuation octet.
std::string_view FirstCharacters(std::string_view text, std::size_t count);

// The UTF-16 of well-formed UTF-8 written into `wide`, which has room for at
// least `text.size()` units (UTF-8 never takes fewer octets than UTF-16
// units): the count of units; none for anything else, with nothing left
// written.
std::optional<std::size_t> Utf16FromUtf8(std::string_view text, std::span<char16_t> wide);

// Appends the UTF-8 of UTF-16 without a lone surrogate to `narrow`, whose
// room the caller may have made; for anything else false, with nothing left
// appended or written.
bool Utf8FromUtf16(std::u16string_view text, std::string& narrow);

}  // namespace platform::base
