// UTF-8 and UTF-16 conversions of well-formed text.
#include "platform/base/utf.h"

#include <cstdint>

#include "platform/base/secret_bytes.h"

namespace platform::base {
namespace {

// Decodes the scalar value of the sequence starting with a non-ASCII octet
// at `at` and moves past it; false when the UTF-8 there is not well formed.
inline bool NextScalar(std::string_view text, std::size_t& at, char32_t& value) {
  const auto lead = static_cast<std::uint8_t>(text[at]);
  std::size_t more = 0;
  char32_t least = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    more = 1;
    value = lead & 0x1F;
    least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    more = 2;
    value = lead & 0x0F;
    least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    more = 3;
    value = lead & 0x07;
    least = 0x10000;
  } else {
    return false;
  }
  if (text.size() - at <= more) return false;
  for (std::size_t i = 1; i <= more; ++i) {
    const auto octet = static_cast<std::uint8_t>(text[at + i]);
    if ((octet & 0xC0) != 0x80) return false;
    value = (value << 6) | (octet & 0x3F);
  }
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
  at += more + 1;
  return true;
}

// Hands `put` the UTF-16 units of well-formed UTF-8 in order; false at the
// first ill-formed sequence.
template <class Put>
bool PutUtf16(std::string_view text, Put put) {
  char32_t value = 0;
  for (std::size_t at = 0; at < text.size();) {
    const auto octet = static_cast<std::uint8_t>(text[at]);
    if (octet < 0x80) {
      put(octet);
      ++at;
      continue;
    }
    if (!NextScalar(text, at, value)) return false;
    if (value < 0x10000) {
      put(static_cast<char16_t>(value));
    } else {
      value -= 0x10000;
      put(static_cast<char16_t>(0xD800 + (value >> 10)));
      put(static_cast<char16_t>(0xDC00 + (value & 0x3FF)));
    }
  }
  return true;
}

}  // namespace

bool IsWellFormedUtf8(std::string_view text) {
  char32_t value = 0;
  for (std::size_t at = 0; at < text.size();) {
    if (static_cast<std::uint8_t>(text[at]) < 0x80) {
      ++at;
    } else if (!NextScalar(text, at, value)) {
      return false;
    }
  }
  return true;
}

std::size_t Utf8SequenceLength(std::string_view text) {
  if (text.empty()) return 0;
  if (static_cast<std::uint8_t>(text[0]) < 0x80) return 1;
  std::size_t end = 0;
  char32_t value = 0;
  return NextScalar(text, end, value) ? end : 0;
}

std::string_view FirstCharacters(std::string_view text, std::size_t count) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool starts_character = (static_cast<std::uint8_t>(text[i]) & 0xC0) != 0x80;
    if (starts_character && count-- == 0) return text.substr(0, i);
  }
  return text;
}

// Both conversions write into room made for the longest result (never
// filled beforehand), so that nothing is copied on the way, and wipe what
// they wrote when they give up: the text may be a password.
std::optional<std::size_t> Utf16FromUtf8(std::string_view text, std::span<char16_t> wide) {
  std::size_t count = 0;
  if (!PutUtf16(text, [&](char16_t unit) { wide[count++] = unit; })) {
    WipeSecret(wide.data(), count * sizeof(char16_t));
    return std::nullopt;
  }
  return count;
}

std::optional<std::string> Utf8FromUtf16(std::u16string_view text) {
  std::string narrow;
  narrow.reserve(text.size() * 3);
  const auto put = [&](char32_t octet) { narrow.push_back(static_cast<char>(octet)); };
  for (std::size_t at = 0; at < text.size(); ++at) {
    char32_t value = text[at];
    if (value < 0x80) {
      put(value);
      continue;
    }
    if (value >= 0xD800 && value <= 0xDFFF) {
      if (value > 0xDBFF || at + 1 == text.size() || text[at + 1] < 0xDC00 ||
          text[at + 1] > 0xDFFF) {
        WipeSecret(narrow.data(), narrow.size());
        return std::nullopt;
      }
      value = 0x10000 + ((value - 0xD800) << 10) + (text[++at] - 0xDC00);
    }
    if (value < 0x800) {
      put(0xC0 | (value >> 6));
    } else if (value < 0x10000) {
      put(0xE0 | (value >> 12));
      put(0x80 | ((value >> 6) & 0x3F));
    } else {
      put(0xF0 | (value >> 18));
      put(0x80 | ((value >> 12) & 0x3F));
      put(0x80 | ((value >> 6) & 0x3F));
    }
    put(0x80 | (value & 0x3F));
  }
  return narrow;
}

}  // namespace platform::base
