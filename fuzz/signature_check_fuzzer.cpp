// The checker's testSign over a hostile signature file (DER or armoured
// base64) and, when the first octet asks, a hostile trusted list: the
// reader, every query the checks make of the decoded message, the chain,
// root and trusted-list checks, and the signature over the document the
// seeds sign. Revocation is left out: it would go to the network.
#include <string>

#include "checker/signature_verification.h"
#include "frame/errors.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr std::uint8_t kCheckRoot = 0x01;
constexpr std::uint8_t kWithTrustedList = 0x02;
constexpr std::uint8_t kWithKeyUsage = 0x04;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto& profile = varnock::fuzz::Profile();
  varnock::fuzz::Input input(data, size);
  const std::uint8_t mode = input.TakeByte();
  varnock::TSignatureChecks checks;
  checks.ATestRevocations = false;
  checks.ATestRoot = (mode & kCheckRoot) != 0;
  if (mode & kWithKeyUsage) checks.aKeyUsageIds = "1.3.6.1.5.5.7.3.4";
  if (mode & kWithTrustedList) {
    const std::string_view list = input.TakeText();
    checks.tslFilePath = profile.PathFor("tsl.xml");
    varnock::fuzz::WriteInput(checks.tslFilePath,
                              {reinterpret_cast<const std::uint8_t*>(list.data()), list.size()});
  }
  const std::string document = profile.PathFor("document");
  const std::string_view content = varnock::fuzz::kSignedDocument;
  varnock::fuzz::WriteInput(
      document, {reinterpret_cast<const std::uint8_t*>(content.data()), content.size()});
  const std::string signature = profile.PathFor("document.sig");
  varnock::fuzz::WriteInput(signature, input.Rest());
  try {
    varnock::TestSign(document, signature, checks);
  } catch (const varnock::Exception&) {
  }
  return 0;
}
