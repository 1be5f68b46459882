// The enveloped-message streaming decode, fed in blocks of a size the input
// chooses: the header's queries, and a decryption attempt with a key of its
// own, which must be refused without harm.
#include "platform/crypt/enveloped_message.h"

#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/crypt/key_provider.h"

namespace pc = platform::crypt;
using namespace varnock::testing;

namespace {

const pc::KeyProvider& RecipientKey() {
  static const pc::KeyProvider key = [] {
    TestAuthority root =
        TestAuthority::CreateRoot(CertificateSpec().WithSubject(Name().CommonName("Fuzz Root")));
    const pc::Certificate installed = varnock::fuzz::Profile().Install(
        root.Issue(CertificateSpec().WithSubject(Name().CommonName("Fuzz Recipient"))),
        Location::kCurrentUser);
    return std::move(*pc::KeyProvider::AcquireForCertificate(installed));
  }();
  return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const pc::KeyProvider& key = RecipientKey();
  varnock::fuzz::Input input(data, size);
  const std::size_t block = 1 + input.TakeByte() * 8u;
  const auto octets = input.Rest();
  std::size_t plaintext = 0;
  pc::EnvelopedMessageDecoder decoder([&](std::span<const std::uint8_t> plain, bool) {
    plaintext += plain.size();
    return true;
  });
  bool asked = false;
  for (std::size_t at = 0; at < octets.size() || at == 0; at += block) {
    const auto part = octets.subspan(at, std::min(block, octets.size() - at));
    const bool final = at + block >= octets.size();
    if (!decoder.Update(part, final)) return 0;
    if (!asked && decoder.RecipientCount()) {
      asked = true;
      decoder.Type();
      std::vector<std::uint8_t> algorithm(16);
      std::size_t length = 0;
      if (!decoder.EnvelopeAlgorithm(algorithm, length)) {
        algorithm.resize(length);
        decoder.EnvelopeAlgorithm(algorithm, length);
      }
      const DWORD recipients = *decoder.RecipientCount();
      for (DWORD i = 0; i <= recipients; ++i) decoder.Recipient(i);
      if (recipients > 0) decoder.Decrypt(key, 0);
    }
    if (final) break;
  }
  return 0;
}
