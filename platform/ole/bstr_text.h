// Conversions at the interface boundary: the product and its hosts work on
// 8-bit texts in the ANSI code page (UTF-8 here), interfaces pass UTF-16
// BSTRs. The owner of a BSTR is OwnedBstr (owned_bstr.h).
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "platform/base/secret_bytes.h"
#include "platform/ole/types.h"

// A BSTR's UTF-16 text in place; a null BSTR is "".
std::u16string_view BstrView(BSTR text);
// A BSTR's text; a null BSTR is "".
std::string AnsiFromBstr(BSTR text);
// A BSTR's text that is a secret (a password), as AnsiFromBstr gives it,
// with no other copy left behind.
SecretBytes SecretFromBstr(BSTR text);
// A BSTR's text, as AnsiFromBstr gives it, with the BSTR freed.
std::string TakeAnsi(BSTR text);
// The most characters a BSTR holds: its length is a 32-bit count of octets.
inline constexpr std::size_t kMaximumBstrLength = 0x7FFFFFFF;

// A new BSTR the caller owns, never null (the empty text too), built in
// place: the text and the BSTR are all it holds at once. Raises
// std::bad_alloc when out of memory, or when the text has more octets than
// a BSTR holds characters.
BSTR BstrFromAnsi(std::string_view text);
// The same BSTR as BstrFromAnsi of the text `read` gives, converted into
// place a block at a time as it is read, so that a large text is never held
// in its 8-bit form. `read` fills the room it is given with the text's next
// octets and returns their count, 0 at the end; the text has at most
// `octets` octets. Raises as BstrFromAnsi does, and lets what `read` raises
// through.
BSTR BstrFromAnsiRead(std::size_t octets, const std::function<std::size_t(std::span<char>)>& read);

inline VARIANT_BOOL ToVariantBool(bool value) {
  return value ? VARIANT_TRUE : VARIANT_FALSE;
}
