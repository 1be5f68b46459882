// RSA key pairs in new containers: the lengths the provider makes, the
// files' modes, and the export policy kept with the key.
#include "platform/crypt/key_generation.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/base/error_codes.h"
#include "platform/crypt/openssl_handles.h"
#include "platform/sys/last_error.h"
#include "tests/support/temporary_profile.h"

namespace platform::crypt {
namespace {

using varnock::testing::TemporaryProfile;

std::size_t ContainerCount(const TemporaryProfile& profile) {
  std::error_code ignored;
  const std::filesystem::directory_iterator keys(
      profile.ProfileFolder(Location::kCurrentUser) + "/keys", ignored);
  return static_cast<std::size_t>(std::distance(keys, std::filesystem::directory_iterator()));
}

TEST(GenerateRsaKeyContainer, LengthsOutsideTheProviderMakeNothing) {
  TemporaryProfile profile;
  for (const std::int64_t bits : {0, 376, 383, 384, 388, 504, 16392, -1024}) {
    EXPECT_FALSE(GenerateRsaKeyContainer(Location::kCurrentUser, bits, ALLOW_EXPORT_NONE)) << bits;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(NTE_BAD_LEN)) << bits;
  }
  EXPECT_EQ(ContainerCount(profile), 0u);
  EXPECT_TRUE(IsRsaKeyLengthSupported(512));
  EXPECT_TRUE(IsRsaKeyLengthSupported(16384));
}

TEST(GenerateRsaKeyContainer, PolicyDecidesWhetherTheKeyLeaves) {
  TemporaryProfile profile;
  const auto kept = GenerateRsaKeyContainer(Location::kCurrentUser, 512, ALLOW_EXPORT_NONE);
  const auto free = GenerateRsaKeyContainer(Location::kCurrentUser, 512, ALLOW_EXPORT_FLAG);
  ASSERT_TRUE(kept && free);
  EXPECT_NE(kept->container, free->container);
  EXPECT_EQ(*kept, RsaKeyProvInfo(Location::kCurrentUser, kept->container));
  EXPECT_EQ(kept->provider, MS_ENHANCED_PROV);
  EXPECT_EQ(kept->provider_type, PROV_RSA_FULL);
  EXPECT_EQ(kept->key_spec, AT_KEYEXCHANGE);

  const std::string keys = profile.ProfileFolder(Location::kCurrentUser) + "/keys";
  struct stat file {};
  ASSERT_EQ(stat((keys + "/" + kept->container).c_str(), &file), 0);
  EXPECT_EQ(file.st_mode & 07777, 0600u);

  EXPECT_FALSE(ExportContainerKey(Location::kCurrentUser, kept->container));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(NTE_BAD_KEY_STATE));
  const auto exported = ExportContainerKey(Location::kCurrentUser, free->container);
  ASSERT_TRUE(exported);
  const unsigned char* cursor = exported->Data();
  const Pkcs8InfoPtr info(
      d2i_PKCS8_PRIV_KEY_INFO(nullptr, &cursor, static_cast<long>(exported->Size())));
  ASSERT_TRUE(info);
  // What leaves is the key alone.
  EXPECT_EQ(PKCS8_pkey_get0_attrs(info.get()), nullptr);
  const EvpPkeyPtr key(EVP_PKCS82PKEY(info.get()));
  ASSERT_TRUE(key);
  EXPECT_EQ(EVP_PKEY_get_bits(key.get()), 512);

  // An imported container carries no policy and keeps its key.
  ASSERT_TRUE(CreateKeyContainer(Location::kCurrentUser, "imported", exported->Bytes()));
  EXPECT_FALSE(ExportContainerKey(Location::kCurrentUser, "imported"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(NTE_BAD_KEY_STATE));
  EXPECT_FALSE(ExportContainerKey(Location::kCurrentUser, "missing"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(NTE_BAD_KEYSET));
}

}  // namespace
}  // namespace platform::crypt
