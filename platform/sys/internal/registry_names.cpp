// Registry name rules and case folding.
#include "platform/sys/internal/registry_names.h"

#include <locale.h>
#include <wctype.h>

#include <cstdint>
#include <optional>
#include <stdexcept>

#include "platform/base/error_codes.h"

namespace platform::sys::internal {
namespace {

struct DecodedCharacter {
  char32_t code;
  std::size_t length;
};

// One well-formed UTF-8 sequence at the start of `text`: no overlong forms,
// no surrogates, nothing above U+10FFFF. Nothing for any other byte.
std::optional<DecodedCharacter> DecodeUtf8(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(0);
  if (lead < 0x80) return DecodedCharacter{lead, 1};
  std::size_t length = 0;
  char32_t code = 0;
  char32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, code = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, code = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, code = lead & 0x07, minimum = 0x10000;
  } else {
    return std::nullopt;
  }
  if (text.size() < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
    code = (code << 6) | (byte(i) & 0x3F);
  }
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
  return DecodedCharacter{code, length};
}

void AppendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// The C.UTF-8 locale, whatever locale the process has chosen: its case
// tables are the same everywhere, which the stored folded names rely on.
locale_t CaseLocale() {
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  if (locale == locale_t{}) throw std::runtime_error("newlocale(C.UTF-8) failed");
  return locale;
}

char32_t UpperCase(char32_t code) {
  if (code < 0x80) return code >= 'a' && code <= 'z' ? code - ('a' - 'A') : code;
  // Wide characters of the platform are UTF-16 units: only the basic plane folds.
  if (code >= 0x10000) return code;
  const auto upper = static_cast<char32_t>(towupper_l(static_cast<wint_t>(code), CaseLocale()));
  // A mapping into another plane or onto a surrogate would not be one UTF-16 unit.
  return upper < 0x10000 && (upper < 0xD800 || upper > 0xDFFF) ? upper : code;
}

}  // namespace

std::string FoldName(std::string_view name) {
  std::string folded;
  folded.reserve(name.size());
  while (!name.empty()) {
    if (const auto decoded = DecodeUtf8(name)) {
      AppendUtf8(folded, UpperCase(decoded->code));
      name.remove_prefix(decoded->length);
    } else {
      folded += name.front();
      name.remove_prefix(1);
    }
  }
  return folded;
}

std::size_t Utf16Length(std::string_view text) {
  std::size_t units = 0;
  while (!text.empty()) {
    const auto decoded = DecodeUtf8(text);
    units += decoded && decoded->code >= 0x10000 ? 2 : 1;
    text.remove_prefix(decoded ? decoded->length : 1);
  }
  return units;
}

DWORD SplitKeyPath(std::string_view path, std::vector<std::string>& names) {
  names.clear();
  if (path.empty()) return ERROR_SUCCESS;
  if (path.front() == '\\') return ERROR_BAD_PATHNAME;
  if (path.back() == '\\') path.remove_suffix(1);
  while (true) {
    const std::size_t end = path.find('\\');
    const std::string_view name = path.substr(0, end);
    if (name.empty()) return ERROR_BAD_PATHNAME;
    if (Utf16Length(name) > kMaxKeyNameLength || names.size() == kMaxKeyDepth) {
      return ERROR_INVALID_PARAMETER;
    }
    names.emplace_back(name);
    if (end == std::string_view::npos) return ERROR_SUCCESS;
    path.remove_prefix(end + 1);
  }
}

DWORD CheckValueName(std::string_view name) {
  return Utf16Length(name) > kMaxValueNameLength ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
}

}  // namespace platform::sys::internal
