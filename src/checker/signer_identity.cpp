// The signer's certificate found through the verification's signer callback.
#include "checker/signer_identity.h"

#include <functional>
#include <optional>

#include "certs/cert_description.h"
#include "checker/signature_file_reader.h"
#include "platform/crypt/cert_find.h"
#include "platform/crypt/signed_message.h"

namespace varnock {
namespace {

namespace crypt = platform::crypt;

// The full subject's buffer holds 4096 characters, its terminating zero
// included.
constexpr std::size_t kSubjectCharacters = 4095;

// The text `describe` makes of the signer's certificate, "" when there is
// none. The verification runs without content, so it never succeeds: only
// the certificate its callback is handed matters.
std::string DescribeSigner(const std::string& ASigFilePath, std::int32_t ACertIndex,
                           const std::function<std::string(const crypt::Certificate&)>& describe) {
  const TSignatureBytes signature = ReadSignatureFile(ASigFilePath);
  crypt::SignedMessage message;
  if (ACertIndex < 0 || !message.Update(signature, true)) return "";
  std::string found;
  const crypt::ContentReader no_content = [] {
    return std::optional<std::span<const std::uint8_t>>(std::span<const std::uint8_t>());
  };
  message.VerifyDetachedSignature(
      static_cast<DWORD>(ACertIndex), no_content,
      [&](const crypt::SignerInfo& signer, const crypt::CertStore& store) {
        auto certificate = crypt::FindSignerCertificate(store, signer);
        if (certificate) found = describe(*certificate);
        return certificate;
      });
  return found;
}

}  // namespace

std::string ExtractSignerName(const std::string& ASigFilePath, bool ANameOnly,
                              std::int32_t ACertIndex) {
  return DescribeSigner(ASigFilePath, ACertIndex, [&](const crypt::Certificate& certificate) {
    return ANameOnly ? ShortName(certificate)
                     : SimpleNameText(certificate.SubjectName(), kSubjectCharacters);
  });
}

std::string ExtractSignerUid(const std::string& ASigFilePath, std::int32_t ACertIndex) {
  return DescribeSigner(ASigFilePath, ACertIndex, [](const crypt::Certificate& certificate) {
    return CertField(certificate, "uid");
  });
}

}  // namespace varnock
