// The profile folders: which variable names them, and their creation with
// private rights.
#include "platform/sys/profiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/base/error_codes.h"
#include "platform/sys/last_error.h"
#include "tests/support/temp_folder.h"

namespace {

using platform::sys::CreateProfileFolder;
using platform::sys::Profile;
using platform::sys::ProfileFolder;
using varnock::testing::ScopedEnvironment;
using varnock::testing::TempFolder;

struct Variables {
  std::optional<std::string> user_profile;
  std::optional<std::string> machine_profile;
  std::optional<std::string> data_home;
  std::optional<std::string> home;
};

TEST(Profiles, FolderComesFromTheFirstVariableSet) {
  struct Case {
    Variables variables;
    std::optional<std::string> user;
    std::string machine;
    const char* reason;
  };
  const Case cases[] = {
      {{"/p/user", "/p/machine", "/d", "/h"}, "/p/user", "/p/machine", "profiles given"},
      {{"/p/user//", "/p/machine/", {}, {}}, "/p/user", "/p/machine", "trailing slashes go"},
      {{{}, {}, "/d", "/h"}, "/d/varnock-profile", "/var/lib/varnock-profile", "data home"},
      {{"", "", "", "/h"},
       "/h/.local/share/varnock-profile",
       "/var/lib/varnock-profile",
       "empty counts as unset"},
      {{{}, {}, {}, {}}, std::nullopt, "/var/lib/varnock-profile", "no home at all"},
  };
  for (const Case& test : cases) {
    ScopedEnvironment user("VARNOCK_USER_PROFILE", test.variables.user_profile);
    ScopedEnvironment machine("VARNOCK_MACHINE_PROFILE", test.variables.machine_profile);
    ScopedEnvironment data_home("XDG_DATA_HOME", test.variables.data_home);
    ScopedEnvironment home("HOME", test.variables.home);
    EXPECT_EQ(ProfileFolder(Profile::kCurrentUser), test.user) << test.reason;
    EXPECT_EQ(ProfileFolder(Profile::kLocalMachine), test.machine) << test.reason;
  }
}

TEST(Profiles, CreatesTheUsersFolderPrivately) {
  TempFolder root;
  ScopedEnvironment user("VARNOCK_USER_PROFILE", root / "a/b/profile");
  ASSERT_TRUE(CreateProfileFolder(Profile::kCurrentUser));
  ASSERT_TRUE(CreateProfileFolder(Profile::kCurrentUser));  // again: already there
  for (const char* folder : {"a", "a/b", "a/b/profile"}) {
    struct stat status {};
    ASSERT_EQ(::stat((root / folder).c_str(), &status), 0) << folder;
    EXPECT_EQ(status.st_mode & 0777, 0700u) << folder;
  }
}

TEST(Profiles, CreatingFailsWithTheWindowsCode) {
  TempFolder root;
  varnock::testing::WriteFile(root / "file", "");
  struct Case {
    std::optional<std::string> folder;
    DWORD expected;
  };
  const Case cases[] = {
      {root / "file/profile", ERROR_PATH_NOT_FOUND},  // a file where a folder should be
      {root / "file", ERROR_DIRECTORY},               // the profile itself is a file
  };
  for (const Case& test : cases) {
    ScopedEnvironment machine("VARNOCK_MACHINE_PROFILE", test.folder);
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(CreateProfileFolder(Profile::kLocalMachine));
    EXPECT_EQ(GetLastError(), test.expected) << *test.folder;
  }
  ScopedEnvironment user("VARNOCK_USER_PROFILE", std::nullopt);
  ScopedEnvironment data_home("XDG_DATA_HOME", std::nullopt);
  ScopedEnvironment home("HOME", std::nullopt);
  EXPECT_FALSE(CreateProfileFolder(Profile::kCurrentUser));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

}  // namespace
