// CRL contexts.
#include "platform/crypt/crl.h"

#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <algorithm>

#include "platform/crypt/crypt_error.h"
#include "platform/crypt/der_reader.h"
#include "platform/crypt/internal/crl_data.h"
#include "platform/crypt/internal/file_time.h"
#include "platform/crypt/openssl_handles.h"

namespace platform::crypt {
namespace internal {

const CrlData& DataOf(const Crl& crl) {
  // The reference lasts only as long as the context that `crl` refers to, so callers keep their
  // `Crl` alive while they use it.
  return *crl.m_data;
}

}  // namespace internal

namespace {

bool IsTime(const DerElement& element) {
  return element.tag == V_ASN1_UTCTIME || element.tag == V_ASN1_GENERALIZEDTIME;
}

// The value octets of the extension; empty when there is none.
Bytes ExtensionValue(const STACK_OF(X509_EXTENSION) * extensions, int nid) {
  // The -1 starts the search at the first extension. A null stack also gives a negative index, so
  // a CRL without extensions ends up with empty values.
  const int index = X509v3_get_ext_by_NID(extensions, nid, -1);
  if (index < 0) return {};
  const ASN1_OCTET_STRING* value = X509_EXTENSION_get_data(X509v3_get_ext(extensions, index));
  const unsigned char* data = ASN1_STRING_get0_data(value);
  return Bytes(data, data + ASN1_STRING_length(value));
}

// The scope and times from the extensions of the CRL.
void ReadScope(internal::DecodedCrl& decoded, const STACK_OF(X509_EXTENSION) * extensions) {
  decoded.issuing_distribution_point = ExtensionValue(extensions, NID_issuing_distribution_point);
  decoded.authority_key_identifier = ExtensionValue(extensions, NID_authority_key_identifier);
  // Presence alone makes a delta CRL; the base number inside the extension is not read.
  decoded.is_delta = X509v3_get_ext_by_NID(extensions, NID_delta_crl, -1) >= 0;
}

// Reads the fields from the encoding: CertificateList { TBSCertList {
// version?, signature, issuer, thisUpdate, nextUpdate?, revoked?,
// [0] extensions? } ... }. With `whole`, the issuer alone (the rest comes
// from OpenSSL's decoding). False when they are not there as DER has them.
bool ReadRawFields(internal::DecodedCrl& decoded, bool whole) {
  DerReader outer(decoded.der);
  const auto list = outer.Next(kTagSequence);
  // Octets after the outer sequence mean the input is not exactly one CRL.
  if (!list || !outer.AtEnd()) return false;
  DerReader list_reader(list->content);
  const auto tbs = list_reader.Next(kTagSequence);
  if (!tbs) return false;
  DerReader fields(tbs->content);
  // The result is dropped on purpose: `Next(tag)` leaves the reader where it is when the tag
  // differs, so a CRL without a version goes straight on to the signature algorithm.
  fields.Next(kTagInteger);  // the version, when present
  if (!fields.Next(kTagSequence)) return false;
  const auto issuer = fields.Next(kTagSequence);
  if (!issuer) return false;
  decoded.issuer = issuer->whole;
  if (whole) return true;
  const auto this_update = fields.Next();
  if (!this_update || !IsTime(*this_update)) return false;
  // The untagged `Next` consumes whatever element follows, so it runs on a copy. If thisUpdate is
  // followed directly by the revoked list (tag 0x30), the copy moves past it but `fields` does
  // not, and the list is still there for the next step.
  DerReader rest = fields;
  if (const auto next_update = rest.Next(); next_update && IsTime(*next_update)) fields = rest;
  // The list is stepped over by its length alone, however many entries it has; a malformed entry
  // is not noticed here.
  fields.Next(kTagSequence);  // the revoked certificates, when there are any
  X509ExtensionsPtr extensions;
  if (const auto tagged = fields.Next(kTagContext0)) {
    const unsigned char* cursor = tagged->content.data();
    extensions.reset(
        d2i_X509_EXTENSIONS(nullptr, &cursor, static_cast<long>(tagged->content.size())));
    ERR_clear_error();
    // The decoder moves `cursor` past what it read, so stopping short of the end means stray
    // octets after the extensions.
    if (!extensions || cursor != tagged->content.data() + tagged->content.size()) return false;
  }
  if (!fields.AtEnd()) return false;
  try {
    decoded.this_update = internal::FileTimeOfEncodedTime(this_update->whole);
  } catch (const CryptError&) {
    return false;
  }
  // `extensions` is still null when the CRL has no [0] field; the scope then reads as empty values
  // and a base CRL.
  ReadScope(decoded, extensions.get());
  return true;
}

// OpenSSL's decoding of the whole encoding; null when it does not decode.
X509CrlPtr DecodedX509Crl(std::span<const std::uint8_t> der) {
  const unsigned char* cursor = der.data();
  X509CrlPtr crl(d2i_X509_CRL(nullptr, &cursor, static_cast<long>(der.size())));
  ERR_clear_error();
  // Trailing octets void a decoding that otherwise succeeded.
  if (cursor != der.data() + der.size()) crl.reset();
  return crl;
}

}  // namespace

std::optional<Crl> Crl::FromDer(std::span<const std::uint8_t> der) {
  return ReportingFailures(std::optional<Crl>(), [&]() -> std::optional<Crl> {
    auto decoded = std::make_shared<internal::DecodedCrl>();
    decoded->der.assign(der.begin(), der.end());
    X509CrlPtr crl = DecodedX509Crl(decoded->der);
    if (!crl || !ReadRawFields(*decoded, true)) throw CryptError(CRYPT_E_ASN1_BADTAG);
    decoded->this_update = internal::FileTimeOf(X509_CRL_get0_lastUpdate(crl.get()));
    ReadScope(*decoded, X509_CRL_get0_extensions(crl.get()));
    // Using up the once-flag here hands over the finished decoding, so `NativeCrl` does not decode
    // the same octets again.
    std::call_once(decoded->crl_once, [&] { decoded->crl = std::move(crl); });
    auto data = std::make_shared<internal::CrlData>();
    data->decoded = std::move(decoded);
    return Crl(std::move(data));
  });
}

namespace internal {

std::optional<Crl> CrlDecodedOnUse(std::span<const std::uint8_t> der) {
  auto decoded = std::make_shared<DecodedCrl>();
  decoded->der.assign(der.begin(), der.end());
  // Success promises only that the outer fields were readable. OpenSSL's decoding waits for
  // `NativeCrl`, which throws if the rest turns out malformed.
  if (!ReadRawFields(*decoded, false)) return std::nullopt;
  auto data = std::make_shared<CrlData>();
  data->decoded = std::move(decoded);
  return Crl(std::move(data));
}

X509_CRL* NativeCrl(const Crl& crl) {
  const DecodedCrl& decoded = *DataOf(crl).decoded;
  // A failed decoding also uses up the flag: the pointer stays null and every later call throws
  // without another try. The CRL returned belongs to the context.
  std::call_once(decoded.crl_once, [&] { decoded.crl = DecodedX509Crl(decoded.der); });
  if (!decoded.crl) throw CryptError(CRYPT_E_ASN1_BADTAG);
  return decoded.crl.get();
}

bool IsSignedBy(const Crl& crl, X509* issuer) {
  try {
    X509_CRL* native = NativeCrl(crl);
    const ASN1_BIT_STRING* bits = X509_get0_pubkey_bitstr(issuer);
    if (bits == nullptr) return false;
    const unsigned char* data = ASN1_STRING_get0_data(bits);
    Bytes key(data, data + ASN1_STRING_length(bits));
    const DecodedCrl& decoded = *DataOf(crl).decoded;
    {
      // The lock covers only the lookup and is taken again to store the result, so a slow
      // verification does not block other threads. Two threads may therefore verify the same key
      // and both append it; the lookup takes the first match.
      const std::lock_guard lock(decoded.signature_mutex);
      const auto known =
          std::ranges::find(decoded.signature_checks, key, &std::pair<Bytes, bool>::first);
      if (known != decoded.signature_checks.end()) return known->second;
    }
    EVP_PKEY* public_key = X509_get0_pubkey(issuer);
    // `X509_CRL_verify` can return a negative value on error, so only 1 counts. Failures are
    // remembered as well as passes.
    const bool verified = public_key != nullptr && X509_CRL_verify(native, public_key) == 1;
    ERR_clear_error();
    const std::lock_guard lock(decoded.signature_mutex);
    decoded.signature_checks.emplace_back(std::move(key), verified);
    return verified;
  } catch (const CryptError&) {
    // A CRL that OpenSSL cannot decode counts as not signed by this issuer.
    return false;
  }
}

}  // namespace internal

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
  // Names and extension values are compared octet for octet, so the same name in another string
  // type counts as different. An extension missing from both CRLs matches, as both values are
  // empty.
  return std::ranges::equal(mine.issuer, theirs.issuer) && mine.is_delta == theirs.is_delta &&
         mine.issuing_distribution_point == theirs.issuing_distribution_point &&
         mine.authority_key_identifier == theirs.authority_key_identifier;
}

}  // namespace platform::crypt
