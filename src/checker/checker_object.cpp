// The members of Tchecker, each run in the method frame.
#include "checker/checker_object.h"

#include "platform/ole/bstr_text.h"

namespace varnock {

HRESULT Tchecker::testSign(BSTR /*AFilePath*/, BSTR /*ASigFilePath*/, BSTR /*aKeyUsageIds*/,
                           VARIANT_BOOL /*ATestRevocations*/, VARIANT_BOOL /*ATestRoot*/,
                           BSTR* res) {
  return RunMethod(res, [&]() -> std::string { RaiseNotAvailable("Ichecker.testSign"); });
}

HRESULT Tchecker::extractSignerName(BSTR /*ASigFilePath*/, VARIANT_BOOL /*ANameOnly*/,
                                    INT /*ACertIndex*/, BSTR* res) {
  return RunMethod(res, [&]() -> std::string { RaiseNotAvailable("Ichecker.extractSignerName"); });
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

HRESULT Tchecker::extractSignerUID(BSTR /*ASigFilePath*/, INT /*ACertIndex*/, BSTR* res) {
  return RunMethod(res, [&]() -> std::string { RaiseNotAvailable("Ichecker.extractSignerUID"); });
}

}  // namespace varnock
