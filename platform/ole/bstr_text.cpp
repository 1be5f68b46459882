// BSTR and ANSI text at the interface boundary, through the code pages.
#include "platform/ole/bstr_text.h"

#include <new>
#include <span>

#include "platform/ole/automation.h"
#include "platform/ole/bstr_internal.h"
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
  // Room for the longest wide form, one unit per octet; what the
  // conversion leaves unwritten is never touched, and is given back.
  BSTR result = platform::ole::internal::AllocateBstr(text.size());
  if (result == nullptr) throw std::bad_alloc();
  const std::size_t length = platform::sys::ToWide(text, std::span(result, text.size()));
  return platform::ole::internal::TruncateBstr(result, length);
}
