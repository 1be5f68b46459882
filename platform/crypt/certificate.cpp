// Certificate contexts: decoding, fields and properties.
#include "platform/crypt/certificate.h"

#include <openssl/err.h>

#include <chrono>
#include <ctime>

#include "platform/crypt/crypt_error.h"
#include "platform/crypt/gost_engine.h"
#include "platform/crypt/internal/certificate_data.h"
#include "platform/crypt/internal/der_reader.h"
#include "platform/crypt/internal/digest.h"
#include "platform/crypt/internal/openssl_text.h"

namespace platform::crypt {
namespace internal {

const CertificateData& DataOf(const Certificate& certificate) {
  return *certificate.m_data;
}

}  // namespace internal

namespace {

using internal::DerReader;

FileTime FileTimeOf(const ASN1_TIME* time) {
  std::tm fields{};
  if (time == nullptr || ASN1_TIME_to_tm(time, &fields) != 1) throw CryptError(CRYPT_E_ASN1_BADTAG);
  return FileTimeFromUnix(static_cast<std::int64_t>(timegm(&fields)));
}

// Finds the raw fields in the encoding: the serial's content octets exactly
// as encoded, the names, and the public key algorithm.
bool ReadRawFields(internal::DecodedCertificate& data) {
  DerReader outer(data.der);
  const auto certificate = outer.Next(internal::kTagSequence);
  if (!certificate || !outer.AtEnd()) return false;
  DerReader certificate_reader(certificate->content);
  const auto tbs = certificate_reader.Next(internal::kTagSequence);
  if (!tbs) return false;
  DerReader fields(tbs->content);
  fields.Next(internal::kTagContext0);  // the version, when present
  const auto serial = fields.Next(internal::kTagInteger);
  const auto signature = fields.Next(internal::kTagSequence);
  const auto issuer = fields.Next(internal::kTagSequence);
  const auto validity = fields.Next(internal::kTagSequence);
  const auto subject = fields.Next(internal::kTagSequence);
  const auto key_info = fields.Next(internal::kTagSequence);
  if (!serial || !signature || !issuer || !validity || !subject || !key_info) return false;
  DerReader key_info_reader(key_info->content);
  const auto algorithm = key_info_reader.Next(internal::kTagSequence);
  if (!algorithm) return false;
  DerReader algorithm_reader(algorithm->content);
  const auto oid = algorithm_reader.Next(internal::kTagOid);
  if (!oid) return false;
  const auto parameters = algorithm_reader.Next();

  data.serial_little_endian.assign(serial->content.rbegin(), serial->content.rend());
  data.issuer = issuer->whole;
  data.subject = subject->whole;
  data.public_key_info = key_info->whole;
  if (parameters) data.public_key_parameters = parameters->whole;
  data.public_key_algorithm = internal::DottedOid(oid->whole);
  return !data.public_key_algorithm.empty();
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
  // GOST public keys decode only when the engine is there before parsing.
  GostEngineLoaded();
  return ReportingFailures(std::optional<Certificate>(), [&]() -> std::optional<Certificate> {
    auto data = std::make_shared<internal::DecodedCertificate>();
    data->der.assign(der.begin(), der.end());
    const unsigned char* cursor = data->der.data();
    data->x509.reset(d2i_X509(nullptr, &cursor, static_cast<long>(data->der.size())));
    ERR_clear_error();
    if (!data->x509 || cursor != data->der.data() + data->der.size() || !ReadRawFields(*data)) {
      throw CryptError(CRYPT_E_ASN1_BADTAG);
    }
    data->not_before = FileTimeOf(X509_get0_notBefore(data->x509.get()));
    data->not_after = FileTimeOf(X509_get0_notAfter(data->x509.get()));
    auto context = std::make_shared<internal::CertificateData>();
    context->decoded = std::move(data);
    return Certificate(std::move(context));
  });
}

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
        if (auto identifier = SubjectKeyIdentifier(m_data->decoded->x509.get())) return identifier;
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
