// The members of TEnroll, each run in the method frame.
#include "enroll/enroll_object.h"

namespace varnock {

HRESULT TEnroll::createCSR(BSTR /*ASubject*/, INT /*ALength*/, BSTR* res) {
  return RunMethod(res, [&]() -> std::string { RaiseNotAvailable("IEnroll.createCSR"); });
}

HRESULT TEnroll::installCert(BSTR /*APem*/, BSTR* res) {
  return RunMethod(res, [&]() -> std::string { RaiseNotAvailable("IEnroll.installCert"); });
}

}  // namespace varnock
