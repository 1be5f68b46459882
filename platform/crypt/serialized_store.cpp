// Reading and writing the serialized-store format.
#include "platform/crypt/internal/serialized_store.h"

#include <array>
#include <cstring>
#include <utility>

#include "platform/crypt/crypt_error.h"
#include "platform/crypt/internal/certificate_data.h"
#include "platform/crypt/internal/crl_data.h"
#include "platform/crypt/internal/dword_fields.h"

namespace platform::crypt::internal {
namespace {

// The file header: a zero version and the magic "CERT".
constexpr std::array<std::uint8_t, 8> kFileHeader{0, 0, 0, 0, 'C', 'E', 'R', 'T'};
constexpr DWORD kEndElement = 0;
constexpr DWORD kCertificateElement = 32;
constexpr DWORD kCrlElement = 33;
constexpr DWORD kCtlElement = 34;
constexpr std::size_t kElementHeaderSize = 12;

[[noreturn]] void Corrupt() {
  throw CryptError(CRYPT_E_FILE_ERROR);
}

void AppendElement(Bytes& out, DWORD id, std::span<const std::uint8_t> data) {
  AppendDword(out, id);
  AppendDword(out, X509_ASN_ENCODING);
  AppendDword(out, static_cast<DWORD>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
}

using PendingProperties = std::vector<std::pair<DWORD, std::span<const std::uint8_t>>>;

template <typename Context>
Context WithProperties(std::optional<Context> context, const PendingProperties& properties) {
  if (!context) Corrupt();
  for (const auto& [id, value] : properties) context->SetProperty(id, value);
  return std::move(*context);
}

std::optional<Certificate> CertificateOf(std::span<const std::uint8_t> der,
                                         ContextDecoding decoding) {
  if (decoding == ContextDecoding::kWhole) return Certificate::FromDer(der);
  try {
    return CertificateDecodedOnUse(der);
  } catch (const CryptError&) {
    return std::nullopt;
  }
}

// A CRL whose fields cannot be read from its encoding alone is decoded
// wholly at once.
std::optional<Crl> CrlOf(std::span<const std::uint8_t> der, ContextDecoding decoding) {
  if (decoding == ContextDecoding::kOnUse) {
    if (auto crl = CrlDecodedOnUse(der)) return crl;
  }
  return Crl::FromDer(der);
}

}  // namespace

StoreContents ParseSerializedStore(std::span<const std::uint8_t> octets, ContextDecoding decoding) {
  StoreContents contents;
  if (octets.empty()) return contents;
  if (octets.size() < kFileHeader.size() ||
      std::memcmp(octets.data(), kFileHeader.data(), kFileHeader.size()) != 0) {
    Corrupt();
  }
  std::span<const std::uint8_t> rest = octets.subspan(kFileHeader.size());
  PendingProperties properties;
  while (!rest.empty()) {
    if (rest.size() < kElementHeaderSize) Corrupt();
    const DWORD id = DwordAt(rest, 0);
    const DWORD length = DwordAt(rest, 8);
    if (id == kEndElement) break;
    if (rest.size() - kElementHeaderSize < length) Corrupt();
    const auto data = rest.subspan(kElementHeaderSize, length);
    rest = rest.subspan(kElementHeaderSize + length);
    switch (id) {
      case kCertificateElement:
        contents.certificates.push_back(WithProperties(CertificateOf(data, decoding), properties));
        properties.clear();
        break;
      case kCrlElement:
        contents.crls.push_back(WithProperties(CrlOf(data, decoding), properties));
        properties.clear();
        break;
      case kCtlElement:  // certificate trust lists are not kept here
        properties.clear();
        break;
      default:
        properties.emplace_back(id, data);
    }
  }
  if (!properties.empty()) Corrupt();  // properties of no context
  return contents;
}

Bytes SerializeStore(const StoreContents& contents) {
  Bytes out(kFileHeader.begin(), kFileHeader.end());
  for (const auto& certificate : contents.certificates) {
    for (const auto& [id, value] : certificate.StoredProperties()) AppendElement(out, id, value);
    AppendElement(out, kCertificateElement, certificate.Der());
  }
  for (const auto& crl : contents.crls) {
    for (const auto& [id, value] : crl.StoredProperties()) AppendElement(out, id, value);
    AppendElement(out, kCrlElement, crl.Der());
  }
  AppendDword(out, kEndElement);
  AppendDword(out, 0);
  AppendDword(out, 0);
  return out;
}

}  // namespace platform::crypt::internal
