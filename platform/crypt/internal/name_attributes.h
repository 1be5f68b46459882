// The attributes of encoded names, for the name texts: names of the usual
// kinds are read straight from their encoding (OpenSSL's decoding of a name
// also computes its canonical form, which costs more than all the rest of a
// listing); any other goes through d2i_X509_NAME, so that what OpenSSL
// refuses is refused here too.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/crypt/certificate.h"
#include "platform/crypt/openssl_handles.h"

namespace platform::crypt::internal {

// One attribute of a name: the content octets of its type's OID, its value
// and the index of the relative name that holds it.
struct NameAttribute {
  std::span<const std::uint8_t> oid;
  int value_type = 0;  // V_ASN1_UTF8STRING, ...
  std::span<const std::uint8_t> value;
  int set = 0;
  bool value_is_utf8 = false;  // the value octets are its text as they are

  // The value as UTF-8, as OpenSSL converts it (Utf8Value).
  std::string Text() const;
};

class NameAttributes {
 public:
  // The attributes of the encoded name in encoded order, viewing the
  // octets (which must outlive them); none when they are not a name.
  static std::optional<NameAttributes> Of(std::span<const std::uint8_t> encoded);

  const std::vector<NameAttribute>& All() const { return m_attributes; }
  // The first attribute of the dotted type; null when there is none.
  const NameAttribute* First(std::string_view oid) const;

 private:
  NameAttributes() = default;
  bool ReadPlain(std::span<const std::uint8_t> encoded);

  X509NamePtr m_decoded;  // when OpenSSL decoded the name
  std::vector<NameAttribute> m_attributes;
};

// The attributes of the certificate's subject, or issuer, read once per
// decoded certificate; null when the name cannot be read (a store file
// changed by hand).
const NameAttributes* CertificateNameAttributes(const Certificate& certificate, bool issuer);

}  // namespace platform::crypt::internal
