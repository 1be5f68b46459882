// The members of TCryptor, each run in the method frame.
#include "cryptor/cryptor_object.h"

#include "cryptor/encryption.h"
#include "cryptor/recipient_selection.h"
#include "platform/ole/automation.h"
#include "platform/ole/bstr_text.h"

namespace varnock {

HRESULT TCryptor::crypt(BSTR ASrcFile, BSTR ACryptedFile, BSTR ACertIds, BSTR* res) {
  return RunMethod(res, [&] {
    return CryptFile(AnsiFromBstr(ASrcFile), AnsiFromBstr(ACryptedFile), AnsiFromBstr(ACertIds));
  });
}

HRESULT TCryptor::decrypt(BSTR ACryptedFile, BSTR ADestFile, BSTR ACertId, BSTR* res) {
  return RunMethod(res, [&] {
    return DecryptFile(AnsiFromBstr(ACryptedFile), AnsiFromBstr(ADestFile), AnsiFromBstr(ACertId));
  });
}

HRESULT TCryptor::selectCertificate(BSTR ATitle, BSTR AText, BSTR* res) {
  return RunMethod(
      res, [&] { return SelectRecipientCertificate(AnsiFromBstr(ATitle), AnsiFromBstr(AText)); });
}

HRESULT TCryptor::exportCertificate(BSTR AUID, VARIANT_BOOL base64, BSTR AFileName, BSTR* res) {
  // The answer is made from code page 1251, not from the ANSI text the frame
  // converts, so the member sets it itself.
  if (res != nullptr) *res = nullptr;
  return RunMethod([&] {
    const std::u16string answer =
        ExportCertificate(AnsiFromBstr(AUID), base64 != VARIANT_FALSE, AnsiFromBstr(AFileName));
    if (res != nullptr) {
      *res = SysAllocStringLen(answer.data(), static_cast<UINT>(answer.size()));
    }
  });
}

}  // namespace varnock
