// The time-stamp client: an RFC 3161 token over the first signer's
// signature value, added as its unsigned attribute id-aa-timeStampToken
// (the signature then has the form of CAdES-T).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/crypt/certificate.h"

namespace varnock {

// Asks the server at `AUrl` for a token over `ADigest`, made with the
// digest of `ADigestOid`. True with the token when the response has the
// outline of a granted one and the token is signed data whose message
// imprint is the digest sent, whose nonce is the nonce sent, and whose
// signature verifies with the certificate it carries. False for anything
// else, including every failure of the exchange.
bool RequestTimeStampToken(const std::string& AUrl, const std::string& ADigestOid,
                           const platform::crypt::Bytes& ADigest, platform::crypt::Bytes& AToken);

// The token of a time-stamp response to the request for `ADigest` and
// `ANonce`: the response has the outline of a granted one, and the token
// is signed data whose message imprint is that digest, made with the digest
// of `ADigestOid`, whose nonce is that nonce, and whose signature verifies
// with the certificate it carries. None for anything else.
std::optional<platform::crypt::Bytes> TimeStampTokenOf(std::span<const std::uint8_t> AResponse,
                                                       const std::string& ADigestOid,
                                                       const platform::crypt::Bytes& ADigest,
                                                       const platform::crypt::Bytes& ANonce);

// Replaces the detached signature's octets by the signature with a token
// added to its first signer's unsigned attributes, after those there. A
// signature whose first signer has a token already stays as it is, and
// true, unless `ASecondary`. False, with the octets unchanged, when the
// octets are not a signature or no token is obtained.
bool AddTimeStamp(platform::crypt::Bytes& ASignature, const std::string& AUrl, bool ASecondary);

// putTimeStamp of Isigner: "" or the message. The stamped signature goes
// to `ADestSignFile`, or over `ASignFile` when that is empty, whole or not
// at all. In place (no destination, or one that leads to the signature
// file), the file is held without sharing from its reading to its
// replacement: raises EFOpenError when someone else has it open.
std::string PutTimeStamp(const std::string& ASignFile, const std::string& ATSS_URL, bool ASecondary,
                         const std::string& ADestSignFile);

}  // namespace varnock
