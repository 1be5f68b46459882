// Open files: access, creation, sharing between handles and processes, and
// reading, writing and seeking.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/base/error_codes.h"
#include "platform/sys/file_system.h"
#include "platform/sys/last_error.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace platform::sys;
using varnock::testing::ReadFile;
using varnock::testing::TempFolder;
using varnock::testing::WriteFile;

constexpr DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;
constexpr DWORD kShareBoth = FILE_SHARE_READ | FILE_SHARE_WRITE;

std::span<const std::uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

struct Handle {
  DWORD access;
  DWORD share;
};

TEST(File, SharingDecidesWhetherASecondHandleOpens) {
  TempFolder folder;
  const std::string path = folder / "shared.bin";
  WriteFile(path, "content");
  const Handle exclusive_read{GENERIC_READ, 0};
  const Handle exclusive_write{kReadWrite, 0};
  const Handle deny_write_read{GENERIC_READ, FILE_SHARE_READ};
  const Handle deny_write_write{kReadWrite, FILE_SHARE_READ};
  const Handle deny_none_read{GENERIC_READ, kShareBoth};
  const Handle deny_none_write{kReadWrite, kShareBoth};
  const struct {
    Handle first;
    Handle second;
    bool opens;
    const char* reason;
  } cases[] = {
      {exclusive_read, exclusive_read, false, "no sharing keeps out readers"},
      {exclusive_read, deny_none_read, false, "even those who share everything"},
      {deny_none_read, exclusive_read, false, "an exclusive open needs the file alone"},
      {exclusive_write, deny_none_write, false, "no sharing keeps out writers"},
      {deny_write_read, deny_write_read, true, "readers who deny writing"},
      {deny_write_read, deny_none_read, true, "a reader beside a reader"},
      {deny_write_write, deny_none_read, false, "a writer that denies writing"},
      {deny_none_write, deny_none_write, true, "writers who share everything"},
      {deny_none_read, deny_none_write, true, "a writer beside a sharing reader"},
  };
  for (const auto& c : cases) {
    File first = File::Open(path, c.first.access, c.first.share, OPEN_EXISTING);
    ASSERT_TRUE(first.IsOpen()) << c.reason;
    SetLastError(ERROR_SUCCESS);
    File second = File::Open(path, c.second.access, c.second.share, OPEN_EXISTING);
    EXPECT_EQ(second.IsOpen(), c.opens) << c.reason;
    if (!c.opens) {
      EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION) << c.reason;
    }
  }
}

TEST(File, AnExclusiveHandleKeepsOutOtherProcesses) {
  TempFolder folder;
  const std::string path = folder / "locked.bin";
  WriteFile(path, "content");
  File holder = File::Open(path, GENERIC_READ, 0, OPEN_EXISTING);
  ASSERT_TRUE(holder.IsOpen());
  const pid_t child = ::fork();
  if (child == 0) {
    File other = File::Open(path, GENERIC_READ, kShareBoth, OPEN_EXISTING);
    ::_exit(!other.IsOpen() && GetLastError() == ERROR_SHARING_VIOLATION ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  holder.Close();
  EXPECT_TRUE(File::Open(path, GENERIC_READ, 0, OPEN_EXISTING).IsOpen()) << "closing releases";
}

TEST(File, ARefusedReplacementLeavesTheFileIntact) {
  TempFolder folder;
  const std::string path = folder / "keep.txt";
  WriteFile(path, "precious");
  File reader = File::Open(path, GENERIC_READ, 0, OPEN_EXISTING);
  ASSERT_TRUE(reader.IsOpen());
  for (const DWORD creation : {CREATE_ALWAYS, TRUNCATE_EXISTING}) {
    EXPECT_FALSE(File::Open(path, kReadWrite, 0, creation).IsOpen());
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(ReadFile(path), "precious");
  }
}

TEST(File, CreationModes) {
  TempFolder folder;
  const std::string existing = folder / "existing.txt";
  WriteFile(existing, "old text");
  {
    File file = File::Open(existing, kReadWrite, 0, CREATE_ALWAYS);
    ASSERT_TRUE(file.IsOpen());
  }
  EXPECT_EQ(ReadFile(existing), "") << "CREATE_ALWAYS replaces";
  WriteFile(existing, "old text");
  EXPECT_TRUE(File::Open(existing, kReadWrite, 0, OPEN_ALWAYS).IsOpen());
  EXPECT_EQ(ReadFile(existing), "old text") << "OPEN_ALWAYS keeps";
  EXPECT_TRUE(File::Open(existing, kReadWrite, 0, TRUNCATE_EXISTING).IsOpen());
  EXPECT_EQ(ReadFile(existing), "");
  EXPECT_TRUE(File::Open(folder / "new1", kReadWrite, 0, CREATE_NEW).IsOpen());
  EXPECT_TRUE(File::Open(folder.Path() + "\\new2", GENERIC_WRITE, 0, OPEN_ALWAYS).IsOpen());
  EXPECT_EQ(ReadFile(folder / "new2"), "") << "backslashes name the same place";
  EXPECT_EQ(GetFileAttributes(folder / "new1"), FILE_ATTRIBUTE_ARCHIVE);
}

TEST(File, FailuresCarryTheirCodes) {
  TempFolder folder;
  WriteFile(folder / "file", "x");
  WriteFile(folder / "readonly", "x");
  ::chmod((folder / "readonly").c_str(), 0444);
  ::mkdir((folder / "dir").c_str(), 0755);
  const struct {
    std::string name;
    DWORD access;
    DWORD creation;
    DWORD code;
    const char* reason;
  } cases[] = {
      {"missing", GENERIC_READ, OPEN_EXISTING, ERROR_FILE_NOT_FOUND, "no such file"},
      {"missing/x", GENERIC_READ, OPEN_EXISTING, ERROR_PATH_NOT_FOUND, "no such folder"},
      {"missing/x", kReadWrite, CREATE_ALWAYS, ERROR_PATH_NOT_FOUND, "nowhere to create"},
      {"file/x", GENERIC_READ, OPEN_EXISTING, ERROR_PATH_NOT_FOUND, "a file as folder"},
      {"file", kReadWrite, CREATE_NEW, ERROR_FILE_EXISTS, "CREATE_NEW on a file"},
      {"readonly", kReadWrite, OPEN_EXISTING, ERROR_ACCESS_DENIED, "writing a read-only file"},
      {"readonly", kReadWrite, CREATE_ALWAYS, ERROR_ACCESS_DENIED, "replacing one"},
      {"dir", GENERIC_READ, OPEN_EXISTING, ERROR_ACCESS_DENIED, "a folder"},
      {"dir", kReadWrite, OPEN_EXISTING, ERROR_ACCESS_DENIED, "writing a folder"},
      {"file", GENERIC_READ, CREATE_ALWAYS, ERROR_INVALID_PARAMETER, "replacing unwritable"},
      {"file", GENERIC_READ, 9, ERROR_INVALID_PARAMETER, "no such creation mode"},
  };
  for (const auto& c : cases) {
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(File::Open(folder / c.name, c.access, 0, c.creation).IsOpen()) << c.reason;
    EXPECT_EQ(GetLastError(), c.code) << c.reason;
  }
  EXPECT_EQ(ReadFile(folder / "readonly"), "x");
  EXPECT_TRUE(File::Open(folder / "readonly", GENERIC_READ, 0, OPEN_EXISTING).IsOpen());
}

TEST(File, ReadsWritesSeeksAndCuts) {
  TempFolder folder;
  File file = File::Open(folder / "data", kReadWrite, 0, CREATE_NEW);
  ASSERT_TRUE(file.IsOpen());
  ASSERT_TRUE(file.Write(Bytes("0123456789")));
  EXPECT_EQ(file.Seek(0, FILE_CURRENT), 10);
  EXPECT_EQ(file.Seek(-4, FILE_END), 6);
  std::vector<std::uint8_t> buffer(8);
  EXPECT_EQ(file.Read(buffer), 4u) << "short only at the end";
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 4), "6789");
  EXPECT_EQ(file.Read(buffer), 0u);
  EXPECT_EQ(file.Seek(0, FILE_CURRENT), 10) << "where the reads left it";
  EXPECT_EQ(file.Seek(3, FILE_BEGIN), 3);
  ASSERT_TRUE(file.SetEndOfFile());
  EXPECT_EQ(file.Seek(0, FILE_END), 3);
  EXPECT_EQ(file.Seek(-4, FILE_CURRENT), std::nullopt);
  EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
  EXPECT_EQ(file.Seek(0, FILE_CURRENT), 3) << "a refused seek moves nothing";
  EXPECT_EQ(file.Seek(0, 7), std::nullopt);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  file.Close();
  EXPECT_EQ(file.Seek(0, FILE_CURRENT), std::nullopt);
  EXPECT_EQ(ReadFile(folder / "data"), "012");
  EXPECT_EQ(file.Read(buffer), std::nullopt);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(File, AHandleDoesOnlyWhatItWasOpenedFor) {
  TempFolder folder;
  WriteFile(folder / "data", "abc");
  File reader = File::Open(folder / "data", GENERIC_READ, kShareBoth, OPEN_EXISTING);
  File writer = File::Open(folder / "data", GENERIC_WRITE, kShareBoth, OPEN_EXISTING);
  std::vector<std::uint8_t> buffer(3);
  EXPECT_FALSE(reader.Write(Bytes("x")));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(reader.SetEndOfFile());
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(writer.Read(buffer), std::nullopt);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(reader.Read(buffer), 3u);
  EXPECT_TRUE(writer.Write(Bytes("x")));
  EXPECT_EQ(ReadFile(folder / "data"), "xbc");
}

TEST(File, MovingKeepsOneOwner) {
  TempFolder folder;
  File first = File::Open(folder / "moved", kReadWrite, 0, CREATE_NEW);
  File second = std::move(first);
  EXPECT_FALSE(first.IsOpen());  // NOLINT(bugprone-use-after-move): the moved-from state
  EXPECT_TRUE(second.IsOpen());
  EXPECT_FALSE(File::Open(folder / "moved", GENERIC_READ, kShareBoth, OPEN_EXISTING).IsOpen());
  second = File();
  EXPECT_TRUE(File::Open(folder / "moved", GENERIC_READ, 0, OPEN_EXISTING).IsOpen());
}

}  // namespace
