// The parts of a SignedData message (RFC 5652) as their own encodings: the
// DER of every certificate, CRL, digest algorithm and signer field, in the
// order they stand. Reading and writing a message through this layout
// changes nothing but the parts a caller replaces, which is how the
// services keep the certificates in their given order (OpenSSL sorts the
// SET OF when it encodes) and write the algorithm identifiers they mean.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/crypt/certificate.h"
#include "platform/crypt/signed_message.h"

namespace platform::crypt::internal {

// Tags of the SignedData fields besides the universal ones.
inline constexpr std::uint8_t kTagContext1 = 0xA1;       // [1] constructed
inline constexpr std::uint8_t kTagKeyIdentifier = 0x80;  // sid [0] primitive

// A SignerInfo: each field its whole encoding.
struct SignerInfoLayout {
  Bytes version;
  Bytes sid;
  Bytes digest_algorithm;
  std::optional<Bytes> signed_attributes;  // the [0] element
  Bytes signature_algorithm;
  Bytes signature;
  std::vector<Bytes> unsigned_attributes;  // each Attribute SEQUENCE

  // The SignerInfo SEQUENCE.
  Bytes Encode() const;
};

// A ContentInfo and, when it holds SignedData, its fields.
struct SignedDataLayout {
  Bytes content_type;  // the OBJECT IDENTIFIER element
  // Set for SignedData; for another content type, the [0] element whole.
  bool is_signed_data = false;
  Bytes other_content;
  Bytes version;
  std::vector<Bytes> digest_algorithms;
  Bytes encapsulated_content_info;
  std::vector<Bytes> certificates;
  std::vector<Bytes> crls;
  std::vector<SignerInfoLayout> signers;

  // The ContentInfo SEQUENCE.
  Bytes Encode() const;
};

// BER with every indefinite length made definite and every other octet as
// it was, so that DER passes unchanged. None when the octets are not
// exactly one BER element (single-octet tags, nesting up to 100 deep).
std::optional<Bytes> WithDefiniteLengths(std::span<const std::uint8_t> octets);

// Reads a ContentInfo; none when the octets are not exactly one in DER.
std::optional<SignedDataLayout> ReadSignedData(std::span<const std::uint8_t> octets);
// Reads a SignerInfo; none when the octets are not exactly one.
std::optional<SignerInfoLayout> ReadSignerInfo(std::span<const std::uint8_t> octets);

// True when the octets are exactly one DER element.
bool IsOneElement(std::span<const std::uint8_t> octets);

// The Attribute SEQUENCE of an attribute; none when its OID or a value is
// not DER.
std::optional<Bytes> EncodeAttribute(const CryptAttribute& attribute);
// An Attribute SEQUENCE read back; none when it is not one.
std::optional<CryptAttribute> ReadAttribute(std::span<const std::uint8_t> octets);
// An AlgorithmIdentifier SEQUENCE read back; none when it is not one.
std::optional<AlgorithmIdentifier> ReadAlgorithm(std::span<const std::uint8_t> octets);
// The elements of a SET OF or SEQUENCE OF content, whole; none when the
// content is not a run of elements.
std::optional<std::vector<Bytes>> ReadElements(std::span<const std::uint8_t> content);

}  // namespace platform::crypt::internal
