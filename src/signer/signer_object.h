// The signer class: detached CAdES signatures of files and remote documents,
// time stamps, batch signing, merging, certificate listings and selection.
#pragma once

#include <string_view>

#include "frame/auto_object.h"
#include "signer/batch_signing.h"
#include "signer/signer_interface.h"

namespace varnock {

class Tsigner final : public TAutoClass<Isigner, IID_Isigner> {
 public:
  static constexpr std::string_view ClassName = "Tsigner";
  using TAutoClass::TAutoClass;

  HRESULT signFile(BSTR AFilePath, BSTR ASigFilePath, BSTR ASigner, VARIANT_BOOL AValidate,
                   BSTR ATSS_URL, BSTR* res) override;
  HRESULT getMyCertificates(BSTR aKeyUsageIds, VARIANT_BOOL aNamesOnly, BSTR* res) override;
  HRESULT hashFile(BSTR AFileName, BSTR AddInfo, BSTR* res) override;
  HRESULT signFileWithPfx(BSTR AFilePath, BSTR ASigFilePath, BSTR APfxFilePath, BSTR APfxPassword,
                          BSTR* res) override;
  HRESULT selectCertificate(BSTR ATitle, BSTR AText, BSTR aKeyUsageIds, BSTR* res) override;
  HRESULT getCertsList(BSTR aKeyUsageIds, BSTR* res) override;
  HRESULT signURI(BSTR AURI, BSTR ASignURI, BSTR ASigner, VARIANT_BOOL AValidate, BSTR AURIHeaders,
                  BSTR ASignURIHeaders, BSTR ATSS_URL) override;
  HRESULT getAllCerts(BSTR aKeyUsageIds, VARIANT_BOOL AMustHaveSecret, BSTR* res) override;
  HRESULT putTimeStamp(BSTR ASignFile, BSTR ATSS_URL, VARIANT_BOOL ASecondary, BSTR ADestSignFile,
                       BSTR* res) override;
  HRESULT beforeBatchSigning(BSTR ASigner, VARIANT_BOOL AValidate, VARIANT_BOOL AllCerts, BSTR TTS,
                             BSTR* res) override;
  HRESULT afterBatchSigning(BSTR ASigner) override;
  HRESULT batchSign(BSTR ASigner, BSTR AFile, BSTR ASigFile, BSTR* res) override;
  HRESULT mergeDetachedSign(BSTR AResultFile, BSTR AFile1, BSTR AFile2, BSTR* res) override;

 private:
  // The tasks prepared by beforeBatchSigning, released with the object.
  TBatchTasks FBatchTasks;
};

}  // namespace varnock
