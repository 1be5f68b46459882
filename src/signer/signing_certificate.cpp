// SigningCertificateV2 ::= SEQUENCE { certs SEQUENCE OF ESSCertIDv2 }
// ESSCertIDv2 ::= SEQUENCE { hashAlgorithm, certHash OCTET STRING,
//                            issuerSerial SEQUENCE { GeneralNames, INTEGER } }
#include "signer/signing_certificate.h"

#include "certs/hash_algorithms.h"
#include "platform/crypt/der_writer.h"
#include "platform/crypt/hashing.h"

namespace varnock {

namespace {

using platform::crypt::Bytes;
using platform::crypt::DerElementOf;

Bytes Sequence(std::initializer_list<Bytes> children) {
  return DerElementOf(0x30, std::span(children.begin(), children.size()));
}

}  // namespace

std::optional<Bytes> BuildSigningCertificateV2(const platform::crypt::Certificate& ACert,
                                               bool AWholeAttribute) {
  const THashAlg hash_alg = HashAlgForCert(ACert);
  if (hash_alg.AlgId == 0) return std::nullopt;
  const auto certificate_hash = platform::crypt::HashCertificate(hash_alg.AlgId, ACert.Der());
  if (!certificate_hash) return std::nullopt;

  // The field has a default, but it is always written, and without a NULL.
  const auto hash_oid = platform::crypt::DerOid(hash_alg.Oid);
  const auto attribute_oid = platform::crypt::DerOid(kSigningCertificateV2Oid);
  if (!hash_oid || !attribute_oid) return std::nullopt;
  const Bytes hash_algorithm = Sequence({*hash_oid});
  const auto issuer = ACert.IssuerName();
  const Bytes general_names = Sequence({DerElementOf(0xA4, issuer)});
  // The platform keeps the serial least significant first, its leading zero included.
  const auto& serial = ACert.SerialNumber();
  const Bytes serial_number = DerElementOf(0x02, Bytes(serial.rbegin(), serial.rend()));
  const Bytes cert_id = Sequence({hash_algorithm, DerElementOf(0x04, *certificate_hash),
                                  Sequence({general_names, serial_number})});
  const Bytes value = Sequence({Sequence({cert_id})});
  if (!AWholeAttribute) return value;
  return Sequence({*attribute_oid, DerElementOf(0x31, value)});
}

}  // namespace varnock
