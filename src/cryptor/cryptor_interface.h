// The cryptor class's dual interface and the identifiers of the interface and
// the class. The table holds IUnknown's three functions, IDispatch's four,
// then one function per member in dispatch-identifier order (a property's get
// before its put). Optional arguments are passed too: early-bound callers give
// every argument, late-bound ones get the type library's defaults.
#pragma once

#include "platform/ole/interfaces.h"

inline constexpr GUID IID_ICryptor{
    0xCF4E3565, 0x3595, 0x4F7C, {0xB1, 0x20, 0x44, 0xE1, 0x64, 0xE6, 0x23, 0xAA}};
inline constexpr GUID CLSID_cryptor{
    0x530C5836, 0xF747, 0x447E, {0x82, 0x8D, 0xCC, 0x8C, 0x50, 0xDA, 0xAE, 0x0C}};

struct ICryptor : IDispatch {
  virtual HRESULT crypt(BSTR ASrcFile, BSTR ACryptedFile, BSTR ACertIds, BSTR* res) = 0;
  virtual HRESULT decrypt(BSTR ACryptedFile, BSTR ADestFile, BSTR ACertId, BSTR* res) = 0;
  virtual HRESULT selectCertificate(BSTR ATitle, BSTR AText, BSTR* res) = 0;
  virtual HRESULT exportCertificate(BSTR AUID, VARIANT_BOOL base64, BSTR AFileName, BSTR* res) = 0;

 protected:
  ~ICryptor() = default;
};
