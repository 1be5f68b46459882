// TVariant: the owner of one automation VARIANT, for arguments and results of
// late-bound calls.
//
//   TVariant path("C:/data/list.xml");
//   TVariant loaded = document.Call("load", {path});
//   if (!loaded.Bool()) ...
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ole/com_ptr.h"
#include "platform/ole/interfaces.h"

namespace varnock {

class TVariant {
 public:
  TVariant();  // empty
  TVariant(std::string_view text);
  TVariant(const char* text) : TVariant(std::string_view(text)) {}
  TVariant(const std::string& text) : TVariant(std::string_view(text)) {}
  TVariant(bool value);
  TVariant(std::int32_t value);
  explicit TVariant(const ComPtr<IDispatch>& object);

  TVariant(const TVariant& other);
  TVariant(TVariant&& other) noexcept;
  TVariant& operator=(TVariant other) noexcept;
  ~TVariant();

  // Clears the value and gives the out argument of a call that fills it.
  VARIANT* Receive();
  const VARIANT& Raw() const { return m_value; }
  VARIANT& Raw() { return m_value; }
  VARTYPE Type() const { return m_value.vt; }

  // The value coerced as VariantChangeType does; raises EOleSysError with the
  // coercion's code (DISP_E_TYPEMISMATCH, ...) when it cannot be.
  std::string Text() const;
  bool Bool() const;
  std::int32_t Int() const;
  // The automation object held; raises EOleSysError DISP_E_TYPEMISMATCH when
  // the value is not one.
  ComPtr<IDispatch> Object() const;

 private:
  VARIANT m_value;
};

}  // namespace varnock
