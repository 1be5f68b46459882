// Issuers of certificates over OpenSSL's X509_verify.
#include "platform/crypt/issuers.h"

#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <algorithm>

#include "platform/crypt/crypt_error.h"
#include "platform/crypt/gost_engine.h"
#include "platform/crypt/internal/certificate_data.h"
#include "platform/crypt/openssl_handles.h"

namespace platform::crypt {

namespace {

X509NamePtr DecodedName(std::span<const std::uint8_t> encoded) {
  const unsigned char* next = encoded.data();
  X509NamePtr name(d2i_X509_NAME(nullptr, &next, static_cast<long>(encoded.size())));
  if (!name || next != encoded.data() + encoded.size()) {
    ERR_clear_error();
    return nullptr;
  }
  return name;
}

}  // namespace

bool CompareCertificateName(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  if (std::ranges::equal(a, b)) return true;
  const X509NamePtr first = DecodedName(a);
  const X509NamePtr second = DecodedName(b);
  // Octets that are no name equal only themselves.
  if (!first || !second) return false;
  const int order = X509_NAME_cmp(first.get(), second.get());
  ERR_clear_error();
  return order == 0;
}

namespace internal {

bool IsSelfIssued(X509* certificate) {
  // OpenSSL compares the two names as RFC 5280 does when it caches the
  // certificate's extensions, and its path processing goes by that flag.
  const bool self_issued = (X509_get_extension_flags(certificate) & EXFLAG_SI) != 0;
  ERR_clear_error();
  return self_issued;
}

}  // namespace internal

bool IsSelfIssued(const Certificate& certificate) {
  return ReportingFailures(
      false, [&] { return internal::IsSelfIssued(internal::NativeCertificate(certificate)); });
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
