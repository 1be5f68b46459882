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

// ASCII runs are taken this many characters at a time: one test of the
// whole block and a copy of fixed length, which the compiler turns into
// vector instructions. Text of another script goes one character at a time.
constexpr std::size_t kAsciiBlock = 16;

inline bool IsAsciiBlock(const char* octets) {
  unsigned char any = 0;
  for (std::size_t i = 0; i < kAsciiBlock; ++i) any |= static_cast<unsigned char>(octets[i]);
  return any < 0x80;
}

inline bool IsAsciiBlock(const char16_t* units) {
  char16_t any = 0;
  for (std::size_t i = 0; i < kAsciiBlock; ++i) any |= units[i];
  return any < 0x80;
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

// Both conversions write where the text is to stay (the wide form into room
// made for the longest result, never filled beforehand), and wipe what they
// wrote when they give up: the text may be a password.
std::optional<std::size_t> Utf16FromUtf8(std::string_view text, std::span<char16_t> wide) {
  const char* const in = text.data();
  char16_t* const out = wide.data();
  std::size_t count = 0;
  char32_t value = 0;
  for (std::size_t at = 0; at < text.size();) {
    const auto octet = static_cast<std::uint8_t>(in[at]);
    if (octet < 0x80) {
      if (text.size() - at >= kAsciiBlock && IsAsciiBlock(in + at)) {
        for (std::size_t i = 0; i < kAsciiBlock; ++i) {
          out[count + i] = static_cast<unsigned char>(in[at + i]);
        }
        at += kAsciiBlock;
        count += kAsciiBlock;
      } else {
        out[count++] = octet;
        ++at;
      }
      continue;
    }
    // Two octets (Cyrillic, Greek, Latin letters with marks) are the
    // commonest sequence in the texts here: decoded without the general loop.
    if (octet >= 0xC2 && octet <= 0xDF && text.size() - at >= 2 &&
        (static_cast<std::uint8_t>(in[at + 1]) & 0xC0) == 0x80) {
      out[count++] = static_cast<char16_t>(((octet & 0x1F) << 6) |
                                           (static_cast<std::uint8_t>(in[at + 1]) & 0x3F));
      at += 2;
      continue;
    }
    if (!NextScalar(text, at, value)) {
      WipeSecret(out, count * sizeof(char16_t));
      return std::nullopt;
    }
    if (value < 0x10000) {
      out[count++] = static_cast<char16_t>(value);
    } else {
      value -= 0x10000;
      out[count++] = static_cast<char16_t>(0xD800 + (value >> 10));
      out[count++] = static_cast<char16_t>(0xDC00 + (value & 0x3FF));
    }
  }
  return count;
}

bool Utf8FromUtf16(std::u16string_view text, std::string& narrow) {
  const std::size_t start = narrow.size();
  // Built in a small block appended whole: appending octet by octet would
  // check the string's room at every one. The block holds a whole ASCII
  // block or a character past its mark.
  char block[4096 + kAsciiBlock];
  constexpr std::size_t kMark = 4096;
  std::size_t used = 0;
  const auto flush = [&] {
    narrow.append(block, used);
    used = 0;
  };
  const char16_t* const in = text.data();
  for (std::size_t at = 0; at < text.size();) {
    if (used >= kMark) flush();
    char32_t value = in[at];
    if (value < 0x80) {
      if (text.size() - at >= kAsciiBlock && IsAsciiBlock(in + at)) {
        for (std::size_t i = 0; i < kAsciiBlock; ++i) {
          block[used + i] = static_cast<char>(in[at + i]);
        }
        at += kAsciiBlock;
        used += kAsciiBlock;
      } else {
        block[used++] = static_cast<char>(value);
        ++at;
      }
      continue;
    }
    ++at;
    const auto put = [&](char32_t octet) { block[used++] = static_cast<char>(octet); };
    if (value >= 0xD800 && value <= 0xDFFF) {
      if (value > 0xDBFF || at == text.size() || in[at] < 0xDC00 || in[at] > 0xDFFF) {
        WipeSecret(block, sizeof block);
        WipeSecret(narrow.data() + start, narrow.size() - start);
        narrow.resize(start);
        return false;
      }
      value = 0x10000 + ((value - 0xD800) << 10) + (in[at++] - 0xDC00);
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
  flush();
  WipeSecret(block, sizeof block);
  return true;
}

}  // namespace platform::base
