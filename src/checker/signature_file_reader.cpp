// Armour removal and base64 of signature files.
#include "checker/signature_file_reader.h"

#include "frame/streams.h"
#include "platform/crypt/string_encoding.h"

namespace varnock {
namespace {

constexpr std::string_view kBeginMarker = "----- BEGIN";
constexpr std::string_view kEndMarker = "----- END";
constexpr std::string_view kLineEnd = "\r\n";
// What goes from the end marker on: the marker line and anything after it
// that fits.
constexpr std::size_t kEndCut = 255;

}  // namespace

TSignatureBytes SignatureFromFileText(std::string AText) {
  int markers = 0;
  if (AText.find(kBeginMarker) != std::string::npos) {
    ++markers;
    const std::size_t line_end = AText.find(kLineEnd);
    if (line_end != std::string::npos) AText.erase(0, line_end + kLineEnd.size());
  }
  if (const std::size_t end = AText.find(kEndMarker); end != std::string::npos) {
    ++markers;
    AText.erase(end, kEndCut);
    std::string joined;
    joined.reserve(AText.size());
    for (std::size_t at = 0; at < AText.size();) {
      const std::size_t line_end = AText.find(kLineEnd, at);
      joined.append(AText, at, line_end == std::string::npos ? std::string::npos : line_end - at);
      at = line_end == std::string::npos ? AText.size() : line_end + kLineEnd.size();
    }
    AText = std::move(joined);
  }
  if (markers != 2) return TSignatureBytes(AText.begin(), AText.end());
  // Strict: an "=" inside the text or any character outside the alphabet
  // leaves the signature empty.
  auto decoded = platform::crypt::StringToBinary(
      AText, platform::crypt::CRYPT_STRING_BASE64 | platform::crypt::CRYPT_STRING_STRICT);
  return decoded ? std::move(*decoded) : TSignatureBytes();
}

TSignatureBytes ReadSignatureFile(const std::string& APath) {
  TFileStream stream(APath, FileMode::OpenRead, ShareMode::DenyWrite);
  std::string text(static_cast<std::size_t>(stream.Size()), '\0');
  stream.ReadBuffer(std::span(reinterpret_cast<std::uint8_t*>(text.data()), text.size()));
  return SignatureFromFileText(std::move(text));
}

}  // namespace varnock
