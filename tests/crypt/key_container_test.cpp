// Key containers in the profiles, the key-provider property and acquiring a
// certificate's key.
#include "platform/crypt/key_container.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/base/error_codes.h"
#include "platform/crypt/internal/key_provider_state.h"
#include "platform/crypt/key_provider.h"
#include "platform/sys/last_error.h"
#include "tests/support/temporary_profile.h"

namespace platform::crypt {
namespace {

using namespace varnock::testing;

unsigned ModeOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

TEST(KeyProvInfo, RoundTrip) {
  const KeyProvInfo info{"контейнер №1", std::string(VARNOCK_GOST_PROV), PROV_GOST_2012_256,
                         CRYPT_MACHINE_KEYSET, AT_KEYEXCHANGE};
  EXPECT_EQ(DecodeKeyProvInfo(EncodeKeyProvInfo(info)), info);
}

TEST(KeyProvInfo, TruncatedValueIsBadData) {
  Bytes value = EncodeKeyProvInfo({"c", "p", 1, 0, AT_SIGNATURE});
  for (const std::size_t size : {std::size_t{0}, std::size_t{27}, value.size() - 1}) {
    SetLastError(0);
    EXPECT_FALSE(DecodeKeyProvInfo(std::span(value).first(size)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(NTE_BAD_DATA));
  }
}

TEST(KeyContainer, PrivateFilesAndTheProviderOfEachKeyType) {
  TemporaryProfile profile;
  const struct {
    KeyType type;
    std::string_view provider;
    DWORD provider_type;
  } rows[] = {
      {KeyType::kGost2012_256, VARNOCK_GOST_PROV, PROV_GOST_2012_256},
      {KeyType::kGost2012_512, VARNOCK_GOST_PROV, PROV_GOST_2012_512},
      {KeyType::kGost2001, VARNOCK_GOST_PROV, PROV_GOST_2001_DH},
      {KeyType::kRsa, MS_ENH_RSA_AES_PROV, PROV_RSA_AES},
  };
  int index = 0;
  for (const auto& row : rows) {
    const std::string name = "key" + std::to_string(index++);
    const auto info =
        CreateKeyContainer(Location::kLocalMachine, name, TestKey::Generate(row.type)->Pkcs8Der());
    ASSERT_TRUE(info);
    EXPECT_EQ(*info, (KeyProvInfo{name, std::string(row.provider), row.provider_type,
                                  CRYPT_MACHINE_KEYSET, AT_KEYEXCHANGE}));
    EXPECT_EQ(ModeOf(profile.ProfileFolder(Location::kLocalMachine) + "/keys/" + name), 0600u);
  }
  EXPECT_EQ(ModeOf(profile.ProfileFolder(Location::kLocalMachine) + "/keys"), 0700u);
}

TEST(KeyContainer, RefusesExistingAndBadNamesAndNonKeys) {
  TemporaryProfile profile;
  const Bytes key = TestKey::Generate(KeyType::kGost2012_256)->Pkcs8Der();
  ASSERT_TRUE(CreateKeyContainer(Location::kCurrentUser, "mine", key));
  EXPECT_FALSE(CreateKeyContainer(Location::kCurrentUser, "mine", key));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(NTE_EXISTS));
  for (const std::string& name :
       {std::string(), std::string(".hidden"), std::string("a/b"), std::string("..\\x"),
        std::string("new\nline"), std::string(256, 'n')}) {
    SetLastError(0);
    EXPECT_FALSE(CreateKeyContainer(Location::kCurrentUser, name, key));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(NTE_BAD_KEYSET_PARAM));
  }
  EXPECT_FALSE(CreateKeyContainer(Location::kCurrentUser, "junk", Bytes{0x30, 0x00}));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(NTE_BAD_DATA));
  EXPECT_FALSE(
      std::filesystem::exists(profile.ProfileFolder(Location::kCurrentUser) + "/keys/junk"));

  EXPECT_TRUE(DeleteKeyContainer(Location::kCurrentUser, "mine"));
  EXPECT_FALSE(DeleteKeyContainer(Location::kCurrentUser, "mine"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(NTE_BAD_KEYSET));
}

TEST(KeyProvider, AcquiresTheBoundKeyOfEitherLocation) {
  TemporaryProfile profile;
  const auto root = TestAuthority::CreateRoot(CertificateSpec());
  for (const Location location : {Location::kCurrentUser, Location::kLocalMachine}) {
    const auto issued = root.Issue(CertificateSpec().WithKey(KeyType::kGost2012_512));
    const Certificate installed = profile.Install(issued, location);
    const auto provider = KeyProvider::AcquireForCertificate(installed);
    ASSERT_TRUE(provider) << std::hex << GetLastError();
    EXPECT_EQ(provider->KeySpec(), AT_KEYEXCHANGE);
    EXPECT_EQ(provider->Info().container, profile.ContainerName(issued));
    EXPECT_EQ(EVP_PKEY_eq(internal::NativeKey(*provider), issued.Key()->Native()), 1);
  }
}

TEST(KeyProvider, FailuresHaveThePlatformsCodes) {
  TemporaryProfile profile;
  const auto root = TestAuthority::CreateRoot(CertificateSpec());
  const auto issued = root.Issue(CertificateSpec());

  SetLastError(0);
  EXPECT_FALSE(KeyProvider::AcquireForCertificate(issued.Context()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(CRYPT_E_NO_KEY_PROPERTY));

  Certificate bound = profile.Install(issued, Location::kCurrentUser);
  const std::string container =
      profile.ProfileFolder(Location::kCurrentUser) + "/keys/" + profile.ContainerName(issued);

  WriteFile(container, Bytes{0x30, 0x03, 0x02, 0x01, 0x00});
  EXPECT_FALSE(KeyProvider::AcquireForCertificate(bound));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(NTE_BAD_DATA));

  WriteFile(container, root.Certificate().Key()->Pkcs8Der());  // someone else's key
  EXPECT_FALSE(KeyProvider::AcquireForCertificate(bound));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(NTE_BAD_PUBLIC_KEY));

  std::filesystem::remove(container);
  EXPECT_FALSE(KeyProvider::AcquireForCertificate(bound));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(NTE_BAD_KEYSET));

  bound.SetProperty(CERT_KEY_PROV_INFO_PROP_ID, Bytes{1, 2, 3});
  EXPECT_FALSE(KeyProvider::AcquireForCertificate(bound));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(NTE_BAD_DATA));
}

}  // namespace
}  // namespace platform::crypt
