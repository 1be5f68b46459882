// The enroll class's dual interface and the identifiers of the interface and
// the class. The table holds IUnknown's three functions, IDispatch's four,
// then one function per member in dispatch-identifier order (a property's get
// before its put). Optional arguments are passed too: early-bound callers give
// every argument, late-bound ones get the type library's defaults.
#pragma once

#include "platform/ole/interfaces.h"

inline constexpr GUID IID_IEnroll{
    0x687243EE, 0x7C0B, 0x4C7E, {0xB4, 0xCB, 0xE3, 0xDF, 0xF2, 0xD9, 0x90, 0x86}};
inline constexpr GUID CLSID_enroll{
    0x309A70C0, 0x90B9, 0x4C33, {0xBA, 0xAE, 0xB9, 0x14, 0xF7, 0x64, 0x79, 0xC2}};

struct IEnroll : IDispatch {
  virtual HRESULT createCSR(BSTR ASubject, INT ALength, BSTR* res) = 0;
  virtual HRESULT installCert(BSTR APem, BSTR* res) = 0;

 protected:
  ~IEnroll() = default;
};
