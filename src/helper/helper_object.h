// The helper class: temporary folder, folder trees, file and folder copies,
// registry values, text and file transfer over HTTP, certificate storage.
#pragma once

#include <string_view>

#include "frame/auto_object.h"
#include "helper/helper_interface.h"

namespace varnock {

class Thelper final : public TAutoClass<Ihelper, IID_Ihelper> {
 public:
  static constexpr std::string_view ClassName = "Thelper";
  using TAutoClass::TAutoClass;

  HRESULT tempFolder(BSTR ASubFolder, BSTR* res) override;
  HRESULT createDirTree(BSTR ADirPath, BSTR* res) override;
  HRESULT removeDirTree(BSTR ADirPath, BSTR* res) override;
  HRESULT copyFiles(BSTR ASrcFileMask, BSTR ADestPath, VARIANT_BOOL ADestIsDir, BSTR* res) override;
  HRESULT copyDirs(BSTR ASrcDirsMask, BSTR ADestDir, BSTR* res) override;
  HRESULT regGetValue(BSTR AKey, BSTR AName, BSTR ADefault, BSTR* res) override;
  HRESULT regSetValue(BSTR AKey, BSTR AName, BSTR AValue) override;
  HRESULT packCertsInStorage(BSTR AStorageFileName, BSTR AFileMask) override;
  HRESULT getString(BSTR APath, BSTR* res) override;
  HRESULT putString(BSTR AString, BSTR APath) override;
  HRESULT fileExists(BSTR APath, VARIANT_BOOL* res) override;
  HRESULT copyURI(BSTR ASrc, BSTR ADest) override;
};

}  // namespace varnock
