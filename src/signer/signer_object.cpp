// The members of Tsigner, each run in the method frame.
#include "signer/signer_object.h"

#include "certs/cert_listings.h"
#include "frame/bstr_text.h"
#include "signer/file_hash.h"

namespace varnock {

HRESULT Tsigner::signFile(BSTR /*AFilePath*/, BSTR /*ASigFilePath*/, BSTR /*ASigner*/,
                          VARIANT_BOOL /*AValidate*/, BSTR /*ATSS_URL*/, BSTR* res) {
  return RunMethod(res, [&]() -> std::string { RaiseNotAvailable("Isigner.signFile"); });
}

HRESULT Tsigner::getMyCertificates(BSTR aKeyUsageIds, VARIANT_BOOL aNamesOnly, BSTR* res) {
  return RunMethod(res, [&] {
    return CertificateNameListing(AnsiFromBstr(aKeyUsageIds), aNamesOnly != VARIANT_FALSE);
  });
}

HRESULT Tsigner::hashFile(BSTR AFileName, BSTR AddInfo, BSTR* res) {
  return RunMethod(res,
                   [&] { return HashFileMd5(AnsiFromBstr(AFileName), AnsiFromBstr(AddInfo)); });
}

HRESULT Tsigner::signFileWithPfx(BSTR /*AFilePath*/, BSTR /*ASigFilePath*/, BSTR /*APfxFilePath*/,
                                 BSTR /*APfxPassword*/, BSTR* res) {
  return RunMethod(res, [&]() -> std::string { RaiseNotAvailable("Isigner.signFileWithPfx"); });
}

HRESULT Tsigner::selectCertificate(BSTR /*ATitle*/, BSTR /*AText*/, BSTR /*aKeyUsageIds*/,
                                   BSTR* res) {
  return RunMethod(res, [&]() -> std::string { RaiseNotAvailable("Isigner.selectCertificate"); });
}

HRESULT Tsigner::getCertsList(BSTR aKeyUsageIds, BSTR* res) {
  return RunMethod(res, [&] { return CertificateRecordListing(AnsiFromBstr(aKeyUsageIds), true); });
}

HRESULT Tsigner::signURI(BSTR /*AURI*/, BSTR /*ASignURI*/, BSTR /*ASigner*/,
                         VARIANT_BOOL /*AValidate*/, BSTR /*AURIHeaders*/, BSTR /*ASignURIHeaders*/,
                         BSTR /*ATSS_URL*/) {
  return RunMethod([&] { RaiseNotAvailable("Isigner.signURI"); });
}

HRESULT Tsigner::getAllCerts(BSTR aKeyUsageIds, VARIANT_BOOL AMustHaveSecret, BSTR* res) {
  return RunMethod(res, [&] {
    return CertificateRecordListing(AnsiFromBstr(aKeyUsageIds), AMustHaveSecret != VARIANT_FALSE);
  });
}

HRESULT Tsigner::putTimeStamp(BSTR /*ASignFile*/, BSTR /*ATSS_URL*/, VARIANT_BOOL /*ASecondary*/,
                              BSTR /*ADestSignFile*/, BSTR* res) {
  return RunMethod(res, [&]() -> std::string { RaiseNotAvailable("Isigner.putTimeStamp"); });
}

HRESULT Tsigner::beforeBatchSigning(BSTR /*ASigner*/, VARIANT_BOOL /*AValidate*/,
                                    VARIANT_BOOL /*AllCerts*/, BSTR /*TTS*/, BSTR* res) {
  return RunMethod(res, [&]() -> std::string { RaiseNotAvailable("Isigner.beforeBatchSigning"); });
}

HRESULT Tsigner::afterBatchSigning(BSTR /*ASigner*/) {
  return RunMethod([&] { RaiseNotAvailable("Isigner.afterBatchSigning"); });
}

HRESULT Tsigner::batchSign(BSTR /*ASigner*/, BSTR /*AFile*/, BSTR /*ASigFile*/, BSTR* res) {
  return RunMethod(res, [&]() -> std::string { RaiseNotAvailable("Isigner.batchSign"); });
}

HRESULT Tsigner::mergeDetachedSign(BSTR /*AResultFile*/, BSTR /*AFile1*/, BSTR /*AFile2*/,
                                   BSTR* res) {
  return RunMethod(res, [&]() -> std::string { RaiseNotAvailable("Isigner.mergeDetachedSign"); });
}

}  // namespace varnock
