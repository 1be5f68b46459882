// The serialized store reader: every context with its properties, and the
// store written again, which must read back to the same octets.
#include <cstdlib>

#include "fuzz/fuzz_support.h"
#include "platform/crypt/cert_store.h"

namespace pc = platform::crypt;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto store = pc::CertStore::OpenSerialized({data, size});
  if (!store) return 0;
  for (const pc::Certificate& certificate : store->Certificates()) {
    certificate.StoredProperties();
    certificate.Property(pc::CERT_KEY_PROV_INFO_PROP_ID);
    certificate.Property(pc::CERT_FRIENDLY_NAME_PROP_ID);
  }
  for (const pc::Crl& crl : store->Crls()) crl.StoredProperties();
  const pc::Bytes written = store->Serialize();
  const auto reread = pc::CertStore::OpenSerialized(written);
  if (!reread || reread->Serialize() != written) std::abort();
  return 0;
}
