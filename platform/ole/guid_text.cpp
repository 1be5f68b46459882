// StringFromGUID2: a GUID in its registry form, "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
#include "platform/ole/automation.h"

namespace {

constexpr int kGuidTextLength = 38;

OLECHAR* PutHex(OLECHAR* out, std::uint64_t value, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
    *out++ = static_cast<OLECHAR>(u"0123456789ABCDEF"[(value >> shift) & 0xF]);
  }
  return out;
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
