// PFX import with the key in a new container or kept in memory; PFX files
// written by the openssl command too.
#include "platform/crypt/pfx_import.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/base/error_codes.h"
#include "platform/crypt/internal/certificate_data.h"
#include "platform/crypt/internal/key_provider_state.h"
#include "platform/crypt/key_provider.h"
#include "platform/sys/last_error.h"
#include "tests/support/command.h"
#include "tests/support/temporary_profile.h"

namespace platform::crypt {
namespace {

using namespace varnock::testing;

struct PfxChain {
  TestAuthority root = TestAuthority::CreateRoot(
      CertificateSpec().WithKey(KeyType::kGost2012_256).WithSubject(Name().CommonName("PFX Root")));
  TestAuthority intermediate = root.IssueAuthority(
      CertificateSpec().WithKey(KeyType::kGost2012_256).WithSubject(Name().CommonName("PFX CA")));
  TestCertificate leaf = intermediate.Issue(
      CertificateSpec().WithKey(KeyType::kGost2012_512).WithSubject(Name().CommonName("PFX Leaf")));
  Bytes pfx = MakePfx(leaf, {intermediate.Certificate(), root.Certificate()}, "пароль");
};

bool HasDer(const Certificate& certificate, const TestCertificate& expected) {
  return std::ranges::equal(certificate.Der(), expected.Der());
}

TEST(Pfx, Recognised) {
  const PfxChain chain;
  EXPECT_TRUE(IsPfxBlob(chain.pfx));
  for (const Bytes& bad :
       {chain.leaf.Der(), Bytes{}, Bytes(chain.pfx.begin(), chain.pfx.end() - 1)}) {
    EXPECT_FALSE(IsPfxBlob(bad));
    SetLastError(0);
    EXPECT_FALSE(PfxImportCertStoreInMemory(bad, "пароль"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(CRYPT_E_ASN1_BADTAG));
  }
}

TEST(Pfx, ImportWithTheKeyInMemory) {
  TemporaryProfile profile;
  const PfxChain chain;
  const auto store = PfxImportCertStoreInMemory(chain.pfx, "пароль");
  ASSERT_TRUE(store);
  const auto certificates = store->Certificates();
  ASSERT_EQ(certificates.size(), 3u);
  // From the file's last certificate back: the end entity, written first, comes last.
  EXPECT_TRUE(HasDer(certificates[0], chain.root.Certificate()));
  EXPECT_TRUE(HasDer(certificates[1], chain.intermediate.Certificate()));
  EXPECT_TRUE(HasDer(certificates[2], chain.leaf));
  EXPECT_FALSE(certificates[2].Property(CERT_KEY_PROV_INFO_PROP_ID));
  const auto provider = KeyProvider::AcquireForCertificate(certificates[2]);
  ASSERT_TRUE(provider);
  EXPECT_EQ(provider->Info().provider_type, PROV_GOST_2012_512);
  EXPECT_EQ(EVP_PKEY_eq(internal::NativeKey(*provider), chain.leaf.Key()->Native()), 1);
  EXPECT_FALSE(KeyProvider::AcquireForCertificate(certificates[1]));
  EXPECT_FALSE(std::filesystem::exists(profile.ProfileFolder(Location::kCurrentUser) + "/keys"));
  // The key does not go with the certificate into a file.
  EXPECT_FALSE(CertStore::OpenSerialized(store->Serialize())
                   ->Certificates()
                   .back()
                   .Property(CERT_KEY_PROV_INFO_PROP_ID));
}

TEST(Pfx, ImportIntoANewContainerOfEitherLocation) {
  TemporaryProfile profile;
  const PfxChain chain;
  for (const Location location : {Location::kCurrentUser, Location::kLocalMachine}) {
    const auto store = PfxImportCertStore(chain.pfx, "пароль", location);
    ASSERT_TRUE(store);
    const Certificate leaf = store->Certificates()[0];
    EXPECT_TRUE(HasDer(leaf, chain.leaf));
    const auto info = DecodeKeyProvInfo(*leaf.Property(CERT_KEY_PROV_INFO_PROP_ID));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->flags, location == Location::kLocalMachine ? CRYPT_MACHINE_KEYSET : 0u);
    const std::string container = profile.ProfileFolder(location) + "/keys/" + info->container;
    EXPECT_EQ(std::filesystem::status(container).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_TRUE(KeyProvider::AcquireForCertificate(leaf));
  }
}

TEST(Pfx, WrongPasswordImportsNothing) {
  TemporaryProfile profile;
  const PfxChain chain;
  SetLastError(0);
  EXPECT_FALSE(PfxImportCertStore(chain.pfx, "wrong", Location::kCurrentUser));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(HresultFromWin32(ERROR_INVALID_PASSWORD)));
  EXPECT_EQ(platform::sys::LastErrorReason(), "PKCS12_verify_mac: mac verify failure");
  SetLastError(0);
  EXPECT_FALSE(PfxImportCertStoreInMemory(chain.pfx, "Пароль"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(HresultFromWin32(ERROR_INVALID_PASSWORD)));
  EXPECT_EQ(platform::sys::LastErrorReason(), "PKCS12_verify_mac: mac verify failure");
  EXPECT_FALSE(std::filesystem::exists(profile.ProfileFolder(Location::kCurrentUser) + "/keys"));
}

Bytes FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The chain's PFX as `openssl pkcs12 -export` writes it with the options,
// password "secret": the end entity first, then the intermediate and root.
Bytes OpensslPfx(const TemporaryProfile& profile, const PfxChain& chain,
                 const std::string& options = "") {
  const std::string key_pem = profile.PathFor("leaf.key");
  WriteFile(profile.PathFor("leaf.p8"), chain.leaf.Key()->Pkcs8Der());
  const std::string leaf_pem = chain.leaf.Pem();
  WriteFile(profile.PathFor("leaf.pem"), Bytes(leaf_pem.begin(), leaf_pem.end()));
  const std::string certificates =
      chain.intermediate.Certificate().Pem() + chain.root.Certificate().Pem();
  WriteFile(profile.PathFor("chain.pem"), Bytes(certificates.begin(), certificates.end()));
  const auto made =
      RunCommand("openssl pkey -engine gost -inform DER -in " + profile.PathFor("leaf.p8") +
                 " -out " + key_pem + " 2>&1 && openssl pkcs12 -engine gost -export " + options +
                 " -in " + profile.PathFor("leaf.pem") + " -inkey " + key_pem + " -certfile " +
                 profile.PathFor("chain.pem") + " -passout pass:secret -out " +
                 profile.PathFor("leaf.pfx") + " 2>&1");
  EXPECT_EQ(made.exit_status, 0) << made.output;
  return FileBytes(profile.PathFor("leaf.pfx"));
}

TEST(Pfx, WrittenByTheOpensslCommandEndEntityFirst) {
  TemporaryProfile profile;
  const PfxChain chain;
  const auto store = PfxImportCertStoreInMemory(OpensslPfx(profile, chain), "secret");
  ASSERT_TRUE(store);
  const auto imported = store->Certificates();
  ASSERT_EQ(imported.size(), 3u);
  EXPECT_TRUE(HasDer(imported[0], chain.root.Certificate()));
  EXPECT_TRUE(HasDer(imported[1], chain.intermediate.Certificate()));
  EXPECT_TRUE(HasDer(imported[2], chain.leaf));
  EXPECT_TRUE(KeyProvider::AcquireForCertificate(imported[2]));
}

// The SHA-1 PBEs of Windows exports and OpenSSL 1.x, which OpenSSL 3 reads
// with its legacy provider only: the certificates and the GOST key come out
// whole, in memory and into a container.
TEST(Pfx, LegacyEncryptionsOpen) {
  TemporaryProfile profile;
  const PfxChain chain;
  for (const std::string options :
       {"-legacy", "-legacy -certpbe PBE-SHA1-RC2-40 -keypbe PBE-SHA1-RC2-40",
        "-legacy -certpbe PBE-SHA1-RC4-128 -keypbe PBE-SHA1-RC4-128",
        "-legacy -certpbe PBE-SHA1-3DES -keypbe PBE-SHA1-3DES"}) {
    SCOPED_TRACE(options);
    const Bytes pfx = OpensslPfx(profile, chain, options);
    EXPECT_TRUE(VerifyPfxPassword(pfx, "secret")) << std::hex << GetLastError();
    const auto in_memory = PfxImportCertStoreInMemory(pfx, "secret");
    ASSERT_TRUE(in_memory) << std::hex << GetLastError();
    const auto imported = in_memory->Certificates();
    ASSERT_EQ(imported.size(), 3u);
    EXPECT_TRUE(HasDer(imported[0], chain.root.Certificate()));
    EXPECT_TRUE(HasDer(imported[2], chain.leaf));
    const auto provider = KeyProvider::AcquireForCertificate(imported[2]);
    ASSERT_TRUE(provider);
    EXPECT_EQ(EVP_PKEY_eq(internal::NativeKey(*provider), chain.leaf.Key()->Native()), 1);
    const auto contained = PfxImportCertStore(pfx, "secret", Location::kCurrentUser);
    ASSERT_TRUE(contained) << std::hex << GetLastError();
    EXPECT_TRUE(HasDer(contained->Certificates()[0], chain.leaf));
    EXPECT_TRUE(KeyProvider::AcquireForCertificate(contained->Certificates()[0]));
  }
}

// The public vectors of python3-cryptography-vectors: a P-256 key and its
// certificate, the certificate bag under RC2-40 and the key under 3DES,
// once with the password "cryptography" and once with an empty one.
TEST(Pfx, PublicVectorsWithLegacyEncryptionsOpen) {
  const std::string folder = "/usr/lib/python3/dist-packages/cryptography_vectors/pkcs12/";
  for (const auto& [name, password] :
       {std::pair{"cert-rc2-key-3des.p12", "cryptography"}, std::pair{"no-password.p12", ""}}) {
    SCOPED_TRACE(name);
    const Bytes pfx = FileBytes(folder + name);
    ASSERT_FALSE(pfx.empty());
    const auto store = PfxImportCertStoreInMemory(pfx, password);
    ASSERT_TRUE(store) << std::hex << GetLastError();
    const auto certificates = store->Certificates();
    ASSERT_EQ(certificates.size(), 1u);
    // A P-256 key has no provider of its own here, but it travels with its
    // certificate.
    const auto& key = internal::DataOf(certificates[0]).memory_key;
    ASSERT_TRUE(key);
    EXPECT_EQ(X509_check_private_key(internal::NativeCertificate(certificates[0]), key.get()), 1);
    EXPECT_FALSE(PfxImportCertStoreInMemory(pfx, "wrong"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(HresultFromWin32(ERROR_INVALID_PASSWORD)));
  }
}

// A PFX whose MAC holds but whose certificate bag holds no certificate.
TEST(Pfx, ContentsThatDoNotDecodeAreBadData) {
  TemporaryProfile profile;
  const PfxChain chain;
  const Bytes pfx = MakePfxWithoutReadableCertificate("secret");
  EXPECT_TRUE(IsPfxBlob(pfx));
  SetLastError(0);
  EXPECT_FALSE(PfxImportCertStoreInMemory(pfx, "secret"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(NTE_BAD_DATA));
  EXPECT_FALSE(PfxImportCertStoreInMemory(pfx, "wrong"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(HresultFromWin32(ERROR_INVALID_PASSWORD)));
}

}  // namespace
}  // namespace platform::crypt
