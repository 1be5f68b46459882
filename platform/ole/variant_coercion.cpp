// VARIANT coercion, VariantChangeType, and the texts of numbers both ways.
//
// Coercion reduces the source to a number, a boolean or a text and builds the
// target from that, with the platform's rules: texts are parsed as numbers
// (blanks around them allowed), "True" and "False" are booleans, fractions
// round half to even, values out of the target's range overflow.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "platform/base/ascii.h"
#include "platform/base/error_codes.h"
#include "platform/ole/automation.h"
#include "platform/ole/bstr_text.h"

namespace {

// A source value reduced to what coercion works on.
struct Scalar {
  enum class Kind { Empty, Integer, Real, Boolean, Text } kind = Kind::Empty;
  std::int64_t integer = 0;
  double real = 0;
  int real_digits = 15;  // significant digits when printed: 7 for single precision
  bool boolean = false;
  std::u16string_view text;
};

bool IsInterface(VARTYPE type) {
  return type == VT_UNKNOWN || type == VT_DISPATCH;
}

bool IsBlank(char16_t c) {
  return c == u' ' || (c >= u'\t' && c <= u'\r');
}

std::u16string_view Trimmed(std::u16string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The power of ten of the leading digit of a well-formed number text, such as
// 2 for "123", -3 for "0.00123" and 400 for "1" with 400 zeros and "e-1";
// saturated far beyond any double, so that only its sign and size matter.
std::int64_t DecimalOrder(std::string_view number) {
  constexpr std::int64_t kBound = 1'000'000'000;
  std::size_t i = number[0] == '+' || number[0] == '-' ? 1 : 0;
  std::int64_t order = -1;  // below the point, each leading zero lowers it
  bool leading = true;      // no nonzero digit met yet
  bool fraction = false;
  for (; i < number.size() && number[i] != 'e'; ++i) {
    const char c = number[i];
    if (c == '.') {
      fraction = true;
    } else if (leading && c != '0') {
      leading = false;
      if (!fraction) order = 0;
    } else if (leading && fraction) {
      order = std::max(order - 1, -kBound);
    } else if (!leading && !fraction) {
      order = std::min(order + 1, kBound);
    }
  }
  if (leading) return 0;
  std::int64_t exponent = 0;
  if (i < number.size()) {
    ++i;
    const bool negative = number[i] == '-';
    if (number[i] == '+' || number[i] == '-') ++i;
    for (; i < number.size(); ++i) exponent = std::min(exponent * 10 + (number[i] - '0'), kBound);
    if (negative) exponent = -exponent;
  }
  return order + exponent;
}

// A text as a number: optional sign, digits with an optional decimal point,
// an optional exponent.
std::optional<Scalar> ParseNumber(std::u16string_view text) {
  text = Trimmed(text);
  if (text.empty()) return std::nullopt;
  std::string ascii;
  for (char16_t c : text) {
    if (c > 0x7F) return std::nullopt;
    ascii.push_back(static_cast<char>(c));
  }
  std::size_t i = 0;
  if (ascii[i] == '+' || ascii[i] == '-') ++i;
  std::size_t digits = 0;
  while (i < ascii.size() && ascii[i] >= '0' && ascii[i] <= '9') ++i, ++digits;
  if (i < ascii.size() && ascii[i] == '.') {
    ++i;
    while (i < ascii.size() && ascii[i] >= '0' && ascii[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < ascii.size() &&
      (ascii[i] == 'e' || ascii[i] == 'E' || ascii[i] == 'd' || ascii[i] == 'D')) {
    ascii[i] = 'e';
    ++i;
    if (i < ascii.size() && (ascii[i] == '+' || ascii[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    while (i < ascii.size() && ascii[i] >= '0' && ascii[i] <= '9') ++i, ++exponent_digits;
    if (exponent_digits == 0) return std::nullopt;
  }
  if (i != ascii.size()) return std::nullopt;
  // from_chars, unlike strtod, ignores the C locale's decimal point; it
  // takes no leading "+".
  const char* first = ascii.data() + (ascii[0] == '+' ? 1 : 0);
  double real = 0;
  const auto [end, error] = std::from_chars(first, ascii.data() + ascii.size(), real);
  if (error == std::errc::result_out_of_range) {
    // Too large overflows; too small is zero.
    const bool negative = ascii[0] == '-';
    real = DecimalOrder(ascii) > 0 ? (negative ? -HUGE_VAL : HUGE_VAL) : 0.0;
  }
  return Scalar{.kind = Scalar::Kind::Real, .real = real};
}

// The value behind a source variant, following one level of VT_BYREF.
HRESULT ReduceSource(const VARIANT& source, Scalar& scalar) {
  const bool by_reference = (source.vt & VT_BYREF) != 0;
  const VARTYPE type = source.vt & ~VT_BYREF;
  if (by_reference && source.byref == nullptr) return E_INVALIDARG;
  auto value = [&]<typename T>(T direct) -> T {
    return by_reference ? *static_cast<const T*>(source.byref) : direct;
  };
  using Kind = Scalar::Kind;
  switch (type) {
    case VT_EMPTY:
      if (by_reference) return DISP_E_TYPEMISMATCH;
      scalar = {.kind = Kind::Empty};
      return S_OK;
    case VT_I1:
      scalar = {.kind = Kind::Integer, .integer = value(source.cVal)};
      return S_OK;
    case VT_UI1:
      scalar = {.kind = Kind::Integer, .integer = value(source.bVal)};
      return S_OK;
    case VT_I2:
      scalar = {.kind = Kind::Integer, .integer = value(source.iVal)};
      return S_OK;
    case VT_UI2:
      scalar = {.kind = Kind::Integer, .integer = value(source.uiVal)};
      return S_OK;
    case VT_I4:
      scalar = {.kind = Kind::Integer, .integer = value(source.lVal)};
      return S_OK;
    case VT_UI4:
      scalar = {.kind = Kind::Integer, .integer = value(source.ulVal)};
      return S_OK;
    case VT_INT:
      scalar = {.kind = Kind::Integer, .integer = value(source.intVal)};
      return S_OK;
    case VT_UINT:
      scalar = {.kind = Kind::Integer, .integer = value(source.uintVal)};
      return S_OK;
    case VT_I8:
      scalar = {.kind = Kind::Integer, .integer = value(source.llVal)};
      return S_OK;
    case VT_UI8: {
      const std::uint64_t unsigned_value = value(source.ullVal);
      if (unsigned_value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        scalar = {.kind = Kind::Real, .real = static_cast<double>(unsigned_value)};
      } else {
        scalar = {.kind = Kind::Integer, .integer = static_cast<std::int64_t>(unsigned_value)};
      }
      return S_OK;
    }
    case VT_R4:
      scalar = {.kind = Kind::Real, .real = value(source.fltVal), .real_digits = 7};
      return S_OK;
    case VT_R8:
      scalar = {.kind = Kind::Real, .real = value(source.dblVal)};
      return S_OK;
    case VT_BOOL:
      scalar = {.kind = Kind::Boolean, .boolean = value(source.boolVal) != VARIANT_FALSE};
      return S_OK;
    case VT_BSTR: {
      scalar = {.kind = Kind::Text, .text = BstrView(value(source.bstrVal))};
      return S_OK;
    }
    case VT_NULL:
    case VT_ERROR:
    case VT_UNKNOWN:
    case VT_DISPATCH:
      return DISP_E_TYPEMISMATCH;
    default:
      return DISP_E_BADVARTYPE;
  }
}

// Round half to even, as the platform's conversions to integers do.
double RoundToEven(double value) {
  return std::nearbyint(value);
}

template <typename T>
HRESULT ToInteger(const Scalar& scalar, T& result) {
  using Kind = Scalar::Kind;
  std::optional<Scalar> parsed;
  const Scalar* number = &scalar;
  if (scalar.kind == Kind::Text) {
    parsed = ParseNumber(scalar.text);
    if (!parsed) return DISP_E_TYPEMISMATCH;
    number = &*parsed;
  }
  constexpr auto low = std::numeric_limits<T>::min();
  constexpr auto high = std::numeric_limits<T>::max();
  switch (number->kind) {
    case Kind::Empty:
      result = 0;
      return S_OK;
    case Kind::Boolean:
      if (number->boolean && std::is_unsigned_v<T>) {
        result = high;  // -1 in an unsigned type is all bits set
      } else {
        result = static_cast<T>(number->boolean ? -1 : 0);
      }
      return S_OK;
    case Kind::Integer:
      if (std::cmp_less(number->integer, low) || std::cmp_greater(number->integer, high)) {
        return DISP_E_OVERFLOW;
      }
      result = static_cast<T>(number->integer);
      return S_OK;
    case Kind::Real: {
      const double rounded = RoundToEven(number->real);
      // Compare in long double so that the limits of 64-bit types are exact.
      if (std::isnan(rounded) ||
          static_cast<long double>(rounded) < static_cast<long double>(low) ||
          static_cast<long double>(rounded) > static_cast<long double>(high)) {
        return DISP_E_OVERFLOW;
      }
      result = static_cast<T>(rounded);
      return S_OK;
    }
    case Kind::Text:
      break;
  }
  return DISP_E_TYPEMISMATCH;
}

HRESULT ToReal(const Scalar& scalar, double& result) {
  using Kind = Scalar::Kind;
  switch (scalar.kind) {
    case Kind::Empty:
      result = 0;
      return S_OK;
    case Kind::Boolean:
      result = scalar.boolean ? -1.0 : 0.0;
      return S_OK;
    case Kind::Integer:
      result = static_cast<double>(scalar.integer);
      return S_OK;
    case Kind::Real:
      result = scalar.real;
      return S_OK;
    case Kind::Text: {
      const std::optional<Scalar> parsed = ParseNumber(scalar.text);
      if (!parsed) return DISP_E_TYPEMISMATCH;
      if (parsed->kind == Kind::Real && std::isinf(parsed->real)) return DISP_E_OVERFLOW;
      return ToReal(*parsed, result);
    }
  }
  return DISP_E_TYPEMISMATCH;
}

HRESULT ToBoolean(const Scalar& scalar, bool& result) {
  using Kind = Scalar::Kind;
  switch (scalar.kind) {
    case Kind::Empty:
      result = false;
      return S_OK;
    case Kind::Boolean:
      result = scalar.boolean;
      return S_OK;
    case Kind::Integer:
      result = scalar.integer != 0;
      return S_OK;
    case Kind::Real:
      result = scalar.real != 0;
      return S_OK;
    case Kind::Text: {
      const std::u16string_view word = Trimmed(scalar.text);
      if (platform::base::AsciiEqualIgnoringCase(word, u"true")) {
        result = true;
        return S_OK;
      }
      if (platform::base::AsciiEqualIgnoringCase(word, u"false")) {
        result = false;
        return S_OK;
      }
      const std::optional<Scalar> parsed = ParseNumber(word);
      if (!parsed) return DISP_E_TYPEMISMATCH;
      return ToBoolean(*parsed, result);
    }
  }
  return DISP_E_TYPEMISMATCH;
}

// A floating-point value as the platform prints it: up to `digits`
// significant digits, exponent form "1E+20" for large and small magnitudes.
std::string FormatReal(double value, int digits) {
  if (value == 0) return "0";
  char buffer[64];
  const auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, digits);
  std::string text(buffer, error == std::errc() ? end : buffer);
  std::replace(text.begin(), text.end(), 'e', 'E');
  return text;
}

HRESULT ToText(const Scalar& scalar, USHORT flags, BSTR& result) {
  using Kind = Scalar::Kind;
  std::string ascii;
  switch (scalar.kind) {
    case Kind::Empty:
      break;
    case Kind::Text:
      result = SysAllocStringLen(scalar.text.data(), static_cast<UINT>(scalar.text.size()));
      return result == nullptr ? E_OUTOFMEMORY : S_OK;
    case Kind::Boolean:
      if ((flags & (VARIANT_ALPHABOOL | VARIANT_LOCALBOOL)) != 0) {
        ascii = scalar.boolean ? "True" : "False";
      } else {
        ascii = scalar.boolean ? "-1" : "0";
      }
      break;
    case Kind::Integer:
      ascii = std::to_string(scalar.integer);
      break;
    case Kind::Real:
      ascii = FormatReal(scalar.real, scalar.real_digits);
      break;
  }
  std::u16string wide(ascii.begin(), ascii.end());
  result = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
  return result == nullptr ? E_OUTOFMEMORY : S_OK;
}

// Builds `result` of `type` from `scalar`.
HRESULT Coerce(const Scalar& scalar, USHORT flags, VARTYPE type, VARIANT& result) {
  result.vt = type;
  switch (type) {
    case VT_I1:
      return ToInteger(scalar, result.cVal);
    case VT_UI1:
      return ToInteger(scalar, result.bVal);
    case VT_I2:
      return ToInteger(scalar, result.iVal);
    case VT_UI2:
      return ToInteger(scalar, result.uiVal);
    case VT_I4:
      return ToInteger(scalar, result.lVal);
    case VT_UI4:
      return ToInteger(scalar, result.ulVal);
    case VT_INT:
      return ToInteger(scalar, result.intVal);
    case VT_UINT:
      return ToInteger(scalar, result.uintVal);
    case VT_I8:
      return ToInteger(scalar, result.llVal);
    case VT_UI8:
      return ToInteger(scalar, result.ullVal);
    case VT_R8:
      return ToReal(scalar, result.dblVal);
    case VT_R4: {
      double real = 0;
      const HRESULT hr = ToReal(scalar, real);
      if (FAILED(hr)) return hr;
      if (std::isfinite(real) && std::fabs(real) > std::numeric_limits<float>::max()) {
        return DISP_E_OVERFLOW;
      }
      result.fltVal = static_cast<float>(real);
      return S_OK;
    }
    case VT_BOOL: {
      bool boolean = false;
      const HRESULT hr = ToBoolean(scalar, boolean);
      if (SUCCEEDED(hr)) result.boolVal = boolean ? VARIANT_TRUE : VARIANT_FALSE;
      return hr;
    }
    case VT_BSTR:
      return ToText(scalar, flags, result.bstrVal);
    case VT_NULL:
    case VT_ERROR:
    case VT_UNKNOWN:
    case VT_DISPATCH:
      return DISP_E_TYPEMISMATCH;
    default:
      return DISP_E_BADVARTYPE;
  }
}

// Coercions that involve interface pointers: the default value property of
// an object (unless VARIANT_NOVALUEPROP), and IUnknown/IDispatch queries.
HRESULT CoerceInterface(const VARIANT& source, USHORT flags, VARTYPE type, VARIANT& result) {
  const VARTYPE source_type = source.vt & ~VT_BYREF;
  // A value of another type holds no object: its octets are not a pointer.
  if (!IsInterface(source_type)) return DISP_E_TYPEMISMATCH;
  IUnknown* object =
      (source.vt & VT_BYREF) != 0 ? *static_cast<IUnknown* const*>(source.byref) : source.punkVal;
  if (type == VT_UNKNOWN || type == VT_DISPATCH) {
    result.vt = type;
    result.punkVal = nullptr;
    if (object == nullptr) return source_type == type ? S_OK : E_NOINTERFACE;
    return object->QueryInterface(type == VT_UNKNOWN ? IID_IUnknown : IID_IDispatch,
                                  reinterpret_cast<void**>(&result.punkVal));
  }
  if (source_type != VT_DISPATCH || (flags & VARIANT_NOVALUEPROP) != 0 || object == nullptr) {
    return DISP_E_TYPEMISMATCH;
  }
  DISPPARAMS no_arguments{};
  VARIANT value;
  VariantInit(&value);
  const HRESULT hr = static_cast<IDispatch*>(object)->Invoke(
      DISPID_VALUE, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &no_arguments, &value,
      nullptr, nullptr);
  if (FAILED(hr)) return DISP_E_TYPEMISMATCH;
  // The value of a value is not asked for: an object that answers itself
  // must not loop.
  const HRESULT coerced =
      VariantChangeType(&result, &value, static_cast<USHORT>(flags | VARIANT_NOVALUEPROP), type);
  VariantClear(&value);
  return coerced;
}

}  // namespace

extern "C" HRESULT VariantChangeType(VARIANTARG* destination, const VARIANTARG* source,
                                     USHORT flags, VARTYPE type) {
  if (destination == nullptr || source == nullptr) return E_INVALIDARG;
  if ((type & (VT_BYREF | VT_ARRAY)) != 0) return DISP_E_TYPEMISMATCH;
  if (source->vt == (VT_BYREF | VT_VARIANT)) {
    if (source->pvarVal == nullptr) return E_INVALIDARG;
    return VariantChangeType(destination, source->pvarVal, flags, type);
  }
  VARIANT result;
  VariantInit(&result);
  HRESULT hr = S_OK;
  const VARTYPE source_type = source->vt & ~VT_BYREF;
  if (source->vt == type) {
    hr = VariantCopy(&result, source);
  } else if (type == VT_EMPTY) {
    // Changing to VT_EMPTY only clears the destination.
  } else if (source_type == VT_NULL) {
    if (type == VT_NULL) {
      result.vt = VT_NULL;
    } else {
      hr = DISP_E_TYPEMISMATCH;
    }
  } else if (source_type == VT_ERROR) {
    if (type == VT_ERROR) {
      result.vt = VT_ERROR;
      result.scode =
          (source->vt & VT_BYREF) != 0 ? *static_cast<SCODE*>(source->byref) : source->scode;
    } else {
      hr = DISP_E_TYPEMISMATCH;
    }
  } else if (IsInterface(source_type) || IsInterface(type)) {
    if ((source->vt & VT_BYREF) != 0 && source->byref == nullptr) {
      hr = E_INVALIDARG;
    } else {
      hr = CoerceInterface(*source, flags, type, result);
    }
  } else {
    Scalar scalar;
    hr = ReduceSource(*source, scalar);
    if (SUCCEEDED(hr)) hr = Coerce(scalar, flags, type, result);
  }
  if (FAILED(hr)) {
    VariantClear(&result);
    return hr;
  }
  // The source may be the destination: clear it only once the value is built.
  const HRESULT cleared = VariantClear(destination);
  if (FAILED(cleared)) {
    VariantClear(&result);
    return cleared;
  }
  *destination = result;
  return S_OK;
}
