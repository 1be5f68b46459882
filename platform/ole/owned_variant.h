// OwnedVariant: the owner of one VARIANT, cleared with VariantClear. It holds
// the arguments and results of late-bound calls.
//
//   OwnedVariant path("C:/data/list.xml");
//   OwnedVariant result;
//   OleCheck(object->Invoke(..., result.Receive(), ...));
//
// Move-only. It is made from a text (ANSI), a boolean, a 32-bit integer or an
// automation object; reading a value as another type is the free coercions'
// job (VariantChangeType). Header-only, so hosts and the product share it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/ole/automation.h"
#include "platform/ole/bstr_text.h"
#include "platform/ole/com_ptr.h"

class OwnedVariant {
 public:
  OwnedVariant() { VariantInit(&m_value); }
  // A VT_BSTR value. Raises std::bad_alloc when out of memory.
  OwnedVariant(std::string_view text) : OwnedVariant() {
    m_value.bstrVal = BstrFromAnsi(text);
    m_value.vt = VT_BSTR;
  }
  OwnedVariant(const char* text) : OwnedVariant(std::string_view(text)) {}
  OwnedVariant(const std::string& text) : OwnedVariant(std::string_view(text)) {}
  OwnedVariant(bool value) : OwnedVariant() {
    m_value.vt = VT_BOOL;
    m_value.boolVal = ToVariantBool(value);
  }
  OwnedVariant(std::int32_t value) : OwnedVariant() {
    m_value.vt = VT_I4;
    m_value.lVal = value;
  }
  // A VT_DISPATCH value with a reference of its own.
  explicit OwnedVariant(const ComPtr<IDispatch>& object) : OwnedVariant() {
    m_value.vt = VT_DISPATCH;
    m_value.pdispVal = ComPtr<IDispatch>(object).Detach();
  }

  OwnedVariant(OwnedVariant&& other) noexcept : m_value(other.m_value) {
    VariantInit(&other.m_value);
  }
  OwnedVariant& operator=(OwnedVariant&& other) noexcept {
    std::swap(m_value, other.m_value);
    return *this;
  }
  OwnedVariant(const OwnedVariant&) = delete;
  OwnedVariant& operator=(const OwnedVariant&) = delete;
  ~OwnedVariant() { VariantClear(&m_value); }

  const VARIANT& Get() const { return m_value; }
  VARIANT& Get() { return m_value; }
  VARTYPE Type() const { return m_value.vt; }
  // Clears the value and gives the out argument of a call that fills it.
  VARIANT* Receive() {
    VariantClear(&m_value);
    VariantInit(&m_value);
    return &m_value;
  }

 private:
  VARIANT m_value;
};
