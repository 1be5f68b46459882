// PFX files checked and imported for one call: the password check alone,
// and an import that leaves the key nowhere but in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/base/error_codes.h"
#include "platform/crypt/key_provider.h"
#include "platform/crypt/pfx_import.h"
#include "platform/sys/last_error.h"
#include "tests/support/temporary_profile.h"

namespace platform::crypt {
namespace {

using namespace varnock::testing;

class PfxPasswordTest : public ::testing::Test {
 protected:
  // True when nothing was written into either profile's key folder.
  bool NoKeyFiles() const {
    for (const Location location : {Location::kCurrentUser, Location::kLocalMachine}) {
      const auto keys = std::filesystem::path(m_profile.ProfileFolder(location)) / "keys";
      std::error_code ignored;
      if (std::filesystem::exists(keys) && !std::filesystem::is_empty(keys, ignored)) return false;
    }
    return true;
  }

  TemporaryProfile m_profile;
  TestAuthority m_root =
      TestAuthority::CreateRoot(CertificateSpec().WithSubject(Name().CommonName("Password Root")));
  TestCertificate m_signer =
      m_root.Issue(CertificateSpec().WithSubject(Name().CommonName("Password Signer")));
};

TEST_F(PfxPasswordTest, OnlyTheRightPasswordOpens) {
  const Bytes pfx = MakePfx(m_signer, {m_root.Certificate()}, "Пароль 1");
  EXPECT_TRUE(VerifyPfxPassword(pfx, "Пароль 1"));
  for (const char* password : {"пароль 1", "Пароль 1 ", "", "Пароль"}) {
    SetLastError(0);
    EXPECT_FALSE(VerifyPfxPassword(pfx, password)) << password;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(HresultFromWin32(ERROR_INVALID_PASSWORD)))
        << password;
  }
  // An empty password opens a PFX written with one.
  EXPECT_TRUE(VerifyPfxPassword(MakePfx(m_signer, {}, ""), ""));
  EXPECT_TRUE(NoKeyFiles());
}

TEST_F(PfxPasswordTest, OctetsThatAreNoPfx) {
  Bytes truncated = MakePfx(m_signer, {}, "x");
  truncated.resize(truncated.size() / 2);
  for (const Bytes& octets : {Bytes{}, m_signer.Der(), truncated}) {
    SetLastError(0);
    EXPECT_FALSE(VerifyPfxPassword(octets, "x"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(CRYPT_E_ASN1_BADTAG));
  }
}

TEST_F(PfxPasswordTest, TemporaryImportLeavesTheKeyNowhereElse) {
  const Bytes pfx = MakePfx(m_signer, {m_root.Certificate()}, "p");
  const auto store = PfxImportCertStoreInMemory(pfx, "p");
  ASSERT_TRUE(store);
  const std::vector<Certificate> certificates = store->Certificates();
  ASSERT_EQ(certificates.size(), 2u);
  // A copy of the context, as another store keeps it, reaches the key too.
  EXPECT_TRUE(KeyProvider::AcquireForCertificate(certificates.back().Copy()));
  CertStore other = CertStore::OpenMemory();
  const auto added = other.AddCertificate(certificates.back(), CERT_STORE_ADD_NEW);
  ASSERT_TRUE(added);
  EXPECT_TRUE(KeyProvider::AcquireForCertificate(*added));
  // Neither the profile nor a store's serialized form holds the key.
  EXPECT_TRUE(NoKeyFiles());
  const Bytes pkcs8 = m_signer.Key()->Pkcs8Der();
  for (const CertStore& holder : {*store, other}) {
    const Bytes serialized = holder.Serialize();
    EXPECT_TRUE(std::ranges::search(serialized, pkcs8).empty());
    const auto reopened = CertStore::OpenSerialized(serialized);
    ASSERT_TRUE(reopened);
    EXPECT_FALSE(KeyProvider::AcquireForCertificate(reopened->Certificates().back()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(CRYPT_E_NO_KEY_PROPERTY));
  }
}

}  // namespace
}  // namespace platform::crypt
