// RFC 3161 time-stamp tokens (CryptVerifyTimeStampSignature): a token's
// signature checked with the certificate it carries, and what it stamps.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/crypt/signed_message.h"

namespace platform::crypt {

// The encapsulated content type of a token (id-ct-TSTInfo).
inline constexpr std::string_view szOID_TIMESTAMP_TOKEN = "1.2.840.113549.1.9.16.1.4";

// CRYPT_TIMESTAMP_INFO: the TSTInfo of a token.
struct TimeStampInfo {
  DWORD version = 0;
  std::string policy;  // dotted
  AlgorithmIdentifier hash_algorithm;
  Bytes hashed_message;
  Bytes serial_number;  // the INTEGER's content octets, most significant first
  FileTime time = 0;    // genTime
  Bytes nonce;          // likewise; empty when the token has none
};

// The TSTInfo of a token whose one signer's signature verifies with the
// certificate the token carries. The signer's certificate is not judged
// (no chain, no validity). None, with in the last error:
// CRYPT_E_ASN1_BADTAG when the octets are no message or the TSTInfo does
// not decode; CRYPT_E_INVALID_MSG_TYPE when it is not signed data of
// id-ct-TSTInfo with one signer; or the failure of the signature check
// (CRYPT_E_SIGNER_NOT_FOUND, CRYPT_E_HASH_VALUE, NTE_BAD_SIGNATURE, ...).
std::optional<TimeStampInfo> VerifyTimeStampSignature(std::span<const std::uint8_t> token);

}  // namespace platform::crypt
