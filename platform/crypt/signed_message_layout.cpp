// Reading and writing SignedData as the encodings of its parts.
#include "platform/crypt/internal/signed_message_layout.h"

#include <algorithm>

#include "platform/crypt/der_reader.h"
#include "platform/crypt/der_writer.h"
#include "platform/crypt/internal/openssl_text.h"
#include "platform/crypt/openssl_handles.h"

namespace platform::crypt::internal {
namespace {

// Splits a signed message into the encodings of its parts and joins them again. ReadSignedData
// checks the outer wrapper and hands the body to ReadSignedDataFields, which calls ReadSignerInfo
// for each signer; the Encode methods write the fields back in the order they were read. Most
// parts are kept as whole elements, tag and length included, while repeated ones become lists
// whose outer tag Encode adds again. The readers copy what they keep, so a layout does not depend
// on the input buffer. WithDefiniteLengths is a separate step that rewrites BER with indefinite
// lengths.
Bytes Copy(std::span<const std::uint8_t> octets) {
  return Bytes(octets.begin(), octets.end());
}

// Takes the fields in their fixed order. On false `layout` may already be partly filled, so the
// caller must drop it, as ReadSignedData does.
bool ReadSignedDataFields(std::span<const std::uint8_t> content, SignedDataLayout& layout) {
  DerReader fields(content);
  const auto version = fields.Next(kTagInteger);
  const auto digest_algorithms = fields.Next(kTagSet);
  const auto encapsulated = fields.Next(kTagSequence);
  if (!version || !digest_algorithms || !encapsulated) return false;
  layout.version = Copy(version->whole);
  auto algorithms = ReadElements(digest_algorithms->content);
  if (!algorithms) return false;
  layout.digest_algorithms = std::move(*algorithms);
  layout.encapsulated_content_info = Copy(encapsulated->whole);
  // The optional fields rely on Next(tag) leaving the reader in place when another tag follows. An
  // absent field and an empty one both give an empty list, which Encode leaves out.
  if (const auto certificates = fields.Next(kTagContext0)) {
    auto elements = ReadElements(certificates->content);
    if (!elements) return false;
    layout.certificates = std::move(*elements);
  }
  if (const auto crls = fields.Next(kTagContext1)) {
    auto elements = ReadElements(crls->content);
    if (!elements) return false;
    layout.crls = std::move(*elements);
  }
  // The signer set must be present but may be empty, and nothing may follow it.
  const auto signers = fields.Next(kTagSet);
  if (!signers || !fields.AtEnd()) return false;
  DerReader signer_reader(signers->content);
  while (!signer_reader.AtEnd()) {
    const auto signer = signer_reader.Next();
    if (!signer) return false;
    auto signer_layout = ReadSignerInfo(signer->whole);
    if (!signer_layout) return false;
    layout.signers.push_back(std::move(*signer_layout));
  }
  return true;
}

// Bounds the recursion that nested input can cause. The outermost element has depth 0, so 101
// levels pass and the next one fails.
constexpr int kDeepestNesting = 100;
constexpr std::uint8_t kConstructed = 0x20;
constexpr std::uint8_t kIndefiniteLength = 0x80;

// Takes one BER element off the front of `rest` and appends its form with
// definite lengths to `out`.
bool CopyWithDefiniteLengths(std::span<const std::uint8_t>& rest, Bytes& out, int depth) {
  if (depth > kDeepestNesting || rest.size() < 2) return false;
  const std::uint8_t tag = rest[0];
  // Five set low bits announce a tag number that continues in further octets; such tags are
  // refused, so the tag is one octet everywhere below.
  if ((tag & 0x1F) == 0x1F) return false;
  const bool constructed = (tag & kConstructed) != 0;
  if (rest[1] == kIndefiniteLength) {
    // Only a constructed element can end by a marker, because the octets of a primitive one could
    // contain the marker themselves.
    if (!constructed) return false;
    rest = rest.subspan(2);
    Bytes content;
    // Two zero octets end the contents. With fewer than two octets left the loop still enters, and
    // the nested call fails on its size check, so a missing marker gives false instead of a read
    // past the end.
    while (rest.size() < 2 || rest[0] != 0 || rest[1] != 0) {
      if (!CopyWithDefiniteLengths(rest, content, depth + 1)) return false;
    }
    rest = rest.subspan(2);  // the end-of-contents octets
    AppendDerElement(out, tag, content);
    return true;
  }
  std::size_t length = rest[1];
  std::size_t header = 2;
  // Long form: the low seven bits count the length octets that follow. For 82 01 00 the loop gives
  // (1 << 8) | 0 = 256 and the header is 2 + 2 = 4 octets. More than four length octets are
  // refused.
  if (length & 0x80) {
    const std::size_t octets = length & 0x7F;
    if (octets > 4 || rest.size() < 2 + octets) return false;
    length = 0;
    for (std::size_t i = 0; i < octets; ++i) length = (length << 8) | rest[2 + i];
    header += octets;
  }
  // The checks above ensure that `rest` holds the whole header, so the subtraction cannot wrap,
  // whereas adding a large length to the header could on a 32-bit size.
  if (rest.size() - header < length) return false;
  const auto whole = rest.first(header + length);
  const auto content = whole.subspan(header);
  rest = rest.subspan(header + length);
  // An element of definite length can still hold children of indefinite length, so its contents
  // are rewritten as well. Each call moves `inner` past one child.
  if (constructed) {
    Bytes children;
    for (auto inner = content; !inner.empty();) {
      if (!CopyWithDefiniteLengths(inner, children, depth + 1)) return false;
    }
    // A new header is written only when a child changed. Otherwise the element is copied octet for
    // octet, header included, even if its length takes more octets than it needs.
    if (!std::ranges::equal(children, content)) {
      AppendDerElement(out, tag, children);
      return true;
    }
  }
  out.insert(out.end(), whole.begin(), whole.end());
  return true;
}

}  // namespace

// CopyWithDefiniteLengths advances `octets` past the element it read, so anything left over means
// trailing data and gives none. Empty input gives none too.
std::optional<Bytes> WithDefiniteLengths(std::span<const std::uint8_t> octets) {
  Bytes out;
  out.reserve(octets.size());
  if (!CopyWithDefiniteLengths(octets, out, 0) || !octets.empty()) return std::nullopt;
  return out;
}

// Empty content gives an empty list; none is returned only for an element that cannot be read.
std::optional<std::vector<Bytes>> ReadElements(std::span<const std::uint8_t> content) {
  std::vector<Bytes> elements;
  DerReader reader(content);
  while (!reader.AtEnd()) {
    const auto element = reader.Next();
    if (!element) return std::nullopt;
    elements.push_back(Copy(element->whole));
  }
  return elements;
}

std::optional<Bytes> EncodeAttribute(const CryptAttribute& attribute) {
  auto oid = DerOid(attribute.oid);
  if (!oid) return std::nullopt;
  // The values go into the SET as they are, so each must be exactly one element; otherwise the SET
  // would hold a different number of values or broken ones.
  for (const Bytes& value : attribute.values) {
    if (!IsOneElement(value)) return std::nullopt;
  }
  const Bytes values = DerElementOf(kTagSet, attribute.values);
  const Bytes fields[] = {*oid, values};
  return DerElementOf(kTagSequence, fields);
}

std::optional<CryptAttribute> ReadAttribute(std::span<const std::uint8_t> octets) {
  DerReader outer(octets);
  const auto sequence = outer.Next(kTagSequence);
  if (!sequence || !outer.AtEnd()) return std::nullopt;
  DerReader fields(sequence->content);
  const auto oid = fields.Next(kTagOid);
  const auto values = fields.Next(kTagSet);
  if (!oid || !values || !fields.AtEnd()) return std::nullopt;
  auto elements = ReadElements(values->content);
  CryptAttribute attribute{DottedOid(oid->whole), {}};
  // An empty dotted text counts as an object identifier that could not be read.
  if (!elements || attribute.oid.empty()) return std::nullopt;
  attribute.values = std::move(*elements);
  return attribute;
}

std::optional<AlgorithmIdentifier> ReadAlgorithm(std::span<const std::uint8_t> octets) {
  DerReader outer(octets);
  const auto sequence = outer.Next(kTagSequence);
  if (!sequence || !outer.AtEnd()) return std::nullopt;
  DerReader fields(sequence->content);
  const auto oid = fields.Next(kTagOid);
  if (!oid) return std::nullopt;
  AlgorithmIdentifier algorithm{DottedOid(oid->whole), {}};
  // Parameters are optional, but at most one element may follow the identifier. Absent ones stay
  // empty, while an explicit NULL is kept as its octets 05 00, so the two remain distinct.
  if (!fields.AtEnd()) {
    const auto parameters = fields.Next();
    if (!parameters || !fields.AtEnd()) return std::nullopt;
    algorithm.parameters = Copy(parameters->whole);
  }
  if (algorithm.oid.empty()) return std::nullopt;
  return algorithm;
}

bool IsOneElement(std::span<const std::uint8_t> octets) {
  DerReader reader(octets);
  return reader.Next().has_value() && reader.AtEnd();
}

Bytes SignerInfoLayout::Encode() const {
  std::vector<Bytes> fields{version, sid, digest_algorithm};
  // The signed attributes go back exactly as read, their tag included, because the signature
  // depends on their octets. The unsigned ones are rebuilt from the list, so they can be changed
  // without breaking it.
  if (signed_attributes) fields.push_back(*signed_attributes);
  fields.push_back(signature_algorithm);
  fields.push_back(signature);
  if (!unsigned_attributes.empty())
    fields.push_back(DerElementOf(kTagContext1, unsigned_attributes));
  return DerElementOf(kTagSequence, fields);
}

Bytes SignedDataLayout::Encode() const {
  std::vector<Bytes> fields{content_type};
  if (is_signed_data) {
    std::vector<Bytes> signed_data{version, DerElementOf(kTagSet, digest_algorithms),
                                   encapsulated_content_info};
    if (!certificates.empty()) signed_data.push_back(DerElementOf(kTagContext0, certificates));
    if (!crls.empty()) signed_data.push_back(DerElementOf(kTagContext1, crls));
    std::vector<Bytes> signer_infos;
    for (const SignerInfoLayout& signer : signers) signer_infos.push_back(signer.Encode());
    signed_data.push_back(DerElementOf(kTagSet, signer_infos));
    const Bytes sequence = DerElementOf(kTagSequence, signed_data);
    // The explicit [0] tag wraps the one SEQUENCE. `other_content` below was stored with that tag
    // already on it, so it is added without wrapping.
    fields.push_back(DerElementOf(kTagContext0, std::span(&sequence, 1)));
  } else if (!other_content.empty()) {
    fields.push_back(other_content);
  }
  return DerElementOf(kTagSequence, fields);
}

std::optional<SignerInfoLayout> ReadSignerInfo(std::span<const std::uint8_t> octets) {
  DerReader outer(octets);
  const auto sequence = outer.Next(kTagSequence);
  if (!sequence || !outer.AtEnd()) return std::nullopt;
  DerReader fields(sequence->content);
  SignerInfoLayout layout;
  const auto version = fields.Next(kTagInteger);
  auto sid = fields.Next(kTagSequence);
  // A signer is named either by a SEQUENCE or by a key identifier; the second is tried only when
  // the first is not there.
  if (!sid) sid = fields.Next(kTagKeyIdentifier);
  const auto digest_algorithm = fields.Next(kTagSequence);
  if (!version || !sid || !digest_algorithm) return std::nullopt;
  if (const auto signed_attributes = fields.Next(kTagContext0)) {
    // The elements are read only to check that they are well formed. The field itself is kept
    // whole, so that Encode can return the same octets.
    if (!ReadElements(signed_attributes->content)) return std::nullopt;
    layout.signed_attributes = Copy(signed_attributes->whole);
  }
  const auto signature_algorithm = fields.Next(kTagSequence);
  const auto signature = fields.Next(kTagOctetString);
  if (!signature_algorithm || !signature) return std::nullopt;
  if (const auto unsigned_attributes = fields.Next(kTagContext1)) {
    auto attributes = ReadElements(unsigned_attributes->content);
    if (!attributes) return std::nullopt;
    layout.unsigned_attributes = std::move(*attributes);
  }
  if (!fields.AtEnd()) return std::nullopt;
  layout.version = Copy(version->whole);
  layout.sid = Copy(sid->whole);
  layout.digest_algorithm = Copy(digest_algorithm->whole);
  layout.signature_algorithm = Copy(signature_algorithm->whole);
  layout.signature = Copy(signature->whole);
  return layout;
}

std::optional<SignedDataLayout> ReadSignedData(std::span<const std::uint8_t> octets) {
  DerReader outer(octets);
  const auto content_info = outer.Next(kTagSequence);
  if (!content_info || !outer.AtEnd()) return std::nullopt;
  DerReader fields(content_info->content);
  const auto content_type = fields.Next(kTagOid);
  if (!content_type) return std::nullopt;
  SignedDataLayout layout;
  layout.content_type = Copy(content_type->whole);
  const auto content = fields.Next(kTagContext0);
  // Content may be missing at this point, which is valid for other content types; signed data
  // without it is refused further down.
  if (!fields.AtEnd()) return std::nullopt;
  static constexpr std::uint8_t kSignedDataOid[] = {0x06, 0x09, 0x2A, 0x86, 0x48, 0x86,
                                                    0xF7, 0x0D, 0x01, 0x07, 0x02};
  // `content_type` holds the whole element, so the array it is compared with includes tag and
  // length. Another type is no failure: its content is kept unparsed and `is_signed_data` is not
  // set.
  if (!std::equal(layout.content_type.begin(), layout.content_type.end(),
                  std::begin(kSignedDataOid), std::end(kSignedDataOid))) {
    if (content) layout.other_content = Copy(content->whole);
    return layout;
  }
  if (!content) return std::nullopt;
  DerReader explicit_content(content->content);
  const auto signed_data = explicit_content.Next(kTagSequence);
  if (!signed_data || !explicit_content.AtEnd()) return std::nullopt;
  layout.is_signed_data = true;
  if (!ReadSignedDataFields(signed_data->content, layout)) return std::nullopt;
  return layout;
}

}  // namespace platform::crypt::internal
