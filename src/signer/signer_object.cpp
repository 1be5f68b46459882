// The members of Tsigner, each run in the method frame.
#include "signer/signer_object.h"

#include "certs/cert_listings.h"
#include "frame/automation_error.h"
#include "platform/ole/bstr_text.h"
#include "platform/ole/owned_bstr.h"
#include "signer/answer_text.h"
#include "signer/certificate_selection.h"
#include "signer/file_hash.h"
#include "signer/pfx_signing.h"
#include "signer/remote_signing.h"
#include "signer/signature_merge.h"
#include "signer/time_stamp_client.h"

namespace varnock {

namespace {

// Ends the one-file batch of signFile however the signing ends.
class BatchEnd {
 public:
  BatchEnd(TBatchTasks& tasks, std::string identifier)
      : m_tasks(tasks), m_identifier(std::move(identifier)) {}
  BatchEnd(const BatchEnd&) = delete;
  BatchEnd& operator=(const BatchEnd&) = delete;
  ~BatchEnd() { m_tasks.afterBatchSigning(m_identifier); }

 private:
  TBatchTasks& m_tasks;
  std::string m_identifier;
};

}  // namespace

HRESULT Tsigner::signFile(BSTR AFilePath, BSTR ASigFilePath, BSTR ASigner, VARIANT_BOOL AValidate,
                          BSTR ATSS_URL, BSTR* res) {
  return RunMethod(res, [&] {
    std::string identifier = Trimmed(AnsiFromBstr(ASigner));
    const bool all_certs = !identifier.starts_with('!');
    if (!all_certs) identifier.erase(0, 1);
    std::string result = FBatchTasks.beforeBatchSigning(identifier, AValidate != VARIANT_FALSE,
                                                        all_certs, AnsiFromBstr(ATSS_URL));
    const BatchEnd batch_end(FBatchTasks, identifier);
    if (result.empty()) {
      result =
          FBatchTasks.batchSign(identifier, AnsiFromBstr(AFilePath), AnsiFromBstr(ASigFilePath));
    }
    return result;
  });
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

HRESULT Tsigner::signFileWithPfx(BSTR AFilePath, BSTR ASigFilePath, BSTR APfxFilePath,
                                 BSTR APfxPassword, BSTR* res) {
  return RunMethod(res, [&] {
    const SecretBytes password = SecretFromBstr(APfxPassword);
    return SignFileWithPfx(AnsiFromBstr(AFilePath), AnsiFromBstr(ASigFilePath),
                           AnsiFromBstr(APfxFilePath), password.Text());
  });
}

HRESULT Tsigner::selectCertificate(BSTR ATitle, BSTR AText, BSTR aKeyUsageIds, BSTR* res) {
  return RunMethod(res, [&] {
    return SelectCertificateRecord(AnsiFromBstr(ATitle), AnsiFromBstr(AText),
                                   AnsiFromBstr(aKeyUsageIds));
  });
}

HRESULT Tsigner::getCertsList(BSTR aKeyUsageIds, BSTR* res) {
  return RunMethod(res, [&] { return CertificateRecordListing(AnsiFromBstr(aKeyUsageIds), true); });
}

HRESULT Tsigner::signURI(BSTR AURI, BSTR ASignURI, BSTR ASigner, VARIANT_BOOL AValidate,
                         BSTR AURIHeaders, BSTR ASignURIHeaders, BSTR ATSS_URL) {
  return RunMethod([&] {
    Isigner& self = *this;
    SignRemoteDocument(
        AnsiFromBstr(AURI), AnsiFromBstr(ASignURI), AnsiFromBstr(AURIHeaders),
        AnsiFromBstr(ASignURIHeaders),
        [&](const std::string& content, const std::string& signature) {
          const OwnedBstr content_path(BstrFromAnsi(content));
          const OwnedBstr signature_path(BstrFromAnsi(signature));
          OwnedBstr answer;
          CheckNestedCall(self.signFile(content_path.Get(), signature_path.Get(), ASigner,
                                        AValidate, ATSS_URL, answer.Receive()));
          return AnsiFromBstr(answer.Get());
        });
  });
}

HRESULT Tsigner::getAllCerts(BSTR aKeyUsageIds, VARIANT_BOOL AMustHaveSecret, BSTR* res) {
  return RunMethod(res, [&] {
    return CertificateRecordListing(AnsiFromBstr(aKeyUsageIds), AMustHaveSecret != VARIANT_FALSE);
  });
}

HRESULT Tsigner::putTimeStamp(BSTR ASignFile, BSTR ATSS_URL, VARIANT_BOOL ASecondary,
                              BSTR ADestSignFile, BSTR* res) {
  return RunMethod(res, [&] {
    return PutTimeStamp(AnsiFromBstr(ASignFile), AnsiFromBstr(ATSS_URL),
                        ASecondary != VARIANT_FALSE, AnsiFromBstr(ADestSignFile));
  });
}

HRESULT Tsigner::beforeBatchSigning(BSTR ASigner, VARIANT_BOOL AValidate, VARIANT_BOOL AllCerts,
                                    BSTR TTS, BSTR* res) {
  return RunMethod(res, [&] {
    return FBatchTasks.beforeBatchSigning(AnsiFromBstr(ASigner), AValidate != VARIANT_FALSE,
                                          AllCerts != VARIANT_FALSE, AnsiFromBstr(TTS));
  });
}

HRESULT Tsigner::afterBatchSigning(BSTR ASigner) {
  return RunMethod([&] { FBatchTasks.afterBatchSigning(AnsiFromBstr(ASigner)); });
}

HRESULT Tsigner::batchSign(BSTR ASigner, BSTR AFile, BSTR ASigFile, BSTR* res) {
  return RunMethod(res, [&] {
    return FBatchTasks.batchSign(AnsiFromBstr(ASigner), AnsiFromBstr(AFile),
                                 AnsiFromBstr(ASigFile));
  });
}

HRESULT Tsigner::mergeDetachedSign(BSTR AResultFile, BSTR AFile1, BSTR AFile2, BSTR* res) {
  return RunMethod(res, [&] {
    return MergeDetachedSignatures(AnsiFromBstr(AResultFile), AnsiFromBstr(AFile1),
                                   AnsiFromBstr(AFile2));
  });
}

}  // namespace varnock
