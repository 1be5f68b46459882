// Base64 with and without armour lines, over OpenSSL's block coder.
#include "platform/crypt/string_encoding.h"

#include <openssl/evp.h>

#include <algorithm>

#include "platform/crypt/crypt_error.h"

namespace platform::crypt {
namespace {

// Turns octets into base64 text and back. BinaryToString writes one run or armoured lines;
// StringToBinary gathers the characters without blanks into one buffer, checks their shape and
// decodes them in one call. Failures inside both are thrown as CryptError within
// ReportingFailures, which is given the empty result to return.
constexpr std::string_view kRequestHeader = "-----BEGIN NEW CERTIFICATE REQUEST-----\r\n";
constexpr std::string_view kRequestFooter = "-----END NEW CERTIFICATE REQUEST-----\r\n";
// A multiple of 3, so full lines need no padding and "=" can appear only in the last line.
constexpr std::size_t kOctetsPerLine = 48;  // 64 base64 characters

bool IsBase64Character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/' || c == '=';
}

// The text between the armour lines, when there are any.
std::string_view WithoutArmour(std::string_view text) {
  const std::size_t begin = text.find("-----BEGIN ");
  if (begin == std::string_view::npos) return text;
  // Skips the 11 characters of "-----BEGIN " so that its own dashes are not taken for the end of
  // the line. Text before the first armour line and after the END marker is ignored.
  const std::size_t body = text.find("-----", begin + 11);
  if (body == std::string_view::npos) throw CryptError(HresultFromWin32(ERROR_INVALID_DATA));
  const std::size_t end = text.find("-----END ", body + 5);
  if (end == std::string_view::npos) throw CryptError(HresultFromWin32(ERROR_INVALID_DATA));
  return text.substr(body + 5, end - body - 5);
}

// The octets in base64, in one run.
std::string Base64(std::span<const std::uint8_t> octets) {
  // Four characters for each started group of three octets, plus one for the zero that
  // EVP_EncodeBlock appends. Four octets need 4 * 2 + 1 = 9; the returned length is 8, and the
  // resize drops the zero.
  std::string text(4 * ((octets.size() + 2) / 3) + 1, '\0');
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), octets.data(),
                                     static_cast<int>(octets.size()));
  text.resize(static_cast<std::size_t>(length));
  return text;
}

}  // namespace

std::optional<std::string> BinaryToString(std::span<const std::uint8_t> octets, DWORD form) {
  return ReportingFailures(std::optional<std::string>(), [&]() -> std::optional<std::string> {
    if (form == (CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF)) return Base64(octets);
    if (form != CRYPT_STRING_BASE64REQUESTHEADER) throw CryptError(E_INVALIDARG);
    std::string text(kRequestHeader);
    for (std::size_t at = 0; at < octets.size(); at += kOctetsPerLine) {
      text += Base64(octets.subspan(at, std::min(kOctetsPerLine, octets.size() - at)));
      text += "\r\n";
    }
    text += kRequestFooter;
    return text;
  });
}

std::optional<Bytes> StringToBinary(std::string_view text, DWORD form, std::size_t max_size) {
  return ReportingFailures(std::optional<Bytes>(), [&]() -> std::optional<Bytes> {
    const DWORD kind = form & ~CRYPT_STRING_STRICT;
    if (kind != CRYPT_STRING_BASE64 && kind != CRYPT_STRING_BASE64_ANY) {
      throw CryptError(E_INVALIDARG);
    }
    const bool strict = (form & CRYPT_STRING_STRICT) != 0;
    const HRESULT invalid = HresultFromWin32(ERROR_INVALID_DATA);
    std::string base64;
    for (const char c : kind == CRYPT_STRING_BASE64_ANY ? WithoutArmour(text) : text) {
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        if (strict) throw CryptError(invalid);
        continue;
      }
      if (!IsBase64Character(c)) throw CryptError(invalid);
      base64 += c;
    }
    // The block coder works on whole groups of four, and a text without any base64 character
    // counts as invalid.
    if (base64.empty() || base64.size() % 4 != 0) throw CryptError(invalid);
    const std::size_t padding = base64.ends_with("==") ? 2 : base64.ends_with('=') ? 1 : 0;
    // Refuses "=" before the final padding. "QQ==" has its first at 2 and 4 - 2 = 2, so it passes;
    // "Q===" has it at 1 and fails. With no "=" find gives npos, which is never smaller.
    if (base64.find('=') < base64.size() - padding) throw CryptError(invalid);
    // Room for three octets per group, padding included: "QQ==" decodes to 3 octets, and the
    // resize below keeps 3 - 2 = 1.
    Bytes octets(base64.size() / 4 * 3);
    const int length =
        EVP_DecodeBlock(octets.data(), reinterpret_cast<const unsigned char*>(base64.data()),
                        static_cast<int>(base64.size()));
    if (length < 0) throw CryptError(invalid);
    // The block coder counts the padding as zero octets.
    octets.resize(static_cast<std::size_t>(length) - padding);
    // The limit is checked after decoding, so a text that is both malformed and too long reports
    // invalid data.
    if (octets.size() > max_size) throw CryptError(HresultFromWin32(ERROR_MORE_DATA));
    return octets;
  });
}

}  // namespace platform::crypt
