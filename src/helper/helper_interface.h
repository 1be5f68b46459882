// The helper class's dual interface and the identifiers of the interface and
// the class. The table holds IUnknown's three functions, IDispatch's four,
// then one function per member in dispatch-identifier order (a property's get
// before its put). Optional arguments are passed too: early-bound callers give
// every argument, late-bound ones get the type library's defaults.
#pragma once

#include "platform/ole/interfaces.h"

inline constexpr GUID IID_Ihelper{
    0xF32C6519, 0xC0C7, 0x444C, {0xBB, 0x3B, 0x32, 0x43, 0xBA, 0x5B, 0x61, 0x63}};
inline constexpr GUID CLSID_helper{
    0xE21005F9, 0x8414, 0x4139, {0xBB, 0x1F, 0x2F, 0xC7, 0x9D, 0xCB, 0x79, 0xAA}};

struct Ihelper : IDispatch {
  virtual HRESULT tempFolder(BSTR ASubFolder, BSTR* res) = 0;
  virtual HRESULT createDirTree(BSTR ADirPath, BSTR* res) = 0;
  virtual HRESULT removeDirTree(BSTR ADirPath, BSTR* res) = 0;
  virtual HRESULT copyFiles(BSTR ASrcFileMask, BSTR ADestPath, VARIANT_BOOL ADestIsDir,
                            BSTR* res) = 0;
  virtual HRESULT copyDirs(BSTR ASrcDirsMask, BSTR ADestDir, BSTR* res) = 0;
  virtual HRESULT regGetValue(BSTR AKey, BSTR AName, BSTR ADefault, BSTR* res) = 0;
  virtual HRESULT regSetValue(BSTR AKey, BSTR AName, BSTR AValue) = 0;
  virtual HRESULT packCertsInStorage(BSTR AStorageFileName, BSTR AFileMask) = 0;
  virtual HRESULT getString(BSTR APath, BSTR* res) = 0;
  virtual HRESULT putString(BSTR AString, BSTR APath) = 0;
  virtual HRESULT fileExists(BSTR APath, VARIANT_BOOL* res) = 0;
  virtual HRESULT copyURI(BSTR ASrc, BSTR ADest) = 0;

 protected:
  ~Ihelper() = default;
};
