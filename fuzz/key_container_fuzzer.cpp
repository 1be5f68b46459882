// The key container file and the key-provider property that names it: a
// hostile file in keys/ read for a certificate bound to it, and a hostile
// property value decoded.
#include "platform/crypt/key_container.h"

#include "fuzz/fuzz_support.h"
#include "platform/crypt/cert_store.h"
#include "platform/crypt/internal/key_files.h"
#include "platform/crypt/key_provider.h"

namespace pc = platform::crypt;
using namespace varnock::testing;

namespace {

constexpr std::string_view kContainer = "fuzz-container";

// A certificate bound to the container whose file each input replaces.
const pc::Certificate& BoundCertificate() {
  static const pc::Certificate certificate = [] {
    TestAuthority root =
        TestAuthority::CreateRoot(CertificateSpec().WithSubject(Name().CommonName("Fuzz Root")));
    const TestCertificate issued =
        root.Issue(CertificateSpec().WithSubject(Name().CommonName("Fuzz Key")));
    const auto info =
        pc::CreateKeyContainer(Location::kCurrentUser, kContainer, issued.Key()->Pkcs8Der());
    pc::Certificate context = issued.Context();
    context.SetProperty(pc::CERT_KEY_PROV_INFO_PROP_ID, pc::EncodeKeyProvInfo(*info));
    return context;
  }();
  return certificate;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  varnock::fuzz::Profile();
  const pc::Certificate& certificate = BoundCertificate();
  varnock::fuzz::Input input(data, size);
  if (input.TakeByte() & 1) {
    pc::DecodeKeyProvInfo(input.Rest());
    return 0;
  }
  const std::string path = varnock::fuzz::Profile().ProfileFolder(Location::kCurrentUser) +
                           "/keys/" + std::string(kContainer);
  varnock::fuzz::WriteInput(path, input.Rest());
  pc::KeyProvider::AcquireForCertificate(certificate);
  try {
    pc::internal::LoadContainerKey(Location::kCurrentUser, kContainer);
  } catch (const std::exception&) {
  }
  return 0;
}
