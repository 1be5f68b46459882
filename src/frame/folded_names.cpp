// Letter case folded for ASCII and Cyrillic.
#include "frame/folded_names.h"

#include "platform/sys/code_pages.h"

namespace varnock {

std::u16string FoldCase(std::string_view ansi) {
  std::u16string wide = platform::sys::ToWide(ansi, platform::sys::CP_UTF8);
  for (char16_t& c : wide) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    if (c >= 0x0430 && c <= 0x044F) c = static_cast<char16_t>(c - 0x20);  // а..я
    if (c >= 0x0450 && c <= 0x045F) c = static_cast<char16_t>(c - 0x50);  // ѐ..џ
  }
  return wide;
}

}  // namespace varnock
