// The members of TCryptor, each run in the method frame.
#include "cryptor/cryptor_object.h"

namespace varnock {

HRESULT TCryptor::crypt(BSTR /*ASrcFile*/, BSTR /*ACryptedFile*/, BSTR /*ACertIds*/, BSTR* res) {
  return RunMethod(res, [&]() -> std::string { RaiseNotAvailable("ICryptor.crypt"); });
}

HRESULT TCryptor::decrypt(BSTR /*ACryptedFile*/, BSTR /*ADestFile*/, BSTR /*ACertId*/, BSTR* res) {
  return RunMethod(res, [&]() -> std::string { RaiseNotAvailable("ICryptor.decrypt"); });
}

HRESULT TCryptor::selectCertificate(BSTR /*ATitle*/, BSTR /*AText*/, BSTR* res) {
  return RunMethod(res, [&]() -> std::string { RaiseNotAvailable("ICryptor.selectCertificate"); });
}

HRESULT TCryptor::exportCertificate(BSTR /*AUID*/, VARIANT_BOOL /*base64*/, BSTR /*AFileName*/,
                                    BSTR* res) {
  return RunMethod(res, [&]() -> std::string { RaiseNotAvailable("ICryptor.exportCertificate"); });
}

}  // namespace varnock
