// CRL contexts.
#include "platform/crypt/crl.h"

#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <ctime>

#include "platform/crypt/crypt_error.h"
#include "platform/crypt/internal/crl_data.h"
#include "platform/crypt/internal/der_reader.h"
#include "platform/crypt/openssl_handles.h"

namespace platform::crypt {
namespace internal {

const CrlData& DataOf(const Crl& crl) {
  return *crl.m_data;
}

}  // namespace internal

namespace {

// The issuer's encoding: CertificateList { TBSCertList { version?,
// signature, issuer, ... } ... }.
std::optional<std::span<const std::uint8_t>> RawIssuer(std::span<const std::uint8_t> der) {
  internal::DerReader outer(der);
  const auto list = outer.Next(internal::kTagSequence);
  if (!list || !outer.AtEnd()) return std::nullopt;
  internal::DerReader list_reader(list->content);
  const auto tbs = list_reader.Next(internal::kTagSequence);
  if (!tbs) return std::nullopt;
  internal::DerReader fields(tbs->content);
  fields.Next(internal::kTagInteger);  // the version, when present
  if (!fields.Next(internal::kTagSequence)) return std::nullopt;
  const auto issuer = fields.Next(internal::kTagSequence);
  if (!issuer) return std::nullopt;
  return issuer->whole;
}

// The value octets of the CRL's extension; empty when it has none.
Bytes ExtensionValue(const X509_CRL* crl, int nid) {
  const int index = X509_CRL_get_ext_by_NID(crl, nid, -1);
  if (index < 0) return {};
  const ASN1_OCTET_STRING* value = X509_EXTENSION_get_data(X509_CRL_get_ext(crl, index));
  const unsigned char* data = ASN1_STRING_get0_data(value);
  return Bytes(data, data + ASN1_STRING_length(value));
}

}  // namespace

std::optional<Crl> Crl::FromDer(std::span<const std::uint8_t> der) {
  return ReportingFailures(std::optional<Crl>(), [&]() -> std::optional<Crl> {
    auto decoded = std::make_shared<internal::DecodedCrl>();
    decoded->der.assign(der.begin(), der.end());
    const unsigned char* cursor = decoded->der.data();
    decoded->crl.reset(d2i_X509_CRL(nullptr, &cursor, static_cast<long>(decoded->der.size())));
    ERR_clear_error();
    const auto issuer = RawIssuer(decoded->der);
    std::tm fields{};
    if (!decoded->crl || cursor != decoded->der.data() + decoded->der.size() || !issuer ||
        ASN1_TIME_to_tm(X509_CRL_get0_lastUpdate(decoded->crl.get()), &fields) != 1) {
      throw CryptError(CRYPT_E_ASN1_BADTAG);
    }
    decoded->issuer = *issuer;
    const X509_CRL* native = decoded->crl.get();
    decoded->issuing_distribution_point = ExtensionValue(native, NID_issuing_distribution_point);
    decoded->authority_key_identifier = ExtensionValue(native, NID_authority_key_identifier);
    decoded->is_delta = X509_CRL_get_ext_by_NID(native, NID_delta_crl, -1) >= 0;
    decoded->this_update = FileTimeFromUnix(static_cast<std::int64_t>(timegm(&fields)));
    auto data = std::make_shared<internal::CrlData>();
    data->decoded = std::move(decoded);
    return Crl(std::move(data));
  });
}

FileTime Crl::ThisUpdate() const {
  return m_data->decoded->this_update;
}

std::optional<Bytes> Crl::Property(DWORD id) const {
  auto value = m_data->properties.Get(id);
  if (!value) SetLastError(static_cast<DWORD>(CRYPT_E_NOT_FOUND));
  return value;
}

bool Crl::HasSameScope(const Crl& other) const {
  const internal::DecodedCrl& mine = *m_data->decoded;
  const internal::DecodedCrl& theirs = *other.m_data->decoded;
  return std::ranges::equal(mine.issuer, theirs.issuer) && mine.is_delta == theirs.is_delta &&
         mine.issuing_distribution_point == theirs.issuing_distribution_point &&
         mine.authority_key_identifier == theirs.authority_key_identifier;
}

}  // namespace platform::crypt
