// A GUID in its registry form, "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}":
// StringFromGUID2 and the ANSI text both ways.
#include "platform/ole/guid_text.h"

#include "platform/ole/automation.h"
#include "platform/sys/code_pages.h"

namespace {

constexpr int kGuidTextLength = 38;

OLECHAR* PutHex(OLECHAR* out, std::uint64_t value, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
    *out++ = static_cast<OLECHAR>(u"0123456789ABCDEF"[(value >> shift) & 0xF]);
  }
  return out;
}

std::optional<unsigned> HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return std::nullopt;
}

}  // namespace

extern "C" int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int size) {
  if (buffer == nullptr || size < kGuidTextLength + 1) return 0;
  OLECHAR* out = buffer;
  *out++ = u'{';
  out = PutHex(out, guid.Data1, 8);
  *out++ = u'-';
  out = PutHex(out, guid.Data2, 4);
  *out++ = u'-';
  out = PutHex(out, guid.Data3, 4);
  *out++ = u'-';
  for (int i = 0; i < 8; ++i) {
    if (i == 2) *out++ = u'-';
    out = PutHex(out, guid.Data4[i], 2);
  }
  *out++ = u'}';
  *out = u'\0';
  return kGuidTextLength + 1;
}

std::string GuidText(const GUID& guid) {
  OLECHAR text[kGuidTextLength + 1];
  StringFromGUID2(guid, text, kGuidTextLength + 1);
  return platform::sys::FromWide(std::u16string_view(text, kGuidTextLength));
}

std::optional<GUID> GuidFromText(std::string_view text) {
  if (text.size() != kGuidTextLength || text.front() != '{' || text.back() != '}') {
    return std::nullopt;
  }
  text = text.substr(1, 36);
  unsigned char bytes[16]{};
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i] != '-') return std::nullopt;
      continue;
    }
    const auto high = HexDigit(text[i]);
    const auto low = HexDigit(text[++i]);
    if (!high || !low) return std::nullopt;
    bytes[count++] = static_cast<unsigned char>(*high << 4 | *low);
  }
  // The text reads the three leading fields as numbers, most significant
  // digit first, and the last eight bytes in memory order.
  GUID guid{};
  guid.Data1 = std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
               std::uint32_t{bytes[2]} << 8 | bytes[3];
  guid.Data2 = static_cast<std::uint16_t>(bytes[4] << 8 | bytes[5]);
  guid.Data3 = static_cast<std::uint16_t>(bytes[6] << 8 | bytes[7]);
  for (int i = 0; i < 8; ++i) guid.Data4[i] = bytes[8 + i];
  return guid;
}
