// Recipient files read through the XML document component.
#include "cryptor/recipient_file.h"

#include <algorithm>
#include <array>

#include "certs/cert_description.h"
#include "frame/ole_object.h"
#include "frame/variant.h"
#include "platform/base/hex_code.h"
#include "platform/crypt/key_usage.h"
#include "platform/crypt/string_encoding.h"
#include "platform/sys/last_error.h"

namespace varnock {

namespace crypt = platform::crypt;

namespace {

// The most octets of DER one certificate of a file may have.
constexpr std::size_t kLargestCertificate = 64000;

constexpr std::uint8_t kKeyEnciphermentBits = 0x30;  // dataEncipherment, keyEncipherment

// GOST R 34.10-2001, -2012 with 256 and with 512 bits: the keys the GOST
// key transport serves. The certificate's own key decides, not the
// algorithm its issuer signed it with.
constexpr std::array<std::string_view, 3> kGostKeyAlgorithms = {
    "1.2.643.2.2.19", "1.2.643.7.1.1.1.1", "1.2.643.7.1.1.1.2"};

constexpr std::size_t kLargestSubjectText = 4095;

void AddLine(std::string& text, const std::string& line) {
  if (!text.empty()) text += "\r\n";
  text += line;
}

// The certificate of element `number` when it is usable; a line for each
// problem found.
std::optional<crypt::Certificate> UsableCertificate(const std::string& base64, std::size_t number,
                                                    const std::string& path, std::string& errors) {
  const std::string where =
      "X509Certificate #" + std::to_string(number) + " in file \"" + path + "\"";
  const auto der = crypt::StringToBinary(base64, crypt::CRYPT_STRING_BASE64);
  if (!der || der->size() > kLargestCertificate) {
    AddLine(errors, "Cant decode base64 stream of " + where);
    return std::nullopt;
  }
  auto certificate = crypt::Certificate::FromDer(*der);
  if (!certificate) {
    AddLine(errors,
            "Cant recognize " + where + ". Error " + platform::base::HexCode(GetLastError()));
    return std::nullopt;
  }
  const auto usage = crypt::GetIntendedKeyUsage(*certificate);
  const std::uint8_t first = usage && !usage->empty() ? usage->front() : 0;
  bool usable = true;
  if ((first & kKeyEnciphermentBits) == 0) {
    AddLine(errors, where + ". cant be used for DATA_ENCIPHERMENT. W=" + std::to_string(first) +
                        "CN=" + SimpleNameText(certificate->SubjectName(), kLargestSubjectText));
    usable = false;
  }
  if (std::find(kGostKeyAlgorithms.begin(), kGostKeyAlgorithms.end(),
                certificate->PublicKeyAlgorithm()) == kGostKeyAlgorithms.end()) {
    AddLine(errors, where + ". doesnt support GOST.");
    usable = false;
  }
  if (!usable) return std::nullopt;
  return certificate;
}

}  // namespace

std::optional<crypt::CertStore> ReadRecipientFile(const std::string& APath,
                                                  std::string& ARecipientErrors) {
  const TOleObject document(CreateOleObject("Microsoft.XMLDOM"));
  document.Put("async", false);
  if (!VariantBool(document.Call("load", {APath}).Get())) {
    AddLine(ARecipientErrors, "\"" + APath + "\" is not well-formed XML file");
    return std::nullopt;
  }
  crypt::CertStore store = crypt::CertStore::OpenMemory();
  const TOleObject nodes(VariantObject(document.Call("selectNodes", {"//X509Certificate"}).Get()));
  const std::int32_t count = VariantInt(nodes.Get("length").Get());
  for (std::int32_t index = 0; index < count; ++index) {
    const TOleObject node(VariantObject(nodes.Call("item", {index}).Get()));
    const std::string text = VariantText(node.Get("text").Get());
    const auto certificate =
        UsableCertificate(text, static_cast<std::size_t>(index) + 1, APath, ARecipientErrors);
    if (certificate) store.AddCertificate(*certificate, crypt::CERT_STORE_ADD_REPLACE_EXISTING);
  }
  return store;
}

}  // namespace varnock
