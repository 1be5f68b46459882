// The members of TEnroll, each run in the method frame; both answer every
// failure in their result.
#include "enroll/enroll_object.h"

#include "enroll/enrollment.h"
#include "platform/ole/bstr_text.h"

namespace varnock {

HRESULT TEnroll::createCSR(BSTR ASubject, INT ALength, BSTR* res) {
  return RunMethod(res, [&] {
    return AnswerEveryFailure(
        [&] { return CreateCertificateRequest(AnsiFromBstr(ASubject), ALength); });
  });
}

HRESULT TEnroll::installCert(BSTR APem, BSTR* res) {
  return RunMethod(res, [&] {
    return AnswerEveryFailure([&] { return InstallIssuedCertificate(AnsiFromBstr(APem)); });
  });
}

}  // namespace varnock
