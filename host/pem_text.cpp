// PEM armour: base64 decoding and encoding of one block.
#include "host/pem_text.h"

#include <algorithm>

namespace varnock::host {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The 6-bit value of a base64 character; -1 for any other character.
int SextetOf(char c) {
  const std::size_t at = kAlphabet.find(c);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

std::optional<std::vector<std::uint8_t>> DecodeBase64(std::string_view text) {
  std::vector<std::uint8_t> octets;
  std::uint32_t bits = 0;
  int bit_count = 0;
  std::size_t padding = 0;
  for (const char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    if (c == '=') {
      ++padding;
      continue;
    }
    const int sextet = SextetOf(c);
    // Data after padding, or a character outside the alphabet.
    if (sextet < 0 || padding > 0) return std::nullopt;
    bits = (bits << 6) | static_cast<std::uint32_t>(sextet);
    bit_count += 6;
    if (bit_count >= 8) {
      bit_count -= 8;
      octets.push_back(static_cast<std::uint8_t>(bits >> bit_count));
    }
  }
  if (padding > 2 || bit_count >= 6) return std::nullopt;
  return octets;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> DecodePem(std::string_view text, std::string_view label) {
  const std::string begin = "-----BEGIN " + std::string(label) + "-----";
  const std::string end = "-----END " + std::string(label) + "-----";
  const std::size_t start = text.find(begin);
  if (start == std::string_view::npos) return std::nullopt;
  const std::size_t body = start + begin.size();
  const std::size_t stop = text.find(end, body);
  if (stop == std::string_view::npos) return std::nullopt;
  return DecodeBase64(text.substr(body, stop - body));
}

std::string EncodePem(const std::vector<std::uint8_t>& octets, std::string_view label) {
  std::string base64;
  for (std::size_t i = 0; i < octets.size(); i += 3) {
    const std::size_t count = std::min<std::size_t>(3, octets.size() - i);
    std::uint32_t group = 0;
    for (std::size_t j = 0; j < 3; ++j) group = (group << 8) | (j < count ? octets[i + j] : 0u);
    for (std::size_t j = 0; j < 4; ++j) {
      base64 += j <= count ? kAlphabet[(group >> (18 - 6 * j)) & 0x3F] : '=';
    }
  }
  std::string text = "-----BEGIN " + std::string(label) + "-----\n";
  for (std::size_t i = 0; i < base64.size(); i += 64) text += base64.substr(i, 64) + "\n";
  text += "-----END " + std::string(label) + "-----\n";
  return text;
}

}  // namespace varnock::host
