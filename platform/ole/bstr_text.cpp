// BSTR and ANSI text at the interface boundary, through the code pages.
#include "platform/ole/bstr_text.h"

#include <new>

#include "platform/ole/automation.h"
#include "platform/sys/code_pages.h"

std::u16string_view BstrView(BSTR text) {
  return text == nullptr ? std::u16string_view() : std::u16string_view(text, SysStringLen(text));
}

std::string AnsiFromBstr(BSTR text) {
  if (text == nullptr) return {};
  return platform::sys::FromWide(BstrView(text));
}

SecretBytes SecretFromBstr(BSTR text) {
  std::string converted = AnsiFromBstr(text);
  SecretBytes secret(converted);
  WipeSecret(converted.data(), converted.size());
  return secret;
}

std::string TakeAnsi(BSTR text) {
  std::string result = AnsiFromBstr(text);
  SysFreeString(text);
  return result;
}

BSTR BstrFromAnsi(std::string_view text) {
  const std::u16string wide = platform::sys::ToWide(text);
  BSTR result = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
  if (result == nullptr) throw std::bad_alloc();
  return result;
}
