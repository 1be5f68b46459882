// Texts out of OpenSSL objects.
#include "platform/crypt/internal/openssl_text.h"

#include <openssl/objects.h>

#include "platform/crypt/openssl_handles.h"

namespace platform::crypt::internal {

std::string DottedOid(const ASN1_OBJECT* object) {
  if (object == nullptr) return {};
  const int length = OBJ_obj2txt(nullptr, 0, object, 1);
  if (length <= 0) return {};
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  OBJ_obj2txt(text.data(), length + 1, object, 1);
  text.resize(static_cast<std::size_t>(length));
  return text;
}

std::string DottedOid(std::span<const std::uint8_t> encoded) {
  const unsigned char* cursor = encoded.data();
  Asn1ObjectPtr object(d2i_ASN1_OBJECT(nullptr, &cursor, static_cast<long>(encoded.size())));
  return DottedOid(object.get());
}

ASN1_OBJECT* ObjectFromDottedOid(const std::string& oid) {
  return OBJ_txt2obj(oid.c_str(), 1);
}

std::string Utf8Value(const ASN1_STRING* value) {
  if (value == nullptr) return {};
  unsigned char* utf8 = nullptr;
  const int length = ASN1_STRING_to_UTF8(&utf8, value);
  if (length >= 0) {
    OpenSslBufferPtr owner(utf8);
    return std::string(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(length));
  }
  const std::span<const std::uint8_t> octets(ASN1_STRING_get0_data(value),
                                             static_cast<std::size_t>(ASN1_STRING_length(value)));
  return "#" + HexUpper(octets);
}

std::string HexUpper(std::span<const std::uint8_t> octets) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(octets.size() * 2);
  for (const std::uint8_t octet : octets) {
    text.push_back(kDigits[octet >> 4]);
    text.push_back(kDigits[octet & 0x0F]);
  }
  return text;
}

}  // namespace platform::crypt::internal
