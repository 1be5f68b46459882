// The verdict table.
#include "platform/crypt/internal/chain_verdicts.h"

#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <array>

#include "platform/crypt/chain_engine.h"
#include "platform/base/error_codes.h"

namespace platform::crypt::internal {
namespace {

struct VerdictRow {
  int error;
  ChainVerdict verdict;
};

constexpr HRESULT kRevoked = CRYPT_E_REVOKED;
constexpr HRESULT kNoCheck = CRYPT_E_NO_REVOCATION_CHECK;
constexpr HRESULT kOffline = CRYPT_E_REVOCATION_OFFLINE;
constexpr DWORD kNotPermitted =
    CERT_TRUST_INVALID_NAME_CONSTRAINTS | CERT_TRUST_HAS_NOT_PERMITTED_NAME_CONSTRAINT;
constexpr DWORD kExcluded =
    CERT_TRUST_INVALID_NAME_CONSTRAINTS | CERT_TRUST_HAS_EXCLUDED_NAME_CONSTRAINT;
constexpr DWORD kNotSupportedName =
    CERT_TRUST_INVALID_NAME_CONSTRAINTS | CERT_TRUST_HAS_NOT_SUPPORTED_NAME_CONSTRAINT;

constexpr auto kVerdicts = std::to_array<VerdictRow>({
    {X509_V_ERR_CERT_NOT_YET_VALID, {CERT_TRUST_IS_NOT_TIME_VALID, S_OK}},
    {X509_V_ERR_CERT_HAS_EXPIRED, {CERT_TRUST_IS_NOT_TIME_VALID, S_OK}},
    {X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD, {CERT_TRUST_IS_NOT_TIME_VALID, S_OK}},
    {X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD, {CERT_TRUST_IS_NOT_TIME_VALID, S_OK}},
    {X509_V_ERR_CERT_SIGNATURE_FAILURE, {CERT_TRUST_IS_NOT_SIGNATURE_VALID, S_OK}},
    {X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE, {CERT_TRUST_IS_NOT_SIGNATURE_VALID, S_OK}},
    {X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY, {CERT_TRUST_IS_NOT_SIGNATURE_VALID, S_OK}},
    {X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT, {CERT_TRUST_IS_UNTRUSTED_ROOT, S_OK}},
    {X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN, {CERT_TRUST_IS_UNTRUSTED_ROOT, S_OK}},
    {X509_V_ERR_CERT_UNTRUSTED, {CERT_TRUST_IS_UNTRUSTED_ROOT, S_OK}},
    {X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT, {CERT_TRUST_IS_PARTIAL_CHAIN, S_OK}},
    {X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, {CERT_TRUST_IS_PARTIAL_CHAIN, S_OK}},
    {X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE, {CERT_TRUST_IS_PARTIAL_CHAIN, S_OK}},
    {X509_V_ERR_PATH_LENGTH_EXCEEDED, {CERT_TRUST_INVALID_BASIC_CONSTRAINTS, S_OK}},
    {X509_V_ERR_INVALID_EXTENSION, {CERT_TRUST_INVALID_EXTENSION, S_OK}},
    {X509_V_ERR_UNHANDLED_CRITICAL_EXTENSION, {CERT_TRUST_HAS_NOT_SUPPORTED_CRITICAL_EXT, S_OK}},
    {X509_V_ERR_INVALID_POLICY_EXTENSION, {CERT_TRUST_INVALID_POLICY_CONSTRAINTS, S_OK}},
    {X509_V_ERR_NO_EXPLICIT_POLICY, {CERT_TRUST_NO_ISSUANCE_CHAIN_POLICY, S_OK}},
    {X509_V_ERR_PERMITTED_VIOLATION, {kNotPermitted, S_OK}},
    {X509_V_ERR_EXCLUDED_VIOLATION, {kExcluded, S_OK}},
    {X509_V_ERR_SUBTREE_MINMAX, {kNotSupportedName, S_OK}},
    {X509_V_ERR_UNSUPPORTED_CONSTRAINT_TYPE, {kNotSupportedName, S_OK}},
    {X509_V_ERR_UNSUPPORTED_CONSTRAINT_SYNTAX, {kNotSupportedName, S_OK}},
    {X509_V_ERR_UNSUPPORTED_NAME_SYNTAX, {kNotSupportedName, S_OK}},
    // Revocation: listed, no CRL at all, only CRLs out of date, and every
    // way a CRL can fail to count.
    {X509_V_ERR_CERT_REVOKED, {0, kRevoked}},
    {X509_V_ERR_UNABLE_TO_GET_CRL, {0, kNoCheck}},
    {X509_V_ERR_CRL_HAS_EXPIRED, {0, kOffline}},
    {X509_V_ERR_CRL_NOT_YET_VALID, {0, kOffline}},
    {X509_V_ERR_UNABLE_TO_GET_CRL_ISSUER, {0, kNoCheck}},
    {X509_V_ERR_CRL_SIGNATURE_FAILURE, {0, kNoCheck}},
    {X509_V_ERR_UNABLE_TO_DECRYPT_CRL_SIGNATURE, {0, kNoCheck}},
    {X509_V_ERR_KEYUSAGE_NO_CRL_SIGN, {0, kNoCheck}},
    {X509_V_ERR_DIFFERENT_CRL_SCOPE, {0, kNoCheck}},
    {X509_V_ERR_CRL_PATH_VALIDATION_ERROR, {0, kNoCheck}},
    {X509_V_ERR_UNHANDLED_CRITICAL_CRL_EXTENSION, {0, kNoCheck}},
    {X509_V_ERR_ERROR_IN_CRL_LAST_UPDATE_FIELD, {0, kNoCheck}},
    {X509_V_ERR_ERROR_IN_CRL_NEXT_UPDATE_FIELD, {0, kNoCheck}},
});

}  // namespace

ChainVerdict VerdictOf(int error, X509* certificate, bool during_crl_check) {
  for (const VerdictRow& row : kVerdicts) {
    if (row.error != error) continue;
    if (during_crl_check && row.verdict.revocation == S_OK) break;
    return row.verdict;
  }
  if (during_crl_check) return {0, kNoCheck};
  if (error == X509_V_ERR_INVALID_CA) {
    // OpenSSL says so of an authority whose key usage lacks keyCertSign
    // too; that is a usage, not its basic constraints.
    const bool authority =
        certificate != nullptr && (X509_get_extension_flags(certificate) & EXFLAG_CA) != 0;
    return {authority ? CERT_TRUST_IS_NOT_VALID_FOR_USAGE : CERT_TRUST_INVALID_BASIC_CONSTRAINTS,
            S_OK};
  }
  // Key usage, purpose, weak keys or digests and anything newer: the
  // certificate cannot serve, so it is never passed over as sound.
  return {CERT_TRUST_IS_NOT_VALID_FOR_USAGE, S_OK};
}

DWORD RevocationStatusBits(HRESULT result) {
  if (result == S_OK) return 0;
  if (result == kRevoked) return CERT_TRUST_IS_REVOKED;
  // Unknown for want of a CRL that counts, whether none could be fetched or
  // none was there to fetch: either way no list was checked on-line.
  return CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION;
}

}  // namespace platform::crypt::internal
