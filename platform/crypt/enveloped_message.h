// Enveloped messages (CMS EnvelopedData, RFC 5652), streamed both ways: the
// encoder (CryptMsgOpenToEncode with CMSG_ENVELOPED and stream information,
// CryptMsgUpdate) and the decoder (CryptMsgOpenToDecode with stream
// information, CryptMsgUpdate, CryptMsgGetParam, CryptMsgControl with
// CMSG_CTRL_DECRYPT).
//
// The encoder writes BER with indefinite lengths through the output as the
// content arrives; the content key goes to each recipient by the key
// transport of the recipient's public key algorithm (GOST R 34.10 keys
// through the GOST engine, in the form of RFC 4490). The decoder buffers no
// more than the header: once it is complete the recipients can be listed,
// and once a recipient's key has decrypted the content key every further
// octet of encrypted content leaves through the output as plaintext.
//
//   EnvelopedMessageDecoder decoder([&](std::span<const std::uint8_t> plain, bool final) {
//     return Write(plain);
//   });
//   decoder.Update(block, /*final=*/false);   // CRYPT_E_STREAM_MSG_NOT_READY until the header
//   decoder.Decrypt(key, index);              // ... then every block decrypts as it comes
//
// Failures return none or false and leave the Windows code in the thread's
// last error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/crypt/certificate.h"
#include "platform/crypt/key_provider.h"
#include "platform/crypt/signed_message.h"  // the message types

namespace platform::crypt {

inline constexpr std::string_view szOID_RSA_envelopedData = "1.2.840.113549.1.7.3";
// GOST 28147-89, the content encryption algorithm of the GOST providers.
inline constexpr std::string_view szOID_CP_GOST_28147 = "1.2.643.2.2.21";

// The output of CMSG_STREAM_INFO: each block of the encoding (encoder) or of
// the decrypted content (decoder) in order, `final` with the last. Returns
// false when the block could not be taken; the message then fails with the
// thread's last error as the output left it (ERROR_WRITE_FAULT when it left
// none).
using StreamOutput = std::function<bool(std::span<const std::uint8_t> block, bool final)>;

// CERT_INFO as CMSG_RECIPIENT_INFO_PARAM fills it: the recipient's issuer
// and serial number (the serial's octets least significant first, as
// Certificate::SerialNumber gives them). Both are empty for a recipient
// named by its key identifier, which is set instead.
struct RecipientId {
  Bytes issuer;
  Bytes serial_number;
  Bytes key_identifier;
};

class EnvelopedMessageEncoder {
 public:
  // The most recipients one message is made for.
  static constexpr std::size_t kMostRecipients = 65536;
  // The most octets of recipient infos a message may have: room for the
  // most recipients at 4 KiB each (a GOST key transport with a long issuer
  // name takes about 1 KiB, an RSA one of 16,384 bits about 3).
  static constexpr std::size_t kRecipientInfosRoom = kMostRecipients * 4096;
  // The most octets of header (everything before the encrypted content) a
  // message may have: its recipient infos and the framing around them.
  static constexpr std::size_t kLargestHeader = kRecipientInfosRoom + 65536;

  // The octets the recipient info of `recipient` is counted at against
  // kRecipientInfosRoom, never fewer than it takes: the certificate's
  // issuer and serial number, twice its public key info (a key transport
  // carries an ephemeral key of the recipient's kind, or a key encrypted to
  // the size of the recipient's, and the algorithm taken from it) and the
  // framing.
  static std::size_t RecipientInfoRoom(const Certificate& recipient);

  // CryptMsgOpenToEncode(CMSG_ENVELOPED) with CMSG_INDEFINITE_LENGTH: a
  // message of data encrypted with `content_algorithm` (dotted) for every
  // recipient, written to `output`. None, with in the last error:
  // E_INVALIDARG without recipients, with more than kMostRecipients, or
  // with more than kRecipientInfosRoom of recipient infos (a header no
  // decoder holds); CRYPT_E_UNKNOWN_ALGO for a cipher this platform does not know;
  // NTE_BAD_ALGID for a recipient whose key cannot take a key transport.
  static std::optional<EnvelopedMessageEncoder> Open(std::string_view content_algorithm,
                                                     const std::vector<Certificate>& recipients,
                                                     StreamOutput output);

  EnvelopedMessageEncoder(EnvelopedMessageEncoder&&) noexcept;
  EnvelopedMessageEncoder& operator=(EnvelopedMessageEncoder&&) noexcept;
  ~EnvelopedMessageEncoder();

  // CryptMsgUpdate: encrypts the next chunk of the content; with `final`,
  // ends the message. The first content transports the content key, so an
  // empty content gives the message in DER. False with CRYPT_E_MSG_ERROR
  // after the final chunk, the output's code when it refused a block,
  // NTE_FAIL when the key transport or encryption fails; the encoder is then
  // spent.
  bool Update(std::span<const std::uint8_t> chunk, bool final);

 private:
  struct State;
  explicit EnvelopedMessageEncoder(std::unique_ptr<State> state);
  std::unique_ptr<State> m_state;
};

class EnvelopedMessageDecoder {
 public:
  // The most octets of header (everything before the encrypted content, and
  // whatever arrives before decryption is set up) the decoder holds: the
  // largest header the encoder writes, and a few blocks of content read
  // with it.
  static constexpr std::size_t kLargestHeader =
      EnvelopedMessageEncoder::kLargestHeader + (1u << 20);

  explicit EnvelopedMessageDecoder(StreamOutput output);
  EnvelopedMessageDecoder(EnvelopedMessageDecoder&&) noexcept;
  EnvelopedMessageDecoder& operator=(EnvelopedMessageDecoder&&) noexcept;
  ~EnvelopedMessageDecoder();

  // CryptMsgUpdate: the next octets of the message. Once decryption is set
  // up, the content they complete goes to the output. False, and the
  // decoder is spent, with: CRYPT_E_ASN1_BADTAG when the octets are not an
  // enveloped message in BER; CRYPT_E_INVALID_MSG_TYPE for a message of
  // another type; CRYPT_E_MSG_ERROR when the header outgrows
  // kLargestHeader, the message has no content, or after the final update;
  // CRYPT_E_STREAM_INSUFFICIENT_DATA when the final octets leave the message
  // unfinished; NTE_FAIL when decryption fails at the end; the output's code
  // when it refused a block.
  bool Update(std::span<const std::uint8_t> octets, bool final);

  // Until the header is complete the queries below give none (false) with
  // CRYPT_E_STREAM_MSG_NOT_READY.

  // CMSG_TYPE_PARAM: CMSG_ENVELOPED.
  std::optional<DWORD> Type() const;
  // CMSG_ENVELOPE_ALGORITHM_PARAM: copies the content encryption
  // algorithm's AlgorithmIdentifier (DER) into `buffer` and sets `length` to
  // its size. False with ERROR_MORE_DATA, `length` set, when the buffer is
  // smaller.
  bool EnvelopeAlgorithm(std::span<std::uint8_t> buffer, std::size_t& length) const;
  // CMSG_RECIPIENT_COUNT_PARAM.
  std::optional<DWORD> RecipientCount() const;
  // CMSG_RECIPIENT_INFO_PARAM: CRYPT_E_INVALID_INDEX beyond the last;
  // CRYPT_E_ASN1_BADTAG for a recipient that is no key transport recipient.
  std::optional<RecipientId> Recipient(DWORD index) const;

  // CMSG_CTRL_DECRYPT with the recipient's key: decrypts the content key
  // and from then on the content, the octets already given included. False
  // with CRYPT_E_INVALID_INDEX beyond the last recipient, CRYPT_E_MSG_ERROR
  // when decryption is set up already, NTE_BAD_DATA when the key does not
  // open the recipient's content key, CRYPT_E_UNKNOWN_ALGO for a cipher this
  // platform does not know; or as Update fails for the octets it now
  // decrypts. A refused key leaves the decoder as it was.
  bool Decrypt(const KeyProvider& key, DWORD recipient_index);

 private:
  struct State;
  std::unique_ptr<State> m_state;
};

}  // namespace platform::crypt
