// The zipfile class: extraction from ZIP archives by mask and building
// archives from files found by masks.
#pragma once

#include <string_view>

#include "frame/auto_object.h"
#include "zip/zipfile_interface.h"

namespace varnock {

class Tzipfile final : public TAutoClass<Izipfile, IID_Izipfile> {
 public:
  static constexpr std::string_view ClassName = "Tzipfile";
  using TAutoClass::TAutoClass;

  HRESULT extract(BSTR AZipFilePath, BSTR AFilesMask, BSTR ADestDir, BSTR* res) override;
  HRESULT compress(BSTR ASrcDir, BSTR AFileMask, BSTR AZipFilePath, BSTR* res) override;
};

}  // namespace varnock
