// SigningCertificateV2 ::= SEQUENCE { certs SEQUENCE OF ESSCertIDv2 }
// ESSCertIDv2 ::= SEQUENCE { hashAlgorithm, certHash OCTET STRING,
//                            issuerSerial SEQUENCE { GeneralNames, INTEGER } }
#include "signer/signing_certificate.h"

#include "certs/hash_algorithms.h"
#include "platform/crypt/hashing.h"

namespace varnock {

namespace {

void Append(TBytes& out, const TBytes& part) {
  out.insert(out.end(), part.begin(), part.end());
}

TBytes Sequence(std::initializer_list<TBytes> children) {
  TBytes content;
  for (const TBytes& child : children) Append(content, child);
  return DerElement(0x30, content);
}

}  // namespace

std::optional<TBytes> BuildSigningCertificateV2(const platform::crypt::Certificate& ACert,
                                                bool AWholeAttribute) {
  const THashAlg hash_alg = HashAlgForCert(ACert);
  if (hash_alg.AlgId == 0) return std::nullopt;
  const auto certificate_hash = platform::crypt::HashCertificate(hash_alg.AlgId, ACert.Der());
  if (!certificate_hash) return std::nullopt;

  // The field has a default, but it is always written, and without a NULL.
  const TBytes hash_algorithm = Sequence({DerElement(0x06, DerOidContent(hash_alg.Oid))});
  const auto issuer = ACert.IssuerName();
  const TBytes general_names = Sequence({DerElement(0xA4, issuer)});
  // The platform keeps the serial least significant first, its leading zero included.
  const auto& serial = ACert.SerialNumber();
  const TBytes serial_number = DerElement(0x02, TBytes(serial.rbegin(), serial.rend()));
  const TBytes cert_id = Sequence({hash_algorithm, DerElement(0x04, *certificate_hash),
                                   Sequence({general_names, serial_number})});
  const TBytes value = Sequence({Sequence({cert_id})});
  if (!AWholeAttribute) return value;
  return Sequence(
      {DerElement(0x06, DerOidContent(kSigningCertificateV2Oid)), DerElement(0x31, value)});
}

}  // namespace varnock
