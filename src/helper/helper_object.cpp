// The members of Thelper, each run in the method frame.
#include "helper/helper_object.h"

namespace varnock {

HRESULT Thelper::tempFolder(BSTR /*ASubFolder*/, BSTR* res) {
  return RunMethod(res, [&]() -> std::string { RaiseNotAvailable("Ihelper.tempFolder"); });
}

HRESULT Thelper::createDirTree(BSTR /*ADirPath*/, BSTR* res) {
  return RunMethod(res, [&]() -> std::string { RaiseNotAvailable("Ihelper.createDirTree"); });
}

HRESULT Thelper::removeDirTree(BSTR /*ADirPath*/, BSTR* res) {
  return RunMethod(res, [&]() -> std::string { RaiseNotAvailable("Ihelper.removeDirTree"); });
}

HRESULT Thelper::copyFiles(BSTR /*ASrcFileMask*/, BSTR /*ADestPath*/, VARIANT_BOOL /*ADestIsDir*/,
                           BSTR* res) {
  return RunMethod(res, [&]() -> std::string { RaiseNotAvailable("Ihelper.copyFiles"); });
}

HRESULT Thelper::copyDirs(BSTR /*ASrcDirsMask*/, BSTR /*ADestDir*/, BSTR* res) {
  return RunMethod(res, [&]() -> std::string { RaiseNotAvailable("Ihelper.copyDirs"); });
}

HRESULT Thelper::regGetValue(BSTR /*AKey*/, BSTR /*AName*/, BSTR /*ADefault*/, BSTR* res) {
  return RunMethod(res, [&]() -> std::string { RaiseNotAvailable("Ihelper.regGetValue"); });
}

HRESULT Thelper::regSetValue(BSTR /*AKey*/, BSTR /*AName*/, BSTR /*AValue*/) {
  return RunMethod([&] { RaiseNotAvailable("Ihelper.regSetValue"); });
}

HRESULT Thelper::packCertsInStorage(BSTR /*AStorageFileName*/, BSTR /*AFileMask*/) {
  return RunMethod([&] { RaiseNotAvailable("Ihelper.packCertsInStorage"); });
}

HRESULT Thelper::getString(BSTR /*APath*/, BSTR* res) {
  return RunMethod(res, [&]() -> std::string { RaiseNotAvailable("Ihelper.getString"); });
}

HRESULT Thelper::putString(BSTR /*AString*/, BSTR /*APath*/) {
  return RunMethod([&] { RaiseNotAvailable("Ihelper.putString"); });
}

HRESULT Thelper::fileExists(BSTR /*APath*/, VARIANT_BOOL* res) {
  return RunMethod(res, [&]() -> bool { RaiseNotAvailable("Ihelper.fileExists"); });
}

HRESULT Thelper::copyURI(BSTR /*ASrc*/, BSTR /*ADest*/) {
  return RunMethod([&] { RaiseNotAvailable("Ihelper.copyURI"); });
}

}  // namespace varnock
