// Texts at the host's automation boundary: owners for BSTR and VARIANT, the
// text form of a value, a result code and a GUID. Host texts are UTF-8.
#pragma once

#include <string>
#include <string_view>

#include "platform/ole/types.h"

namespace varnock::host {

// Owns one BSTR; null stands for the empty text. Move-only.
class Bstr {
 public:
  Bstr() = default;
  // A new BSTR holding `text`.
  explicit Bstr(std::string_view text);
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  Bstr(Bstr&& other) noexcept;
  Bstr& operator=(Bstr&& other) noexcept;
  ~Bstr();

  BSTR get() const { return m_text; }
  // The slot for a call that hands out a BSTR; frees the old one.
  BSTR* out();
  // Gives up ownership to a callee that frees it (a VARIANT, say).
  BSTR release();
  // The text in UTF-8.
  std::string Text() const;

 private:
  BSTR m_text = nullptr;
};

// Owns one VARIANT, cleared with VariantClear. Move-only.
class Variant {
 public:
  Variant();
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
  Variant(Variant&& other) noexcept;
  Variant& operator=(Variant&& other) = delete;
  ~Variant();

  // A VT_BSTR value holding `text`.
  static Variant FromText(std::string_view text);

  VARIANT* get() { return &m_value; }
  const VARIANT& value() const { return m_value; }

 private:
  VARIANT m_value;
};

// A value as the host prints it: a text as it is, a boolean as "True" or
// "False", anything else as the runtime converts it to text. Throws Failure
// when the runtime cannot.
std::string ValueText(const VARIANT& value);

// A result code as eight upper-case hexadecimal digits ("8000FFFF").
std::string CodeText(HRESULT code);

// A GUID in its registry form, braces included.
std::string GuidText(const GUID& guid);

}  // namespace varnock::host
