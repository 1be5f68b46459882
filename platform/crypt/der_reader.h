// The bounds-checked DER reader: the one place where lengths read from
// untrusted encodings turn into spans. Only single-octet tags and definite
// lengths are accepted, as DER requires; NextOpenEnded is the one
// exception, for the outline of a message of which only a first part is at
// hand. Writing is der_writer.h.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace platform::crypt {

inline constexpr std::uint8_t kTagBoolean = 0x01;
inline constexpr std::uint8_t kTagInteger = 0x02;
inline constexpr std::uint8_t kTagBitString = 0x03;
inline constexpr std::uint8_t kTagOctetString = 0x04;
inline constexpr std::uint8_t kTagNull = 0x05;
inline constexpr std::uint8_t kTagOid = 0x06;
inline constexpr std::uint8_t kTagSequence = 0x30;
inline constexpr std::uint8_t kTagSet = 0x31;
inline constexpr std::uint8_t kTagContext0 = 0xA0;

struct DerElement {
  std::uint8_t tag = 0;
  std::span<const std::uint8_t> content;  // the content octets
  std::span<const std::uint8_t> whole;    // tag, length and content
};

class DerReader {
 public:
  explicit DerReader(std::span<const std::uint8_t> data) : m_rest(data) {}

  bool AtEnd() const { return m_rest.empty(); }

  // The next element; none at the end or when the encoding is malformed.
  std::optional<DerElement> Next();

  // The next element when it has the tag `tag`; none otherwise (nothing is
  // consumed then).
  std::optional<DerElement> Next(std::uint8_t tag);

  // The element of tag `tag` that starts here, its content taken as all the
  // octets after its tag and length field, whatever the length says: it may
  // be indefinite (0x80) or reach beyond the octets given. The length field
  // itself must be whole (at most four length octets). Everything is
  // consumed. For the outer element of a response read in one part, whose
  // inner elements are then read strictly; none when the tag differs or
  // the length field is malformed.
  std::optional<DerElement> NextOpenEnded(std::uint8_t tag);

 private:
  std::span<const std::uint8_t> m_rest;
};

}  // namespace platform::crypt
