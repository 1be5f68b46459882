// The status table, tested row by row in its order.
#include "signer/chain_status.h"

#include <array>

#include "platform/base/error_codes.h"
#include "platform/sys/system_messages.h"

namespace varnock {

namespace {

enum class When { kAlways, kValidateOrAllCerts, kValidate };

struct StatusRow {
  DWORD bits;  // any of them
  When when;
  const char* message;  // none: the system's message of `code`
  HRESULT code = S_OK;
};

constexpr std::array<StatusRow, 16> kStatusRows{{
    {0x00000001, When::kAlways,  // CERT_TRUST_IS_NOT_TIME_VALID
     " This certificate or one of the certificates in the certificate chain is not time-valid"},
    {0x00000002, When::kAlways,  // CERT_TRUST_IS_NOT_TIME_NESTED
     " This certificate or one of the certificates in the certificate chain is not time-nested"},
    {0x00000020, When::kValidateOrAllCerts,  // CERT_TRUST_IS_UNTRUSTED_ROOT
     " Корневой сертификат, находящийся в основе цепочки не является доверенным корневым "
     "сертификатом"},
    {0x00000080, When::kValidateOrAllCerts,  // CERT_TRUST_IS_CYCLIC
     " Один из сертификатов в цепочке подписан сертификатом, который он сам подписал"},
    {0x00010000, When::kValidateOrAllCerts,  // CERT_TRUST_IS_PARTIAL_CHAIN
     " Цепочка сертификатов неполная. На компьютере отсутствует корневой или промежуточный "
     "сертификат"},
    {0x00000008, When::kValidateOrAllCerts,  // CERT_TRUST_IS_NOT_SIGNATURE_VALID
     " Сертификат подписанта или один из сертификатов в цепочке не имеет корректной подписи"},
    // A certificate issued under a non-authority, outside the issuer's name
    // constraints or with an extension nobody understands proves no
    // identity: refused as an untrusted root is, with the message of the
    // base chain policy's error.
    {0x00000400, When::kValidateOrAllCerts, nullptr,  // CERT_TRUST_INVALID_BASIC_CONSTRAINTS
     TRUST_E_BASIC_CONSTRAINTS},
    {0x0000F800, When::kValidateOrAllCerts, nullptr,  // CERT_TRUST_INVALID_NAME_CONSTRAINTS ...
     CERT_E_INVALID_NAME},
    {0x08000000, When::kValidateOrAllCerts, nullptr,  // CERT_TRUST_HAS_NOT_SUPPORTED_CRITICAL_EXT
     CERT_E_CRITICAL},
    {0x00000004, When::kValidate,  // CERT_TRUST_IS_REVOKED
     " Trust for this certificate or one of the certificates in the certificate chain has been "
     "revoked"},
    {0x00000010, When::kValidate,  // CERT_TRUST_IS_NOT_VALID_FOR_USAGE
     " The certificate or certificate chain is not valid in its proposed usage"},
    {0x00000040, When::kValidate,  // CERT_TRUST_REVOCATION_STATUS_UNKNOWN
     " The revocation status of the certificate or one of the certificates in the certificate "
     "chain is unknown"},
    {0x00020000, When::kValidate,  // CERT_TRUST_CTL_IS_NOT_TIME_VALID
     " A CTL used to create this chain was not time-valid"},
    {0x00040000, When::kValidate,  // CERT_TRUST_CTL_IS_NOT_SIGNATURE_VALID
     " A CTL used to create this chain did not have a valid signature"},
    {0x00080000, When::kValidate,  // CERT_TRUST_CTL_IS_NOT_VALID_FOR_USAGE
     " A CTL used to create this chain is not valid for this usage"},
    {0x01000000, When::kValidate,  // CERT_TRUST_IS_OFFLINE_REVOCATION
     " Не была проведена проверка списка отозванных сертификатов on-line"},
}};

bool Counts(When when, bool validate, bool all_certs) {
  switch (when) {
    case When::kAlways:
      return true;
    case When::kValidateOrAllCerts:
      return validate || all_certs;
    case When::kValidate:
      return validate;
  }
  return false;
}

}  // namespace

std::string ChainStatusText(DWORD AErrorStatus, bool AValidate, bool AllCerts) {
  std::string text;
  for (const StatusRow& row : kStatusRows) {
    if ((AErrorStatus & row.bits) == 0 || !Counts(row.when, AValidate, AllCerts)) continue;
    text += row.message != nullptr
                ? std::string(row.message)
                : " " + platform::sys::SystemMessage(static_cast<DWORD>(row.code)).value_or("");
  }
  return text;
}

}  // namespace varnock
