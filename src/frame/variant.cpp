// The VARIANT owner, over the runtime's VariantInit, VariantCopy,
// VariantClear and VariantChangeType.
#include "frame/variant.h"

#include <utility>

#include "frame/automation_error.h"
#include "frame/bstr_text.h"
#include "frame/errors.h"
#include "platform/base/error_codes.h"
#include "platform/ole/automation.h"

namespace varnock {
namespace {

// `value` as `type`, in a new VARIANT that the returned owner holds.
TVariant Coerced(const VARIANT& value, VARTYPE type) {
  TVariant result;
  OleCheck(VariantChangeType(result.Receive(), &value, 0, type));
  return result;
}

}  // namespace

TVariant::TVariant() {
  VariantInit(&m_value);
}

TVariant::TVariant(std::string_view text) : TVariant() {
  m_value.bstrVal = BstrFromAnsi(text);
  m_value.vt = VT_BSTR;
}

TVariant::TVariant(bool value) : TVariant() {
  m_value.vt = VT_BOOL;
  m_value.boolVal = ToVariantBool(value);
}

TVariant::TVariant(std::int32_t value) : TVariant() {
  m_value.vt = VT_I4;
  m_value.lVal = value;
}

TVariant::TVariant(const ComPtr<IDispatch>& object) : TVariant() {
  m_value.vt = VT_DISPATCH;
  m_value.pdispVal = ComPtr<IDispatch>(object).Detach();
}

TVariant::TVariant(const TVariant& other) : TVariant() {
  OleCheck(VariantCopy(&m_value, &other.m_value));
}

TVariant::TVariant(TVariant&& other) noexcept : m_value(other.m_value) {
  VariantInit(&other.m_value);
}

TVariant& TVariant::operator=(TVariant other) noexcept {
  std::swap(m_value, other.m_value);
  return *this;
}

TVariant::~TVariant() {
  VariantClear(&m_value);
}

VARIANT* TVariant::Receive() {
  VariantClear(&m_value);
  VariantInit(&m_value);
  return &m_value;
}

std::string TVariant::Text() const {
  if (m_value.vt == VT_BSTR) return AnsiFromBstr(m_value.bstrVal);
  return AnsiFromBstr(Coerced(m_value, VT_BSTR).Raw().bstrVal);
}

bool TVariant::Bool() const {
  if (m_value.vt == VT_BOOL) return m_value.boolVal != VARIANT_FALSE;
  return Coerced(m_value, VT_BOOL).Raw().boolVal != VARIANT_FALSE;
}

std::int32_t TVariant::Int() const {
  if (m_value.vt == VT_I4) return m_value.lVal;
  return Coerced(m_value, VT_I4).Raw().lVal;
}

ComPtr<IDispatch> TVariant::Object() const {
  if (m_value.vt == VT_DISPATCH) return ComPtr<IDispatch>::Share(m_value.pdispVal);
  if (m_value.vt == VT_UNKNOWN) {
    if (auto object = QueryInterfaceOf<IDispatch>(m_value.punkVal, IID_IDispatch)) return object;
  }
  throw EOleSysError("", DISP_E_TYPEMISMATCH);
}

}  // namespace varnock
