// Time-stamp tokens read through the signed-message decoder and the DER
// reader.
#include "platform/crypt/time_stamp.h"

#include "platform/crypt/crypt_error.h"
#include "platform/crypt/der_reader.h"
#include "platform/crypt/internal/file_time.h"
#include "platform/crypt/internal/openssl_text.h"
#include "platform/crypt/internal/signed_message_layout.h"

namespace platform::crypt {
namespace {

constexpr std::uint8_t kTagGeneralizedTime = 0x18;

DerElement Required(std::optional<DerElement> element) {
  if (!element) throw CryptError(CRYPT_E_ASN1_BADTAG);
  return *element;
}

Bytes ContentOf(const DerElement& element) {
  return Bytes(element.content.begin(), element.content.end());
}

// TSTInfo (RFC 3161 section 2.4.2).
TimeStampInfo ReadTstInfo(std::span<const std::uint8_t> octets) {
  DerReader outer(octets);
  const DerElement sequence = Required(outer.Next(kTagSequence));
  if (!outer.AtEnd()) throw CryptError(CRYPT_E_ASN1_BADTAG);
  DerReader fields(sequence.content);
  TimeStampInfo info;
  const DerElement version = Required(fields.Next(kTagInteger));
  if (version.content.size() != 1) throw CryptError(CRYPT_E_ASN1_BADTAG);
  info.version = version.content[0];
  info.policy = internal::DottedOid(Required(fields.Next(kTagOid)).whole);
  DerReader imprint(Required(fields.Next(kTagSequence)).content);
  auto algorithm = internal::ReadAlgorithm(Required(imprint.Next(kTagSequence)).whole);
  if (!algorithm) throw CryptError(CRYPT_E_ASN1_BADTAG);
  info.hash_algorithm = std::move(*algorithm);
  info.hashed_message = ContentOf(Required(imprint.Next(kTagOctetString)));
  if (!imprint.AtEnd()) throw CryptError(CRYPT_E_ASN1_BADTAG);
  info.serial_number = ContentOf(Required(fields.Next(kTagInteger)));
  info.time = internal::FileTimeOfEncodedTime(Required(fields.Next(kTagGeneralizedTime)).whole);
  fields.Next(kTagSequence);  // accuracy
  fields.Next(kTagBoolean);   // ordering
  if (const auto nonce = fields.Next(kTagInteger)) info.nonce = ContentOf(*nonce);
  return info;
}

}  // namespace

std::optional<TimeStampInfo> VerifyTimeStampSignature(std::span<const std::uint8_t> token) {
  SignedMessage message;
  if (!message.Update(token, true)) return std::nullopt;
  const auto type = message.Type();
  const auto inner = message.InnerContentType();
  const auto signers = message.SignerCount();
  if (!type || !inner || !signers) return std::nullopt;
  if (*type != CMSG_SIGNED || *inner != szOID_TIMESTAMP_TOKEN || *signers != 1) {
    SetLastError(static_cast<DWORD>(CRYPT_E_INVALID_MSG_TYPE));
    return std::nullopt;
  }
  const auto content = message.Content();
  if (!content || !message.VerifyDetachedSignature(0, *content)) return std::nullopt;
  return ReportingFailures(std::optional<TimeStampInfo>(),
                           [&] { return std::optional(ReadTstInfo(*content)); });
}

}  // namespace platform::crypt
