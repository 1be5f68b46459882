// PFX import of hostile octets: the blob test, the password check and the
// import into memory (which writes nothing to a profile).
#include "platform/crypt/pfx_import.h"

#include "fuzz/fuzz_support.h"
#include "platform/crypt/cert_store.h"
#include "platform/crypt/key_provider.h"

namespace pc = platform::crypt;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  varnock::fuzz::Profile();
  const std::span<const std::uint8_t> pfx(data, size);
  if (!pc::IsPfxBlob(pfx)) return 0;
  pc::VerifyPfxPassword(pfx, "password");
  const auto store = pc::PfxImportCertStoreInMemory(pfx, "password");
  if (!store) return 0;
  for (const pc::Certificate& certificate : store->Certificates()) {
    pc::KeyProvider::AcquireForCertificate(certificate);
  }
  return 0;
}
