// Texts out of OpenSSL objects.
#include "platform/crypt/internal/openssl_text.h"

#include <openssl/objects.h>

#include <cstdint>
#include <vector>

#include "platform/crypt/openssl_handles.h"

namespace platform::crypt::internal {

namespace {

// The dotted form of an OID's content octets, read here rather than through
// OBJ_obj2txt (which formats through BIO_snprintf, a cost that shows in long
// listings); none for arcs beyond 64 bits or content that does not end an
// arc, which OBJ_obj2txt handles.
std::optional<std::string> DottedOidOf(std::span<const std::uint8_t> content) {
  if (content.empty() || (content.back() & 0x80) != 0) return std::nullopt;
  std::string text;
  std::uint64_t arc = 0;
  bool first = true;
  for (const std::uint8_t octet : content) {
    if (arc > (UINT64_MAX >> 7)) return std::nullopt;
    arc = (arc << 7) | (octet & 0x7F);
    if (octet & 0x80) continue;
    if (first) {
      const std::uint64_t top = arc < 80 ? arc / 40 : 2;
      text = std::to_string(top) + "." + std::to_string(arc - top * 40);
      first = false;
    } else {
      text += '.';
      text += std::to_string(arc);
    }
    arc = 0;
  }
  return text;
}

}  // namespace

std::string DottedOid(const ASN1_OBJECT* object) {
  if (object == nullptr) return {};
  if (auto text = DottedOidOf({OBJ_get0_data(object), OBJ_length(object)})) return *text;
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

std::optional<std::vector<std::uint8_t>> OidContent(std::string_view oid) {
  // Plain dotted digits are encoded here; anything else OBJ_txt2obj judges.
  std::vector<std::uint64_t> arcs(1, 0);
  bool plain = !oid.empty() && oid.front() != '.' && oid.back() != '.';
  for (std::size_t i = 0; plain && i < oid.size(); ++i) {
    if (oid[i] == '.') {
      plain = oid[i - 1] != '.';
      arcs.push_back(0);
    } else if (oid[i] >= '0' && oid[i] <= '9' && arcs.back() < UINT64_MAX / 100) {
      arcs.back() = arcs.back() * 10 + static_cast<std::uint64_t>(oid[i] - '0');
    } else {
      plain = false;
    }
  }
  plain = plain && arcs.size() >= 2 && arcs[0] <= 2 && (arcs[0] == 2 || arcs[1] < 40) &&
          arcs[1] < UINT64_MAX / 2;
  if (!plain) {
    const Asn1ObjectPtr object(ObjectFromDottedOid(std::string(oid)));
    if (!object) return std::nullopt;
    const unsigned char* data = OBJ_get0_data(object.get());
    return std::vector<std::uint8_t>(data, data + OBJ_length(object.get()));
  }
  arcs[1] += arcs[0] * 40;
  std::vector<std::uint8_t> content;
  for (std::size_t i = 1; i < arcs.size(); ++i) {
    std::uint8_t groups[10];
    std::size_t count = 0;
    std::uint64_t arc = arcs[i];
    do {
      groups[count++] = static_cast<std::uint8_t>(arc & 0x7F);
      arc >>= 7;
    } while (arc != 0);
    while (count > 1) content.push_back(groups[--count] | 0x80);
    content.push_back(groups[0]);
  }
  return content;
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
