// The checker class's dual interface and the identifiers of the interface and
// the class. The table holds IUnknown's three functions, IDispatch's four,
// then one function per member in dispatch-identifier order (a property's get
// before its put). Optional arguments are passed too: early-bound callers give
// every argument, late-bound ones get the type library's defaults.
#pragma once

#include "platform/ole/interfaces.h"

inline constexpr GUID IID_Ichecker{
    0xBA3D7179, 0x38E7, 0x4554, {0x99, 0xA5, 0xB0, 0xDD, 0x06, 0x2E, 0xFF, 0xB6}};
inline constexpr GUID CLSID_checker{
    0xD0F68147, 0xA7E0, 0x4524, {0xAA, 0xB5, 0x85, 0xBC, 0x8F, 0xD6, 0x5B, 0xB7}};

struct Ichecker : IDispatch {
  virtual HRESULT testSign(BSTR AFilePath, BSTR ASigFilePath, BSTR aKeyUsageIds,
                           VARIANT_BOOL ATestRevocations, VARIANT_BOOL ATestRoot, BSTR* res) = 0;
  virtual HRESULT extractSignerName(BSTR ASigFilePath, VARIANT_BOOL ANameOnly, INT ACertIndex,
                                    BSTR* res) = 0;
  virtual HRESULT get_tslFilePath(BSTR* Value) = 0;
  virtual HRESULT put_tslFilePath(BSTR Value) = 0;
  virtual HRESULT get_crossCertsFilePath(BSTR* Value) = 0;
  virtual HRESULT put_crossCertsFilePath(BSTR Value) = 0;
  virtual HRESULT extractSignerUID(BSTR ASigFilePath, INT ACertIndex, BSTR* res) = 0;

 protected:
  ~Ichecker() = default;
};
