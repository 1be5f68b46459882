// The zipfile class's dual interface and the identifiers of the interface and
// the class. The table holds IUnknown's three functions, IDispatch's four,
// then one function per member in dispatch-identifier order (a property's get
// before its put). Optional arguments are passed too: early-bound callers give
// every argument, late-bound ones get the type library's defaults.
#pragma once

#include "platform/ole/interfaces.h"

inline constexpr GUID IID_Izipfile{
    0x793F1A0E, 0x3518, 0x46D1, {0xAA, 0x70, 0x39, 0x57, 0xE4, 0x0A, 0x78, 0x5D}};
inline constexpr GUID CLSID_zipfile{
    0x008ED996, 0x86AC, 0x4FF0, {0x99, 0x70, 0x59, 0xF8, 0x94, 0x91, 0x59, 0xA0}};

struct Izipfile : IDispatch {
  virtual HRESULT extract(BSTR AZipFilePath, BSTR AFilesMask, BSTR ADestDir, BSTR* res) = 0;
  virtual HRESULT compress(BSTR ASrcDir, BSTR AFileMask, BSTR AZipFilePath, BSTR* res) = 0;

 protected:
  ~Izipfile() = default;
};
