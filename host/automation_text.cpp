// BSTR and VARIANT owners and the text forms the host prints.
#include "host/automation_text.h"

#include <cstdio>
#include <new>
#include <utility>

#include "host/failure.h"
#include "platform/ole/automation.h"
#include "platform/sys/code_pages.h"

namespace varnock::host {

Bstr::Bstr(std::string_view text) {
  const std::u16string wide = platform::sys::ToWide(text);
  m_text = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
  if (m_text == nullptr) throw std::bad_alloc();
}

Bstr::Bstr(Bstr&& other) noexcept : m_text(std::exchange(other.m_text, nullptr)) {}

Bstr& Bstr::operator=(Bstr&& other) noexcept {
  std::swap(m_text, other.m_text);
  return *this;
}

Bstr::~Bstr() {
  SysFreeString(m_text);
}

BSTR* Bstr::out() {
  SysFreeString(std::exchange(m_text, nullptr));
  return &m_text;
}

BSTR Bstr::release() {
  return std::exchange(m_text, nullptr);
}

std::string Bstr::Text() const {
  return platform::sys::FromWide(std::u16string_view(m_text, SysStringLen(m_text)));
}

Variant::Variant() {
  VariantInit(&m_value);
}

Variant::Variant(Variant&& other) noexcept : m_value(other.m_value) {
  VariantInit(&other.m_value);
}

Variant::~Variant() {
  VariantClear(&m_value);
}

Variant Variant::FromText(std::string_view text) {
  Variant variant;
  variant.m_value.bstrVal = Bstr(text).release();
  variant.m_value.vt = VT_BSTR;
  return variant;
}

std::string ValueText(const VARIANT& value) {
  switch (value.vt) {
    case VT_BSTR:
      return platform::sys::FromWide(
          std::u16string_view(value.bstrVal, SysStringLen(value.bstrVal)));
    case VT_BOOL:
      return value.boolVal != VARIANT_FALSE ? "True" : "False";
    default: {
      Variant text;
      const HRESULT result = VariantChangeType(text.get(), &value, 0, VT_BSTR);
      if (FAILED(result)) throw Failure::FromCode(result);
      return ValueText(text.value());
    }
  }
}

std::string CodeText(HRESULT code) {
  char digits[9];
  std::snprintf(digits, sizeof digits, "%08X", static_cast<unsigned>(code));
  return digits;
}

std::string GuidText(const GUID& guid) {
  OLECHAR text[39];
  const int length = StringFromGUID2(guid, text, 39);
  if (length == 0) return {};
  return platform::sys::FromWide(std::u16string_view(text, static_cast<std::size_t>(length - 1)));
}

}  // namespace varnock::host
