// The members of Tzipfile, each run in the method frame. Both answer a
// failure with its message instead of raising it.
#include "zip/zipfile_object.h"

#include "platform/ole/bstr_text.h"
#include "zip/zipfile_operations.h"

namespace varnock {

HRESULT Tzipfile::extract(BSTR AZipFilePath, BSTR AFilesMask, BSTR ADestDir, BSTR* res) {
  return RunMethod(res, [&] {
    return ExtractFromZip(AnsiFromBstr(AZipFilePath), AnsiFromBstr(AFilesMask),
                          AnsiFromBstr(ADestDir));
  });
}

HRESULT Tzipfile::compress(BSTR ASrcDir, BSTR AFileMask, BSTR AZipFilePath, BSTR* res) {
  return RunMethod(res, [&] {
    return CompressToZip(AnsiFromBstr(ASrcDir), AnsiFromBstr(AFileMask),
                         AnsiFromBstr(AZipFilePath));
  });
}

}  // namespace varnock
