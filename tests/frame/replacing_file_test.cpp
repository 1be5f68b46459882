// Whole files written over what a path holds: every output of the library
// that is one file goes this way.
#include "frame/replacing_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "frame/io_errors.h"
#include "frame/streams.h"
#include "platform/base/error_codes.h"
#include "platform/sys/system_messages.h"
#include "tests/frame/error_message.h"
#include "tests/support/output_targets.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace varnock;
using varnock::testing::MessageOf;
using varnock::testing::ReadFile;
using varnock::testing::TempFolder;
using varnock::testing::WriteFile;

const std::vector<std::uint8_t> kNew{'n', 'e', 'w'};

std::string Refusal(const std::string& path, DWORD code) {
  return "Cannot create file \"" + path + "\". " + platform::sys::SysErrorMessage(code);
}

TEST(WriteWholeFile, RefusesWhatAWriteInPlaceWouldRefuseAndKeepsIt) {
  TempFolder folder;
  WriteFile(folder / "read-only", "old");
  ::chmod((folder / "read-only").c_str(), 0444);
  WriteFile(folder / "held", "old");
  TFileStream holder(folder / "held", FileMode::OpenRead, ShareMode::DenyWrite);
  std::filesystem::create_directory(folder / "folder");
  const struct {
    std::string name;
    DWORD code;
  } cases[] = {
      {"read-only", ERROR_ACCESS_DENIED},
      {"held", ERROR_SHARING_VIOLATION},
      {"folder", ERROR_ACCESS_DENIED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder / c.name;
    EXPECT_EQ(MessageOf<EFCreateError>([&] { WriteWholeFile(path, kNew); }), Refusal(path, c.code));
  }
  EXPECT_EQ(ReadFile(folder / "read-only"), "old");
  EXPECT_EQ(ReadFile(folder / "held"), "old");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 3)
      << "no temporary file is left";
  ::chmod((folder / "read-only").c_str(), 0644);
}

TEST(WriteWholeFile, ReplacesAFileWritesThroughALinkAndWritesADeviceInPlace) {
  TempFolder folder;
  WriteWholeFile(folder / "new", kNew);
  EXPECT_EQ(ReadFile(folder / "new"), "new");
  WriteFile(folder / "old", "old contents");
  ::chmod((folder / "old").c_str(), 0640);
  WriteWholeFile(folder / "old", kNew);
  EXPECT_EQ(ReadFile(folder / "old"), "new");
  struct stat status {};
  ASSERT_EQ(::stat((folder / "old").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u) << "the replaced file's mode is kept";
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 2)
      << "no temporary file is left";

  WriteFile(folder / "target", "old");
  std::filesystem::create_symlink(folder / "target", folder / "link");
  WriteWholeFile(folder / "link", kNew);
  EXPECT_TRUE(std::filesystem::is_symlink(folder / "link"));
  EXPECT_EQ(ReadFile(folder / "target"), "new");

  std::filesystem::create_directory(folder / "real");
  WriteFile(folder / "real/file", "old");
  std::filesystem::create_directory_symlink(folder / "real", folder / "folder-link");
  WriteWholeFile(folder / "folder-link/file", kNew);
  EXPECT_TRUE(std::filesystem::is_symlink(folder / "folder-link"));
  EXPECT_EQ(ReadFile(folder / "real/file"), "new");
}

TEST(WriteWholeFile, WritesADeviceInPlace) {
  TempFolder folder;
  const std::string device = folder / "null";
  if (const auto reason = varnock::testing::MakeNullDevice(device)) GTEST_SKIP() << *reason;
  WriteWholeFile(device, kNew);
  EXPECT_TRUE(std::filesystem::is_character_file(std::filesystem::symlink_status(device)));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1)
      << "no temporary file is left";
}

}  // namespace
