// The enroll class: an RSA key pair with a PKCS #10 request for client
// authentication, and installation of the certificate issued for it.
#pragma once

#include <string_view>

#include "enroll/enroll_interface.h"
#include "frame/auto_object.h"

namespace varnock {

class TEnroll final : public TAutoClass<IEnroll, IID_IEnroll> {
 public:
  static constexpr std::string_view ClassName = "TEnroll";
  using TAutoClass::TAutoClass;

  HRESULT createCSR(BSTR ASubject, INT ALength, BSTR* res) override;
  HRESULT installCert(BSTR APem, BSTR* res) override;
};

}  // namespace varnock
