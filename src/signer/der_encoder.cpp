// DER elements, OBJECT IDENTIFIER and INTEGER contents.
#include "signer/der_encoder.h"

#include <charconv>
#include <string>

#include "frame/errors.h"

namespace varnock {

TBytes DerElement(std::uint8_t ATag, std::span<const std::uint8_t> AContent) {
  TBytes element{ATag};
  const std::size_t length = AContent.size();
  if (length < 0x80) {
    element.push_back(static_cast<std::uint8_t>(length));
  } else {
    TBytes octets;
    for (std::size_t rest = length; rest != 0; rest >>= 8) {
      octets.insert(octets.begin(), static_cast<std::uint8_t>(rest & 0xFF));
    }
    element.push_back(static_cast<std::uint8_t>(0x80 | octets.size()));
    element.insert(element.end(), octets.begin(), octets.end());
  }
  element.insert(element.end(), AContent.begin(), AContent.end());
  return element;
}

namespace {

void AppendBase128(TBytes& out, std::uint64_t number) {
  TBytes groups{static_cast<std::uint8_t>(number & 0x7F)};
  for (number >>= 7; number != 0; number >>= 7) {
    groups.insert(groups.begin(), static_cast<std::uint8_t>(0x80 | (number & 0x7F)));
  }
  out.insert(out.end(), groups.begin(), groups.end());
}

[[noreturn]] void RaiseBadOid(std::string_view oid) {
  throw Exception("Invalid object identifier \"" + std::string(oid) + "\"");
}

}  // namespace

TBytes DerOidContent(std::string_view ADottedOid) {
  std::vector<std::uint64_t> arcs;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = ADottedOid.find('.', start);
    const std::string_view arc = ADottedOid.substr(start, dot - start);
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(arc.data(), arc.data() + arc.size(), value);
    if (arc.empty() || error != std::errc() || end != arc.data() + arc.size()) {
      RaiseBadOid(ADottedOid);
    }
    arcs.push_back(value);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (arcs.size() < 2 || arcs[0] > 2 || (arcs[0] < 2 && arcs[1] > 39)) RaiseBadOid(ADottedOid);
  TBytes content;
  AppendBase128(content, 40 * arcs[0] + arcs[1]);
  for (std::size_t i = 2; i < arcs.size(); ++i) AppendBase128(content, arcs[i]);
  return content;
}

TBytes DerIntegerContent(std::int32_t AValue) {
  const auto bits = static_cast<std::uint32_t>(AValue);
  TBytes content;
  for (int shift = 24; shift >= 0; shift -= 8) {
    content.push_back(static_cast<std::uint8_t>(bits >> shift));
  }
  // An octet is redundant when it and the top bit of the next say the same sign.
  while (content.size() > 1 && ((content[0] == 0x00 && (content[1] & 0x80) == 0) ||
                                (content[0] == 0xFF && (content[1] & 0x80) != 0))) {
    content.erase(content.begin());
  }
  return content;
}

}  // namespace varnock
