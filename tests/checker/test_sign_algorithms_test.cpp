// testSign on signatures that the openssl command makes with RSA (PKCS #1
// v1.5 and RSASSA-PSS) and ECDSA keys over SHA-2, on certificates signed
// the same way, and on NIST's own S/MIME signature of a valid PKITS path.
#include <openssl/pem.h>

#include "checker_test_support.h"

namespace varnock::testing {
namespace {

using platform::crypt::BioPtr;
using platform::crypt::X509Ptr;

constexpr const char* kNotMatching = "ЭП не соответствует файлу.";

// The openssl command's certificates: a root and a signer issued by it.
const char* const kConfiguration =
    "[req]\n"
    "distinguished_name = dn\n"
    "[dn]\n"
    "[root]\n"
    "basicConstraints = critical,CA:TRUE\n"
    "keyUsage = critical,keyCertSign,cRLSign\n"
    "subjectKeyIdentifier = hash\n"
    "[signer]\n"
    "keyUsage = critical,digitalSignature,nonRepudiation\n"
    "subjectKeyIdentifier = hash\n"
    "authorityKeyIdentifier = keyid\n";

struct KeyKind {
  const char* name;     // also the start of its files' names
  const char* new_key;  // openssl req -newkey's arguments
  const char* padding;  // the -sigopt and -keyopt of every signature, or ""
};

const KeyKind kKeyKinds[] = {
    {"rsa", "rsa:2048", ""},
    {"rsa-pss", "rsa:2048", "rsa_padding_mode:pss"},
    {"ecdsa-p256", "ec -pkeyopt ec_paramgen_curve:P-256", ""},
};

class TestSignAlgorithms : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return m_profile.PathFor(name); }

  // Runs the openssl command with the arguments; the test fails when it does.
  void Openssl(const std::string& arguments) {
    const auto result = RunCommand("openssl " + arguments + " 2>&1");
    ASSERT_EQ(result.exit_status, 0) << arguments << "\n" << result.output;
  }

  // A root and a signer of the kind, both certificates signed with
  // `certificate_digest`: <prefix>root.pem, <prefix>signer.pem and its key.
  void MakeChain(const KeyKind& kind, const std::string& prefix,
                 const std::string& certificate_digest) {
    const std::string configuration = kConfiguration;
    WriteFile(Path("openssl.cnf"), Bytes(configuration.begin(), configuration.end()));
    const std::string sigopt =
        *kind.padding ? std::string(" -sigopt ") + kind.padding : std::string();
    const std::string common = " -config " + Path("openssl.cnf") + " -nodes -newkey " +
                               kind.new_key + " -" + certificate_digest;
    Openssl("req -x509" + common + sigopt + " -keyout " + Path(prefix + "root.key") +
            " -subj /CN=Root -days 30 -extensions root -out " + Path(prefix + "root.pem"));
    Openssl("req -new" + common + " -keyout " + Path(prefix + "signer.key") +
            " -subj /CN=Signer -out " + Path(prefix + "signer.csr"));
    Openssl("x509 -req -in " + Path(prefix + "signer.csr") + " -CA " + Path(prefix + "root.pem") +
            " -CAkey " + Path(prefix + "root.key") + " -set_serial 2 -days 30 -" +
            certificate_digest + sigopt + " -extfile " + Path("openssl.cnf") +
            " -extensions signer -out " + Path(prefix + "signer.pem"));
  }

  // `openssl cms -sign` of the document by <prefix>signer, detached, DER,
  // carrying the signer and the root.
  void Sign(const KeyKind& kind, const std::string& prefix, const std::string& digest,
            const std::string& signature) {
    const std::string keyopt =
        *kind.padding ? std::string(" -keyopt ") + kind.padding : std::string();
    // -keyopt applies to the -signer before it.
    Openssl("cms -sign -binary -md " + digest + " -in " + Path("doc") + " -signer " +
            Path(prefix + "signer.pem") + " -inkey " + Path(prefix + "signer.key") + keyopt +
            " -certfile " + Path(prefix + "root.pem") + " -outform DER -out " + Path(signature));
  }

  TestCertificate ReadCertificate(const std::string& path) {
    const BioPtr file(BIO_new_file(path.c_str(), "r"));
    EXPECT_TRUE(file) << path;
    return TestCertificate(
        X509Ptr(file ? PEM_read_bio_X509(file.get(), nullptr, nullptr, nullptr) : nullptr),
        nullptr);
  }

  TemporaryProfile m_profile;
};

TEST_F(TestSignAlgorithms, SignaturesOfTheOpensslCommandVerify) {
  const Bytes document = Document(70000);
  WriteFile(Path("doc"), document);
  Bytes tampered = document;
  tampered[100] ^= 0x01;
  WriteFile(Path("tampered"), tampered);
  for (const KeyKind& kind : kKeyKinds) {
    SCOPED_TRACE(kind.name);
    const std::string prefix = std::string(kind.name) + "-";
    MakeChain(kind, prefix, "sha384");
    for (const std::string digest : {"sha256", "sha384", "sha512"}) {
      SCOPED_TRACE(digest);
      const std::string signature = prefix + digest + ".sig";
      Sign(kind, prefix, digest, signature);
      EXPECT_EQ(TestSign(Path("doc"), Path(signature), Checks()), "");
      EXPECT_EQ(TestSign(Path("tampered"), Path(signature), Checks()), kNotMatching);
    }
    // The root as a trust anchor of the profile.
    m_profile.Install(ReadCertificate(Path(prefix + "root.pem")), Location::kCurrentUser, "ROOT",
                      KeyBinding::kNone);
    EXPECT_EQ(TestSign(Path("doc"), Path(prefix + "sha256.sig"), Checks(false, true)), "");
  }
}

TEST_F(TestSignAlgorithms, GostSignaturesOfTheOpensslCommandStillVerify) {
  const Chain chain(m_profile);
  const Bytes document = Document(1000);
  WriteFile(Path("doc"), document);
  const std::string signer = chain.signer.Pem();
  WriteFile(Path("signer.pem"), Bytes(signer.begin(), signer.end()));
  WriteFile(Path("signer.p8"), chain.signer.Key()->Pkcs8Der());
  const std::string authorities = chain.issuer.Certificate().Pem() + chain.root.Certificate().Pem();
  WriteFile(Path("authorities.pem"), Bytes(authorities.begin(), authorities.end()));
  Openssl("cms -engine gost -sign -binary -md md_gost12_256 -in " + Path("doc") + " -signer " +
          Path("signer.pem") + " -inkey " + Path("signer.p8") + " -keyform DER -certfile " +
          Path("authorities.pem") + " -outform DER -out " + Path("doc.sig"));
  EXPECT_EQ(TestSign(Path("doc"), Path("doc.sig"), Checks()), "");
  WriteFile(Path("doc"), Document(1001));
  EXPECT_EQ(TestSign(Path("doc"), Path("doc.sig"), Checks()), kNotMatching);
}

// NIST's S/MIME message of PKITS 4.1.1: RSA with SHA-256, the Good CA and
// the end entity in the signature, the trust anchor and both CRLs in the
// profile. The signed data and the content it signs (the first MIME part,
// its lines ended by CR LF) come out of the message through the openssl
// command.
TEST_F(TestSignAlgorithms, NistsSmimeSignatureOfAValidPathVerifies) {
  const std::string folder = PKITS_DATA_FOLDER;
  const std::string message = folder + "/smime/SignedValidSignaturesTest1.eml";
  Openssl("cms -cmsout -in " + message + " -outform DER -out " + Path("signature.p7s"));
  Openssl("cms -verify -noverify -in " + message + " -out " + Path("content"));
  const auto der = [&](const std::string& name) { return FileOctets(folder + "/" + name); };
  const Bytes anchor = der("certs/TrustAnchorRootCertificate.crt");
  const unsigned char* cursor = anchor.data();
  m_profile.Install(
      TestCertificate(X509Ptr(d2i_X509(nullptr, &cursor, static_cast<long>(anchor.size()))),
                      nullptr),
      Location::kCurrentUser, "ROOT", KeyBinding::kNone);
  m_profile.InstallCrl(der("crls/TrustAnchorRootCRL.crl"), Location::kCurrentUser);
  m_profile.InstallCrl(der("crls/GoodCACRL.crl"), Location::kCurrentUser);

  EXPECT_EQ(TestSign(Path("content"), Path("signature.p7s"), Checks(true, true)), "");
  Bytes changed = FileOctets(Path("content"));
  changed.back() = 'X';
  WriteFile(Path("content"), changed);
  EXPECT_EQ(TestSign(Path("content"), Path("signature.p7s"), Checks(true, true)), kNotMatching);
}

}  // namespace
}  // namespace varnock::testing
