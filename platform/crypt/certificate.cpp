// Certificate contexts: decoding, fields and properties.
#include "platform/crypt/certificate.h"

#include <openssl/err.h>

#include <chrono>
#include <ctime>

#include "platform/crypt/crypt_error.h"
#include "platform/crypt/der_reader.h"
#include "platform/crypt/gost_engine.h"
#include "platform/crypt/internal/certificate_data.h"
#include "platform/crypt/internal/digest.h"
#include "platform/crypt/internal/file_time.h"
#include "platform/crypt/internal/openssl_text.h"

namespace platform::crypt {
namespace internal {

const CertificateData& DataOf(const Certificate& certificate) {
  return *certificate.m_data;
}

}  // namespace internal

namespace {

// Finds the fields in the encoding: the serial's content octets exactly as
// encoded, the names, the validity, the public key algorithm and the
// extensions. Throws CryptError (CRYPT_E_ASN1_BADTAG) when they are not there.
void ReadRawFields(internal::DecodedCertificate& data) {
  const auto malformed = [] { return CryptError(CRYPT_E_ASN1_BADTAG); };
  DerReader outer(data.der);
  const auto certificate = outer.Next(kTagSequence);
  if (!certificate || !outer.AtEnd()) throw malformed();
  DerReader certificate_reader(certificate->content);
  const auto tbs = certificate_reader.Next(kTagSequence);
  if (!tbs) throw malformed();
  DerReader fields(tbs->content);
  fields.Next(kTagContext0);  // the version, when present
  const auto serial = fields.Next(kTagInteger);
  const auto signature = fields.Next(kTagSequence);
  const auto issuer = fields.Next(kTagSequence);
  const auto validity = fields.Next(kTagSequence);
  const auto subject = fields.Next(kTagSequence);
  const auto key_info = fields.Next(kTagSequence);
  if (!serial || !signature || !issuer || !validity || !subject || !key_info) throw malformed();
  fields.Next(0x81);  // the issuer's and the subject's unique identifiers, when present
  fields.Next(0x82);
  if (const auto extensions = fields.Next(0xA3)) {
    DerReader extensions_reader(extensions->content);
    const auto list = extensions_reader.Next(kTagSequence);
    if (!list || !extensions_reader.AtEnd()) throw malformed();
    data.extensions = list->whole;
  }
  DerReader validity_reader(validity->content);
  const auto not_before = validity_reader.Next();
  const auto not_after = validity_reader.Next();
  if (!not_before || !not_after) throw malformed();
  DerReader key_info_reader(key_info->content);
  const auto algorithm = key_info_reader.Next(kTagSequence);
  if (!algorithm) throw malformed();
  DerReader algorithm_reader(algorithm->content);
  const auto oid = algorithm_reader.Next(kTagOid);
  if (!oid) throw malformed();
  const auto parameters = algorithm_reader.Next();

  data.serial_little_endian.assign(serial->content.rbegin(), serial->content.rend());
  data.issuer = issuer->whole;
  data.subject = subject->whole;
  data.public_key_info = key_info->whole;
  if (parameters) data.public_key_parameters = parameters->whole;
  data.public_key_algorithm = internal::DottedOid(oid->whole);
  if (data.public_key_algorithm.empty()) throw malformed();
  data.not_before = internal::FileTimeOfEncodedTime(not_before->whole);
  data.not_after = internal::FileTimeOfEncodedTime(not_after->whole);
}

// OpenSSL's decoding of the whole encoding; null when it does not decode.
X509Ptr DecodedX509(std::span<const std::uint8_t> der) {
  // GOST public keys decode only when the engine is there before parsing.
  GostEngineLoaded();
  const unsigned char* cursor = der.data();
  X509Ptr x509(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())));
  ERR_clear_error();
  if (cursor != der.data() + der.size()) x509.reset();
  return x509;
}

std::shared_ptr<internal::DecodedCertificate> DecodedFields(std::span<const std::uint8_t> der) {
  auto data = std::make_shared<internal::DecodedCertificate>();
  data->der.assign(der.begin(), der.end());
  ReadRawFields(*data);
  return data;
}

std::optional<Bytes> SubjectKeyIdentifier(X509* x509) {
  const ASN1_OCTET_STRING* identifier = X509_get0_subject_key_id(x509);
  if (identifier == nullptr) return std::nullopt;
  const auto* octets = ASN1_STRING_get0_data(identifier);
  return Bytes(octets, octets + ASN1_STRING_length(identifier));
}

}  // namespace

FileTime CurrentFileTime() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return FileTimeFromUnix(0) +
         static_cast<FileTime>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() /
                               100);
}

std::optional<Certificate> Certificate::FromDer(std::span<const std::uint8_t> der) {
  return ReportingFailures(std::optional<Certificate>(), [&]() -> std::optional<Certificate> {
    X509Ptr x509 = DecodedX509(der);
    if (!x509) throw CryptError(CRYPT_E_ASN1_BADTAG);
    auto data = DecodedFields(der);
    std::call_once(data->x509_once, [&] { data->x509 = std::move(x509); });
    auto context = std::make_shared<internal::CertificateData>();
    context->decoded = std::move(data);
    return Certificate(std::move(context));
  });
}

namespace internal {

FileTime FileTimeOf(const ASN1_TIME* time) {
  std::tm fields{};
  if (time == nullptr || ASN1_TIME_to_tm(time, &fields) != 1) throw CryptError(CRYPT_E_ASN1_BADTAG);
  return FileTimeFromUnix(static_cast<std::int64_t>(timegm(&fields)));
}

FileTime FileTimeOfEncodedTime(std::span<const std::uint8_t> encoded) {
  const unsigned char* cursor = encoded.data();
  const Asn1TimePtr time(d2i_ASN1_TIME(nullptr, &cursor, static_cast<long>(encoded.size())));
  ERR_clear_error();
  if (cursor != encoded.data() + encoded.size()) throw CryptError(CRYPT_E_ASN1_BADTAG);
  return FileTimeOf(time.get());
}

Certificate CertificateDecodedOnUse(std::span<const std::uint8_t> der) {
  auto context = std::make_shared<CertificateData>();
  context->decoded = DecodedFields(der);
  return Certificate(std::move(context));
}

X509* NativeCertificate(const Certificate& certificate) {
  const DecodedCertificate& decoded = *DataOf(certificate).decoded;
  std::call_once(decoded.x509_once, [&] { decoded.x509 = DecodedX509(decoded.der); });
  if (!decoded.x509) throw CryptError(CRYPT_E_ASN1_BADTAG);
  return decoded.x509.get();
}

const STACK_OF(X509_EXTENSION) * CertificateExtensions(const Certificate& certificate) {
  const DecodedCertificate& decoded = *DataOf(certificate).decoded;
  std::call_once(decoded.extensions_once, [&] {
    if (decoded.extensions.empty()) return;
    const unsigned char* cursor = decoded.extensions.data();
    decoded.decoded_extensions.reset(
        d2i_X509_EXTENSIONS(nullptr, &cursor, static_cast<long>(decoded.extensions.size())));
    ERR_clear_error();
  });
  return decoded.decoded_extensions.get();
}

}  // namespace internal

const Bytes& Certificate::SerialNumber() const {
  return m_data->decoded->serial_little_endian;
}
std::span<const std::uint8_t> Certificate::SubjectName() const {
  return m_data->decoded->subject;
}
std::span<const std::uint8_t> Certificate::PublicKeyInfo() const {
  return m_data->decoded->public_key_info;
}
const std::string& Certificate::PublicKeyAlgorithm() const {
  return m_data->decoded->public_key_algorithm;
}
std::span<const std::uint8_t> Certificate::PublicKeyParameters() const {
  return m_data->decoded->public_key_parameters;
}
FileTime Certificate::NotBefore() const {
  return m_data->decoded->not_before;
}
FileTime Certificate::NotAfter() const {
  return m_data->decoded->not_after;
}

std::optional<Bytes> Certificate::Property(DWORD id) const {
  if (auto stored = m_data->properties.Get(id)) return stored;
  return ReportingFailures(std::optional<Bytes>(), [&]() -> std::optional<Bytes> {
    switch (id) {
      case CERT_SHA1_HASH_PROP_ID:
        return internal::Digest(EVP_sha1(), {m_data->decoded->der});
      case CERT_MD5_HASH_PROP_ID:
        return internal::Digest(EVP_md5(), {m_data->decoded->der});
      case CERT_ISSUER_SERIAL_NUMBER_MD5_HASH_PROP_ID:
        return internal::Digest(EVP_md5(),
                                {m_data->decoded->issuer, m_data->decoded->serial_little_endian});
      case CERT_KEY_IDENTIFIER_PROP_ID:
        if (auto identifier = SubjectKeyIdentifier(internal::NativeCertificate(*this))) {
          return identifier;
        }
        return internal::Digest(EVP_sha1(), {m_data->decoded->public_key_info});
      default:
        throw CryptError(CRYPT_E_NOT_FOUND);
    }
  });
}

void Certificate::DeleteProperty(DWORD id) {
  m_data->properties.Erase(id);
}

LONG VerifyTimeValidity(const Certificate& certificate, std::optional<FileTime> time) {
  const FileTime at = time.value_or(CurrentFileTime());
  if (at < certificate.NotBefore()) return -1;
  if (at > certificate.NotAfter()) return 1;
  return 0;
}

}  // namespace platform::crypt
