// A small type library for the type library tests: one dual interface with a
// member of each kind the tables describe, and its coclass. The fixture
// shared object exports the tables; the tests implement the interface.
#pragma once

#include "platform/ole/interfaces.h"

inline constexpr GUID LIBID_TestLibrary{
    0x6B1D2C40, 0x1A2B, 0x4C3D, {0x8E, 0x9F, 0x10, 0x21, 0x32, 0x43, 0x54, 0x65}};
inline constexpr IID IID_ITestThing{
    0x6B1D2C41, 0x1A2B, 0x4C3D, {0x8E, 0x9F, 0x10, 0x21, 0x32, 0x43, 0x54, 0x65}};
inline constexpr CLSID CLSID_TestThing{
    0x6B1D2C42, 0x1A2B, 0x4C3D, {0x8E, 0x9F, 0x10, 0x21, 0x32, 0x43, 0x54, 0x65}};

// Dispatch identifiers 201 to 205, in slot order.
struct ITestThing : IDispatch {
  // 201: AText + ASuffix; ASuffix has the default "!" without being optional.
  virtual HRESULT concat(BSTR AText, BSTR ASuffix, BSTR* res) = 0;
  // 202: ALeft + ARight; ARight is optional, default 5.
  virtual HRESULT add(INT ALeft, INT ARight, INT* res) = 0;
  // 203: not AValue; AValue is optional, default true.
  virtual HRESULT negate(VARIANT_BOOL AValue, VARIANT_BOOL* res) = 0;
  // 204: a property.
  virtual HRESULT get_label(BSTR* Value) = 0;
  virtual HRESULT put_label(BSTR Value) = 0;
  // 205: fails with error information whose description is AMessage.
  virtual HRESULT fail(BSTR AMessage) = 0;

 protected:
  ~ITestThing() = default;
};
