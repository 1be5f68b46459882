// Shared by the signed-message tests: a GOST chain of root, intermediate
// authority and signer with its key installed in a temporary profile, the
// two attributes the product passes, streaming a document through an
// encoder, and the openssl CLI as the peer that judges a signature.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/crypt/der_writer.h"
#include "platform/crypt/internal/signed_message_layout.h"
#include "platform/crypt/key_provider.h"
#include "platform/crypt/signed_message.h"
#include "platform/sys/last_error.h"
#include "tests/support/command.h"
#include "tests/support/temporary_profile.h"

namespace platform::crypt::testing {

using namespace varnock::testing;

inline const char* DigestOidFor(KeyType type) {
  return type == KeyType::kGost2012_512 ? "1.2.643.7.1.1.2.3" : "1.2.643.7.1.1.2.2";
}

// Root, intermediate and signer of one key type. Subjects of growing length
// make the encodings grow from root to signer, so the order signer, issuer,
// root is the reverse of the order a SET OF sorts them into.
struct SigningChain {
  SigningChain(TemporaryProfile& profile, KeyType type)
      : root(TestAuthority::CreateRoot(
            CertificateSpec().WithKey(type).WithSubject(Name().CommonName("R")))),
        issuer(root.IssueAuthority(CertificateSpec().WithKey(type).WithSubject(
            Name().CommonName("Intermediate authority of the tests")))),
        signer(issuer.Issue(
            CertificateSpec()
                .WithKey(type)
                // the top bit set; each key type its own, as the issuers' names are equal
                .WithSerial({0x9F, 0x01, static_cast<std::uint8_t>(type)})
                .WithSubject(Name()
                                 .Surname("Иванов")
                                 .GivenName("Иван Иванович")
                                 .CommonName("Иванов Иван Иванович")
                                 .Organization("Организация подписанта")))),
        context(profile.Install(signer, Location::kCurrentUser)),
        key(*KeyProvider::AcquireForCertificate(context)),
        digest_oid(DigestOidFor(type)) {}

  // The chain in the order the product gives it.
  std::vector<Certificate> Certificates() const {
    return {context, issuer.Certificate().Context(), root.Certificate().Context()};
  }

  TestAuthority root;
  TestAuthority issuer;
  TestCertificate signer;
  Certificate context;
  KeyProvider key;
  std::string digest_oid;
};

// One DER element of the concatenated parts.
inline Bytes Der(std::uint8_t tag, const std::vector<Bytes>& parts) {
  return DerElementOf(tag, parts);
}

// The signing time 2024-01-02 00:15:00 UTC as UTCTime.
inline Bytes SigningTime() {
  const std::string text = "240102001500Z";
  Bytes value;
  AppendDerElement(value, 0x17, Bytes(text.begin(), text.end()));
  return value;
}

// SigningCertificateV2 of the signer: one ESSCertIDv2 with the hash OID
// without parameters, the certificate's hash, and the issuer and serial.
inline Bytes SigningCertificateV2(const SigningChain& chain, const Bytes& certificate_hash) {
  const Bytes algorithm = Der(0x30, {*DerOid(chain.digest_oid)});
  Bytes hash;
  AppendDerElement(hash, 0x04, certificate_hash);
  const auto issuer_name = chain.context.IssuerName();
  const Bytes general_names =
      Der(0x30, {Der(0xA4, {Bytes(issuer_name.begin(), issuer_name.end())})});
  const Bytes& serial = chain.context.SerialNumber();
  Bytes integer;
  AppendDerElement(integer, 0x02, Bytes(serial.rbegin(), serial.rend()));
  const Bytes issuer_serial = Der(0x30, {general_names, integer});
  const Bytes cert_id = Der(0x30, {algorithm, hash, issuer_serial});
  return Der(0x30, {Der(0x30, {cert_id})});
}

inline constexpr char kSigningCertificateV2Oid[] = "1.2.840.113549.1.9.16.2.47";

// A document of `size` octets of a fixed pattern.
inline Bytes Document(std::size_t size) {
  Bytes document(size);
  for (std::size_t i = 0; i < size; ++i) document[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return document;
}

// Streams the document through the encoder as the product does: chunks of
// 1 MiB, the last one (shorter, possibly empty) marked final. Returns the
// encoded message.
inline Bytes StreamAndEncode(SignedMessageEncoder& encoder, const Bytes& document) {
  constexpr std::size_t kChunk = 1u << 20;
  std::size_t offset = 0;
  for (;;) {
    const std::size_t size = std::min(kChunk, document.size() - offset);
    const bool final = size < kChunk;
    EXPECT_TRUE(encoder.Update(std::span(document).subspan(offset, size), final))
        << std::hex << GetLastError();
    offset += size;
    if (final) break;
  }
  const auto size = encoder.EncodedSize();
  const auto encoded = encoder.Encoded();
  EXPECT_TRUE(size && encoded) << std::hex << GetLastError();
  if (!encoded) return {};
  EXPECT_EQ(*size, encoded->size());
  return *encoded;
}

// `openssl cms -verify` of a detached DER signature over the document
// against the roots, with the GOST engine loaded by a configuration file of
// the test's own. Success when the peer accepts the signature; a failure
// carries what the peer printed.
inline ::testing::AssertionResult PeerAccepts(const TemporaryProfile& profile,
                                              const Bytes& signature, const Bytes& document,
                                              const std::vector<const TestAuthority*>& roots) {
  const std::string config = profile.PathFor("openssl-gost.cnf");
  WriteFile(config,
            "openssl_conf = o\n[o]\nengines = e\n[e]\ngost = g\n[g]\nengine_id = gost\n"
            "default_algorithms = ALL\n");
  std::string pem;
  for (const TestAuthority* root : roots) pem += root->Certificate().Pem();
  WriteFile(profile.PathFor("roots.pem"), pem);
  WriteFile(profile.PathFor("doc.sig"), signature);
  WriteFile(profile.PathFor("doc"), document);
  const auto result = RunCommand(
      "OPENSSL_CONF='" + config + "' openssl cms -verify -binary " + "-inform DER -in '" +
      profile.PathFor("doc.sig") + "' -content '" + profile.PathFor("doc") + "' -CAfile '" +
      profile.PathFor("roots.pem") + "' -purpose any -out /dev/null 2>&1");
  if (result.exit_status == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "openssl cms -verify: " << result.output;
}

}  // namespace platform::crypt::testing
