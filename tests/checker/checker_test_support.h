// Shared by the checker's tests: a GOST chain of root, intermediate and
// signer, detached signatures of a document carrying the certificates in a
// chosen order, and the files a check reads.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "checker/signature_verification.h"
#include "platform/crypt/key_provider.h"
#include "platform/crypt/signed_message.h"
#include "tests/signer/signer_test_support.h"

namespace varnock::testing {

using platform::crypt::Certificate;
using platform::crypt::KeyProvider;
using platform::crypt::testing::DigestOidFor;
using platform::crypt::testing::Document;

inline CertificateSpec Spec(KeyType type, const std::string& name, std::time_t from,
                            std::time_t to) {
  return CertificateSpec()
      .WithKey(type)
      .WithSubject(Name().CommonName(name))
      .WithValidity(from, to);
}

// testSign's answers that several suites expect.
constexpr const char* kNotAChain =
    "Набор сертификатов в подписи не представляет собой цепочку подписанных сертификатов.";
constexpr const char* kRevoked =
    "Один из представленных в подписи сертификатов содержится в списке отозванных.";
constexpr const char* kNoRevocationCheck =
    "Не удалась проверка одного из сертификатов в подписи на наличие в списке отозванных.";
constexpr const char* kOffline =
    "Не удалось установить соединение с точкой распространения списка отозванных сертификатов "
    "для одного из сертификатов в подписи.";

// The root's name. Short, so that a SET OF sorted by encoding holds the
// chain root first, as openssl cms writes it.
constexpr const char* kRootName = "R";

// Root, intermediate authority and signer; the signer's key is installed so
// that it can sign. The authorities outlive the signer, so validities nest.
struct Chain {
  explicit Chain(TemporaryProfile& profile, KeyType key_type = KeyType::kGost2012_256,
                 CertificateSpec signer_spec = {},
                 CertificateSpec issuer_spec = Spec(KeyType::kGost2012_256, "Intermediate",
                                                    Now() - 5 * kDay, Now() + 1000 * kDay))
      : type(key_type),
        root(TestAuthority::CreateRoot(
            Spec(key_type, kRootName, Now() - 10 * kDay, Now() + 3650 * kDay))),
        issuer(root.IssueAuthority(issuer_spec.WithKey(key_type))),
        signer(issuer.Issue(signer_spec.WithKey(key_type).WithSubject(
            Name().Surname("Петров").GivenName("Пётр").CommonName("Петров Пётр")))),
        context(profile.Install(signer, Location::kCurrentUser)) {}

  // The chain leaf first.
  std::vector<Certificate> LeafFirst() const {
    return {context, issuer.Certificate().Context(), root.Certificate().Context()};
  }

  KeyType type;
  TestAuthority root;
  TestAuthority issuer;
  TestCertificate signer;
  Certificate context;
};

// A detached signature of the document by the certificate's installed key,
// carrying `certificates` in this order.
inline Bytes SignWith(const Certificate& signer, KeyType type,
                      const std::vector<Certificate>& certificates, const Bytes& document) {
  const auto key = KeyProvider::AcquireForCertificate(signer);
  EXPECT_TRUE(key);
  if (!key) return {};
  platform::crypt::SignerEncodeInfo info{signer, &*key, DigestOidFor(type), {}, {}};
  auto encoder = platform::crypt::SignedMessageEncoder::OpenDetached(info, certificates);
  EXPECT_TRUE(encoder);
  if (!encoder) return {};
  return platform::crypt::testing::StreamAndEncode(*encoder, document);
}

// The files of one check, in the profile's folder.
struct SignedFiles {
  std::string data;
  std::string signature;
};

inline SignedFiles WriteSigned(const TemporaryProfile& profile, const Bytes& document,
                               const Bytes& signature, const std::string& name = "doc") {
  SignedFiles files{profile.PathFor(name), profile.PathFor(name + ".sig")};
  WriteFile(files.data, document);
  WriteFile(files.signature, signature);
  return files;
}

// Checks without revocation and root trust unless asked for.
inline TSignatureChecks Checks(bool revocations = false, bool root = false) {
  TSignatureChecks checks;
  checks.ATestRevocations = revocations;
  checks.ATestRoot = root;
  return checks;
}

}  // namespace varnock::testing

namespace varnock::testing {

// The octets in base64 between armour lines, 64 characters a line, each
// line ended by `line_end`; `dashes` opens the armour lines.
inline std::string Armoured(const Bytes& octets, const std::string& line_end = "\r\n",
                            const std::string& dashes = "----- ") {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string base64;
  for (std::size_t i = 0; i < octets.size(); i += 3) {
    const std::uint32_t group = (octets[i] << 16) |
                                (i + 1 < octets.size() ? octets[i + 1] << 8 : 0) |
                                (i + 2 < octets.size() ? octets[i + 2] : 0);
    base64 += kAlphabet[(group >> 18) & 63];
    base64 += kAlphabet[(group >> 12) & 63];
    base64 += i + 1 < octets.size() ? kAlphabet[(group >> 6) & 63] : '=';
    base64 += i + 2 < octets.size() ? kAlphabet[group & 63] : '=';
  }
  std::string text = dashes + "BEGIN PKCS7-----" + line_end;
  for (std::size_t i = 0; i < base64.size(); i += 64) text += base64.substr(i, 64) + line_end;
  return text + dashes + "END PKCS7-----" + line_end;
}

inline Bytes OctetsOf(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

// `openssl cms -sign` of the document: detached, DER, the signer's chain
// added; with `by_key_identifier` the signer named by its subject key
// identifier.
inline Bytes PeerSignature(const TemporaryProfile& profile, const TestCertificate& signer,
                           const std::vector<TestCertificate>& chain, KeyType type,
                           const Bytes& document, bool by_key_identifier = false) {
  const std::string config = profile.PathFor("openssl-gost.cnf");
  WriteFile(config,
            "openssl_conf = o\n[o]\nengines = e\n[e]\ngost = g\n[g]\nengine_id = gost\n"
            "default_algorithms = ALL\n");
  WriteFile(profile.PathFor("peer-signer.pem"), OctetsOf(signer.Pem()));
  WriteFile(profile.PathFor("peer-key.der"), signer.Key()->Pkcs8Der());
  std::string pem;
  for (const TestCertificate& certificate : chain) pem += certificate.Pem();
  WriteFile(profile.PathFor("peer-chain.pem"), OctetsOf(pem));
  WriteFile(profile.PathFor("peer-doc"), document);
  const auto result =
      RunCommand("OPENSSL_CONF='" + config + "' openssl cms -sign -binary -outform DER -md " +
                 (type == KeyType::kGost2012_512 ? "md_gost12_512" : "md_gost12_256") + " -in '" +
                 profile.PathFor("peer-doc") + "' -signer '" + profile.PathFor("peer-signer.pem") +
                 "' -inkey '" + profile.PathFor("peer-key.der") + "' -keyform DER -certfile '" +
                 profile.PathFor("peer-chain.pem") + "'" + (by_key_identifier ? " -keyid" : "") +
                 " -out '" + profile.PathFor("peer.sig") + "' 2>&1");
  EXPECT_EQ(result.exit_status, 0) << result.output;
  const auto signature = ReadFile(profile.PathFor("peer.sig"));
  return signature ? OctetsOf(*signature) : Bytes{};
}

}  // namespace varnock::testing
