// Certificate decode, every computed property and the seventeen fields of
// the description.
#include "platform/crypt/certificate.h"

#include "certs/cert_description.h"
#include "fuzz/fuzz_support.h"

namespace pc = platform::crypt;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto certificate = pc::Certificate::FromDer({data, size});
  if (!certificate) return 0;
  for (const DWORD id :
       {pc::CERT_SHA1_HASH_PROP_ID, pc::CERT_MD5_HASH_PROP_ID, pc::CERT_KEY_IDENTIFIER_PROP_ID,
        pc::CERT_ISSUER_SERIAL_NUMBER_MD5_HASH_PROP_ID, pc::CERT_ENHKEY_USAGE_PROP_ID,
        pc::CERT_KEY_PROV_INFO_PROP_ID}) {
    certificate->Property(id);
  }
  pc::VerifyTimeValidity(*certificate, pc::FileTimeFromUnix(1700000000));
  varnock::CertDescription(*certificate);
  varnock::SimpleNameText(certificate->IssuerName());
  return 0;
}
