// The checker class: verification of detached signatures against their
// documents, the trust anchors it judges roots by, and who signed.
#pragma once

#include <string>
#include <string_view>

#include "checker/checker_interface.h"
#include "frame/auto_object.h"

namespace varnock {

class Tchecker final : public TAutoClass<Ichecker, IID_Ichecker> {
 public:
  static constexpr std::string_view ClassName = "Tchecker";
  using TAutoClass::TAutoClass;

  HRESULT testSign(BSTR AFilePath, BSTR ASigFilePath, BSTR aKeyUsageIds,
                   VARIANT_BOOL ATestRevocations, VARIANT_BOOL ATestRoot, BSTR* res) override;
  HRESULT extractSignerName(BSTR ASigFilePath, VARIANT_BOOL ANameOnly, INT ACertIndex,
                            BSTR* res) override;
  HRESULT get_tslFilePath(BSTR* Value) override;
  HRESULT put_tslFilePath(BSTR Value) override;
  HRESULT get_crossCertsFilePath(BSTR* Value) override;
  HRESULT put_crossCertsFilePath(BSTR Value) override;
  HRESULT extractSignerUID(BSTR ASigFilePath, INT ACertIndex, BSTR* res) override;

  // The trust-anchor paths, as stored by the two properties ("" when unset).
  const std::string& TslFilePath() const { return m_tsl_file_path; }
  const std::string& CrossCertsFilePath() const { return m_cross_certs_file_path; }

 private:
  std::string m_tsl_file_path;
  std::string m_cross_certs_file_path;
};

}  // namespace varnock
