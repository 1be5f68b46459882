// The cryptor class: encryption of files for recipients' certificates,
// decryption with the user's key, recipient selection, certificate export.
#pragma once

#include <string_view>

#include "cryptor/cryptor_interface.h"
#include "frame/auto_object.h"

namespace varnock {

class TCryptor final : public TAutoClass<ICryptor, IID_ICryptor> {
 public:
  static constexpr std::string_view ClassName = "TCryptor";
  using TAutoClass::TAutoClass;

  HRESULT crypt(BSTR ASrcFile, BSTR ACryptedFile, BSTR ACertIds, BSTR* res) override;
  HRESULT decrypt(BSTR ACryptedFile, BSTR ADestFile, BSTR ACertId, BSTR* res) override;
  HRESULT selectCertificate(BSTR ATitle, BSTR AText, BSTR* res) override;
  HRESULT exportCertificate(BSTR AUID, VARIANT_BOOL base64, BSTR AFileName, BSTR* res) override;
};

}  // namespace varnock
