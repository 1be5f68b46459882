// The members of Tchecker, each run in the method frame.
#include "checker/checker_object.h"

#include "checker/signature_verification.h"
#include "checker/signer_identity.h"
#include "platform/ole/bstr_text.h"

namespace varnock {

HRESULT Tchecker::testSign(BSTR AFilePath, BSTR ASigFilePath, BSTR aKeyUsageIds,
                           VARIANT_BOOL ATestRevocations, VARIANT_BOOL ATestRoot, BSTR* res) {
  return RunMethod(res, [&] {
    const TSignatureChecks checks{AnsiFromBstr(aKeyUsageIds), ATestRevocations != VARIANT_FALSE,
                                  ATestRoot != VARIANT_FALSE, m_tsl_file_path,
                                  m_cross_certs_file_path};
    return TestSign(AnsiFromBstr(AFilePath), AnsiFromBstr(ASigFilePath), checks);
  });
}

HRESULT Tchecker::extractSignerName(BSTR ASigFilePath, VARIANT_BOOL ANameOnly, INT ACertIndex,
                                    BSTR* res) {
  return RunMethod(res, [&] {
    return ExtractSignerName(AnsiFromBstr(ASigFilePath), ANameOnly != VARIANT_FALSE, ACertIndex);
  });
}

HRESULT Tchecker::get_tslFilePath(BSTR* Value) {
  return RunMethod(Value, [&] { return m_tsl_file_path; });
}

HRESULT Tchecker::put_tslFilePath(BSTR Value) {
  return RunMethod([&] { m_tsl_file_path = AnsiFromBstr(Value); });
}

HRESULT Tchecker::get_crossCertsFilePath(BSTR* Value) {
  return RunMethod(Value, [&] { return m_cross_certs_file_path; });
}

HRESULT Tchecker::put_crossCertsFilePath(BSTR Value) {
  return RunMethod([&] { m_cross_certs_file_path = AnsiFromBstr(Value); });
}

HRESULT Tchecker::extractSignerUID(BSTR ASigFilePath, INT ACertIndex, BSTR* res) {
  return RunMethod(res, [&] { return ExtractSignerUid(AnsiFromBstr(ASigFilePath), ACertIndex); });
}

}  // namespace varnock
