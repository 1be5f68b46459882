// Code-page conversions over iconv (well-formed UTF-8 and UTF-16 directly). Bad input never stops a
// conversion: an undecodable byte becomes U+FFFD, a character the target cannot hold "?".
#include "platform/sys/code_pages.h"

#include <iconv.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "platform/base/error_codes.h"
#include "platform/base/secret_bytes.h"
#include "platform/base/utf.h"
#include "platform/sys/last_error.h"
#include "platform/sys/memory_advice.h"

namespace platform::sys {
namespace {

static_assert(std::endian::native == std::endian::little, "wide text is UTF-16LE in memory");

constexpr const char* kWideEncoding = "UTF-16LE";

// The iconv name of a code page; null for one this platform does not have.
const char* EncodingName(UINT code_page) {
  switch (code_page) {
    case CP_ACP:
    case CP_UTF8:
      return "UTF-8";
    case CP_OEMCP:
    case CP_OEM_866:
      return "CP866";
    case CP_WINDOWS_1251:
      return "CP1251";
    default:
      return nullptr;
  }
}

// One iconv conversion descriptor.
class Converter {
 public:
  Converter(const char* to, const char* from) : m_handle(iconv_open(to, from)) {}
  ~Converter() {
    if (Valid()) iconv_close(m_handle);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // iconv_open's failure value is the handle (iconv_t)-1.
  bool Valid() const {
    return m_handle != reinterpret_cast<iconv_t>(-1);  // NOLINT(performance-no-int-to-ptr)
  }

  // Converts all of `input`, handing the output to `put` (octets and their
  // count) as it comes. At a unit that cannot be converted, `skip` tells how
  // many bytes to pass over and `replacement` is put instead.
  template <typename Skip, typename Put>
  void Run(std::string_view input, std::string_view replacement, Skip skip, Put put) {
    iconv(m_handle, nullptr, nullptr, nullptr, nullptr);  // a kept descriptor starts afresh
    std::vector<char> chunk(4096);
    char* in = const_cast<char*>(input.data());
    std::size_t in_left = input.size();
    while (in_left > 0) {
      char* out = chunk.data();
      std::size_t out_left = chunk.size();
      const std::size_t done = iconv(m_handle, &in, &in_left, &out, &out_left);
      const int error = errno;
      put(chunk.data(), chunk.size() - out_left);
      if (done != static_cast<std::size_t>(-1)) break;
      if (error == E2BIG) continue;
      // EILSEQ or a truncated sequence at the end (EINVAL).
      const std::size_t bytes = std::min(in_left, skip(std::string_view(in, in_left)));
      in += bytes;
      in_left -= bytes;
      put(replacement.data(), replacement.size());
      iconv(m_handle, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
    }
    // The text may be a password: no copy of it stays in freed memory.
    WipeSecret(chunk.data(), chunk.size());
  }

 private:
  iconv_t m_handle;
};

// The descriptor from `from` to `to`, opened once per thread and kept: an
// archive converts each of its names several times, and opening a descriptor
// costs far more than a short conversion. A descriptor is never shared
// between threads, as iconv's state is not.
Converter& ConverterFor(const char* to, const char* from) {
  thread_local std::map<std::pair<const char*, const char*>, std::unique_ptr<Converter>> kept;
  std::unique_ptr<Converter>& converter = kept[{to, from}];
  if (!converter) converter = std::make_unique<Converter>(to, from);
  return *converter;
}

// All of the code pages here agree with ASCII: text of ASCII alone is the
// same characters in each, one byte or one UTF-16 unit per character.
bool IsAscii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// A failed conversion unit of UTF-16LE: a surrogate pair goes as one.
std::size_t WideUnit(std::string_view bytes) {
  if (bytes.size() >= 4) {
    const auto high = static_cast<unsigned char>(bytes[1]);
    const auto next = static_cast<unsigned char>(bytes[3]);
    if (high >= 0xD8 && high <= 0xDB && next >= 0xDC && next <= 0xDF) return 4;
  }
  return 2;
}

std::size_t SingleByte(std::string_view) {
  return 1;
}

}  // namespace

std::u16string ToWide(std::string_view text, UINT code_page) {
  std::u16string wide(text.size(), u'\0');
  wide.resize(ToWide(text, wide, code_page));
  return wide;
}

std::size_t ToWide(std::string_view text, std::span<char16_t> wide, UINT code_page) {
  const char* encoding = EncodingName(code_page);
  if (encoding == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // UTF-8 is judged and converted in the one pass, ASCII runs included.
  if (std::strcmp(encoding, "UTF-8") == 0) {
    if (const auto count = base::Utf16FromUtf8(text, wide)) return *count;
  } else if (IsAscii(text)) {
    std::copy(text.begin(), text.end(), wide.begin());
    return text.size();
  }
  Converter& converter = ConverterFor(kWideEncoding, encoding);
  if (!converter.Valid()) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return 0;
  }
  // The one octet CP1251 leaves undefined, 0x98, is U+0098 in the
  // platform's table, so that every octet maps to one character there.
  const std::string_view replacement = code_page == CP_WINDOWS_1251
                                           ? std::string_view("\x98\x00", 2)
                                           : std::string_view("\xFD\xFF", 2);
  // Every octet gives one unit at most, a replacement included, so the
  // room suffices; the bound only keeps a broken converter inside it.
  auto* const out = reinterpret_cast<char*>(wide.data());
  const std::size_t room = wide.size() * sizeof(char16_t);
  std::size_t written = 0;
  converter.Run(text, replacement, SingleByte, [&](const char* octets, std::size_t count) {
    count = std::min(count, room - written);
    std::memcpy(out + written, octets, count);
    written += count;
  });
  return written / sizeof(char16_t);
}

std::string FromWide(std::u16string_view text, UINT code_page) {
  const char* encoding = EncodingName(code_page);
  if (encoding == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return {};
  }
  const bool to_utf8 = std::strcmp(encoding, "UTF-8") == 0;
  if (to_utf8) {
    // Room for the longest form, of which only what is written is ever
    // touched; huge pages spare a large text a page fault every 4 KiB.
    std::string narrow;
    narrow.reserve(text.size() * 3);
    AdviseLargeBlock(narrow.data(), narrow.capacity());
    if (base::Utf8FromUtf16(text, narrow)) return narrow;
  } else if (std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x80; })) {
    return std::string(text.begin(), text.end());
  }
  Converter& converter = ConverterFor(encoding, kWideEncoding);
  if (!converter.Valid()) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return {};
  }
  // UTF-8 can hold every character, so only a lone surrogate fails there;
  // it becomes U+FFFD like undecodable input.
  const std::string_view bytes(reinterpret_cast<const char*>(text.data()),
                               text.size() * sizeof(char16_t));
  std::string narrow;
  converter.Run(bytes, to_utf8 ? "\xEF\xBF\xBD" : "?", WideUnit,
                [&](const char* octets, std::size_t count) { narrow.append(octets, count); });
  return narrow;
}

std::string AnsiToOem(std::string_view text) {
  return FromWide(ToWide(text, CP_ACP), CP_OEMCP);
}

std::string OemToAnsi(std::string_view text) {
  return FromWide(ToWide(text, CP_OEMCP), CP_ACP);
}

}  // namespace platform::sys
