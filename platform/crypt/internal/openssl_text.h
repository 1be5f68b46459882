// Texts out of OpenSSL objects: dotted OIDs and attribute values.
#pragma once

#include <openssl/asn1.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::crypt::internal {

// The dotted form of an OID ("1.2.643.7.1.1.2.2"), never a name.
std::string DottedOid(const ASN1_OBJECT* object);

// The dotted form of an encoded OBJECT IDENTIFIER (tag, length and
// content); empty when it does not decode.
std::string DottedOid(std::span<const std::uint8_t> encoded);

// The object for a dotted OID; null when the text is not one.
ASN1_OBJECT* ObjectFromDottedOid(const std::string& oid);

// The content octets of the OID's encoding (what OBJ_get0_data gives for
// the object of the dotted text); none when the text is not an OID.
std::optional<std::vector<std::uint8_t>> OidContent(std::string_view oid);

// A string value as UTF-8 (the ANSI code page here); for a type without a
// text form, the value's octets in upper-case hexadecimal after "#".
std::string Utf8Value(const ASN1_STRING* value);

// Octets as upper-case hexadecimal digits without separators.
std::string HexUpper(std::span<const std::uint8_t> octets);

}  // namespace platform::crypt::internal
