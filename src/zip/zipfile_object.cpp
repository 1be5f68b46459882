// The members of Tzipfile, each run in the method frame.
#include "zip/zipfile_object.h"

namespace varnock {

HRESULT Tzipfile::extract(BSTR /*AZipFilePath*/, BSTR /*AFilesMask*/, BSTR /*ADestDir*/,
                          BSTR* res) {
  return RunMethod(res, [&]() -> std::string { RaiseNotAvailable("Izipfile.extract"); });
}

HRESULT Tzipfile::compress(BSTR /*ASrcDir*/, BSTR /*AFileMask*/, BSTR /*AZipFilePath*/, BSTR* res) {
  return RunMethod(res, [&]() -> std::string { RaiseNotAvailable("Izipfile.compress"); });
}

}  // namespace varnock
