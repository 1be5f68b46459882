// Issuers of certificates over OpenSSL's X509_verify.
#include "platform/crypt/issuers.h"

#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <algorithm>

#include "platform/crypt/crypt_error.h"
#include "platform/crypt/gost_engine.h"
#include "platform/crypt/internal/certificate_data.h"

namespace platform::crypt {

bool CompareCertificateName(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  return std::ranges::equal(a, b);
}

namespace internal {

bool IsSelfIssued(X509* certificate) {
  // The names as encoded: OpenSSL keeps each decoded name's own octets.
  const unsigned char* subject = nullptr;
  const unsigned char* issuer = nullptr;
  std::size_t subject_length = 0;
  std::size_t issuer_length = 0;
  if (X509_NAME_get0_der(X509_get_subject_name(certificate), &subject, &subject_length) != 1 ||
      X509_NAME_get0_der(X509_get_issuer_name(certificate), &issuer, &issuer_length) != 1) {
    ERR_clear_error();
    return false;
  }
  return CompareCertificateName({subject, subject_length}, {issuer, issuer_length});
}

}  // namespace internal

bool IsSelfIssued(const Certificate& certificate) {
  // The context keeps the same octets, without OpenSSL's decoding.
  return CompareCertificateName(certificate.SubjectName(), certificate.IssuerName());
}

bool IsCertificateAuthority(const Certificate& certificate) {
  // X509_check_ca: 1 for basic constraints with cA, 3 for a self-signed
  // version 1 certificate; the other kinds it knows carry no basic constraints.
  return ReportingFailures(false, [&] {
    const int kind = X509_check_ca(internal::NativeCertificate(certificate));
    ERR_clear_error();
    return kind == 1 || kind == 3;
  });
}

bool VerifyCertificateSignature(const Certificate& subject, const Certificate& issuer) {
  GostEngineLoaded();
  return ReportingFailures(false, [&] {
    EVP_PKEY* key = X509_get0_pubkey(internal::NativeCertificate(issuer));
    const bool verified =
        key != nullptr && X509_verify(internal::NativeCertificate(subject), key) == 1;
    ERR_clear_error();
    if (!verified) throw CryptError(NTE_BAD_SIGNATURE);
    return true;
  });
}

std::optional<Certificate> FindIssuerInStore(const CertStore& store, const Certificate& subject,
                                             bool check_signature) {
  for (const Certificate& candidate : store.Certificates()) {
    if (!CompareCertificateName(candidate.SubjectName(), subject.IssuerName())) continue;
    if (!check_signature || VerifyCertificateSignature(subject, candidate)) return candidate;
  }
  SetLastError(static_cast<DWORD>(CRYPT_E_NOT_FOUND));
  return std::nullopt;
}

}  // namespace platform::crypt
