// Detached CMS decode and every query the product makes of a signature: the
// signers and their attributes, the certificates and CRLs, the digest and
// signature checks, an unsigned attribute added, and the message encoded
// again, which must decode as it was.
#include "platform/crypt/signed_message.h"

#include <cstdlib>

#include "fuzz/fuzz_support.h"

namespace pc = platform::crypt;

namespace {

pc::SignedMessage Decode(std::span<const std::uint8_t> octets, std::size_t first_part,
                         bool& decoded) {
  pc::SignedMessage message;
  first_part = std::min(first_part, octets.size());
  decoded = message.Update(octets.first(first_part), false) &&
            message.Update(octets.subspan(first_part), true);
  return message;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  varnock::fuzz::Input input(data, size);
  const std::size_t first_part = input.TakeByte() * 16u;
  bool decoded = false;
  pc::SignedMessage message = Decode(input.Rest(), first_part, decoded);
  if (!decoded) return 0;
  message.Type();
  message.InnerContentType();
  const std::uint8_t content[] = {'d', 'a', 't', 'a'};
  const DWORD signers = message.SignerCount().value_or(0);
  for (DWORD i = 0; i < signers; ++i) {
    message.Signer(i);
    message.SignedAttributes(i);
    message.EncodedSigner(i);
    message.VerifyContentDigest(i, content);
    message.VerifyDetachedSignature(i, content);
  }
  message.Signer(signers);
  const DWORD certificates = message.CertificateCount().value_or(0);
  for (DWORD i = 0; i < certificates; ++i) message.EncodedCertificate(i);
  message.Certificates();
  const DWORD crls = message.CrlCount().value_or(0);
  for (DWORD i = 0; i < crls; ++i) message.EncodedCrl(i);
  if (signers > 0) {
    // A time-stamp token's attribute, as time-stamping adds it.
    message.AddUnsignedAttribute(0, {"1.2.840.113549.1.9.16.2.14", {{0x05, 0x00}}});
  }
  const auto encoded = message.Encoded();
  if (!encoded) return 0;
  bool again = false;
  const pc::SignedMessage reread = Decode(*encoded, encoded->size(), again);
  if (!again || reread.SignerCount() != message.SignerCount() ||
      reread.CertificateCount() != message.CertificateCount() || reread.Encoded() != encoded) {
    std::abort();
  }
  return 0;
}
