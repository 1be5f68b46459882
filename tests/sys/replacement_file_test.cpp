// Replacement files: the target keeps its old content until the commit, gets
// the whole new one then, and nothing else is ever left in its folder.
#include "platform/sys/replacement_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/error_codes.h"
#include "platform/sys/last_error.h"
#include "tests/support/temp_folder.h"

namespace {

using platform::sys::ReplacementFile;
using varnock::testing::ReadFile;
using varnock::testing::RegularFilesBelow;
using varnock::testing::TempFolder;
using varnock::testing::WriteFile;
using Naming = ReplacementFile::Naming;
using Permissions = ReplacementFile::Permissions;

std::span<const std::uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// An open folder descriptor for the test's lifetime.
struct Folder {
  explicit Folder(const std::string& path) : fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY)) {}
  ~Folder() { ::close(fd); }
  int fd;
};

enum class Where { Beside, InFolderNamed, InFolderUnnamed };

std::optional<ReplacementFile> Make(Where where, const TempFolder& folder, const Folder& open,
                                    const std::string& name, Permissions permissions) {
  switch (where) {
    case Where::Beside:
      return ReplacementFile::Beside(folder / name, permissions);
    case Where::InFolderNamed:
      return ReplacementFile::InFolder(open.fd, name, Naming::Own, permissions);
    case Where::InFolderUnnamed:
      break;
  }
  return ReplacementFile::InFolder(open.fd, name, Naming::None, permissions);
}

unsigned ModeOf(const std::string& path) {
  struct stat status {};
  ::stat(path.c_str(), &status);
  return status.st_mode & 07777;
}

class ReplacementFiles : public ::testing::TestWithParam<Where> {};

TEST_P(ReplacementFiles, TheTargetIsOldUntilTheCommitAndWholeAfterIt) {
  for (const std::optional<std::string>& old :
       {std::optional<std::string>("old"), std::optional<std::string>()}) {
    SCOPED_TRACE(old ? "over an existing file" : "a new file");
    TempFolder folder;
    const Folder open(folder.Path());
    const std::string target = folder / "a.txt";
    if (old) WriteFile(target, *old);
    auto file = Make(GetParam(), folder, open, "a.txt", Permissions::OfReplaced());
    ASSERT_TRUE(file) << GetLastError();
    ASSERT_TRUE(file->Output().Write(Bytes("new content")));
    EXPECT_EQ(ReadFile(target), old);
    ASSERT_TRUE(file->Commit()) << GetLastError();
    EXPECT_EQ(ReadFile(target), "new content");
    EXPECT_EQ(RegularFilesBelow(folder.Path()), std::vector<std::string>{"a.txt"});
  }
}

TEST_P(ReplacementFiles, ACommitAsNewTakesOnlyAFreeName) {
  for (const std::optional<std::string>& old :
       {std::optional<std::string>("old"), std::optional<std::string>()}) {
    SCOPED_TRACE(old ? "over an existing file" : "a new file");
    TempFolder folder;
    const Folder open(folder.Path());
    const std::string target = folder / "a.txt";
    if (old) WriteFile(target, *old);
    auto file = Make(GetParam(), folder, open, "a.txt", Permissions::Exactly(0600));
    ASSERT_TRUE(file) << GetLastError();
    ASSERT_TRUE(file->Output().Write(Bytes("new content")));
    EXPECT_EQ(file->CommitAsNew(), !old);
    if (old) {
      EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
      EXPECT_EQ(ReadFile(target), *old);
      // What was written is still there to replace the file it met.
      ASSERT_TRUE(file->Commit()) << GetLastError();
    }
    EXPECT_EQ(ReadFile(target), "new content");
    EXPECT_EQ(ModeOf(target), 0600u);
    EXPECT_EQ(RegularFilesBelow(folder.Path()), std::vector<std::string>{"a.txt"});
  }
}

TEST_P(ReplacementFiles, OneNeverCommittedLeavesTheFolderAsItWas) {
  TempFolder folder;
  const Folder open(folder.Path());
  WriteFile(folder / "a.txt", "old");
  {
    auto file = Make(GetParam(), folder, open, "a.txt", Permissions::OfReplaced());
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->Output().Write(Bytes("new")));
  }
  EXPECT_EQ(ReadFile(folder / "a.txt"), "old");
  EXPECT_EQ(RegularFilesBelow(folder.Path()), std::vector<std::string>{"a.txt"});
}

TEST_P(ReplacementFiles, ATargetWithTheLongestNameStillGetsOne) {
  TempFolder folder;
  const Folder open(folder.Path());
  const std::string name(255, 'n');
  auto file = Make(GetParam(), folder, open, name, Permissions::OfReplaced());
  ASSERT_TRUE(file) << GetLastError();
  ASSERT_TRUE(file->Commit()) << GetLastError();
  EXPECT_EQ(RegularFilesBelow(folder.Path()), std::vector<std::string>{name});
}

TEST_P(ReplacementFiles, PermissionsComeFromTheReplacedFileANewFileOrTheCaller) {
  const mode_t umask_before = ::umask(022);
  const struct {
    Permissions permissions;
    std::optional<unsigned> replaced;  // the old file's mode, if there is one
    unsigned expected;
  } cases[] = {
      {Permissions::OfReplaced(), 0600, 0600},  {Permissions::OfReplaced(), 0664, 0664},
      {Permissions::OfReplaced(), {}, 0644},    {Permissions::OfNew(), 0600, 0644},
      {Permissions::Exactly(0640), 0666, 0640}, {Permissions::Exactly(0666), {}, 0666},
  };
  for (const auto& c : cases) {
    TempFolder folder;
    const Folder open(folder.Path());
    const std::string target = folder / "a.txt";
    if (c.replaced) {
      WriteFile(target, "old");
      ::chmod(target.c_str(), *c.replaced);
    }
    auto file = Make(GetParam(), folder, open, "a.txt", c.permissions);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->Commit());
    EXPECT_EQ(ModeOf(target), c.expected) << std::oct << c.replaced.value_or(0);
  }
  ::umask(umask_before);
}

INSTANTIATE_TEST_SUITE_P(Places, ReplacementFiles,
                         ::testing::Values(Where::Beside, Where::InFolderNamed,
                                           Where::InFolderUnnamed),
                         [](const ::testing::TestParamInfo<Where>& param) {
                           return param.param == Where::Beside          ? "Beside"
                                  : param.param == Where::InFolderNamed ? "InFolderNamed"
                                                                        : "InFolderUnnamed";
                         });

TEST(ReplacementFile, ANamedFileIsPrivateUntilItsCommit) {
  const mode_t umask_before = ::umask(022);
  const struct {
    Permissions permissions;
    std::optional<unsigned> replaced;
    bool closed_first;  // as for a writer that opens it again by its name
    unsigned expected;
  } cases[] = {
      {Permissions::OfNew(), {}, false, 0644},       {Permissions::OfNew(), {}, true, 0644},
      {Permissions::Exactly(0640), {}, false, 0640}, {Permissions::OfReplaced(), 0664, false, 0664},
      {Permissions::OfReplaced(), 0664, true, 0664},
  };
  for (const auto& c : cases) {
    TempFolder folder;
    const Folder open(folder.Path());
    if (c.replaced) {
      WriteFile(folder / "a.txt", "old");
      ::chmod((folder / "a.txt").c_str(), *c.replaced);
    }
    auto file = ReplacementFile::InFolder(open.fd, "a.txt", Naming::Own, c.permissions);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->Output().Write(Bytes("secret")));
    EXPECT_EQ(ModeOf(folder / file->TemporaryName()), 0600u) << std::oct << c.expected;
    if (c.closed_first) file->Close();
    ASSERT_TRUE(file->Commit()) << GetLastError();
    EXPECT_EQ(ModeOf(folder / "a.txt"), c.expected);
  }
  ::umask(umask_before);
}

TEST(ReplacementFile, AProcessThatMayNotLinkByDescriptorLinksThroughProc) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs to give up root between the open and the link";
  const auto reachable = varnock::testing::TemporaryFolderEveryoneEnters();
  if (!reachable) {
    GTEST_SKIP() << "no temporary folder that user 65534 can enter: the temporary folder, /tmp "
                    "and /var/tmp all lie below a folder closed to other users";
  }
  TempFolder folder(*reachable);
  ::chmod(folder.Path().c_str(), 0777);
  const std::string target = folder / "a.txt";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Files opened by another user and no capability: a link by descriptor
    // is refused. Mode 0666 lets the new user link them at all.
    std::vector<ReplacementFile> files;
    for (const char* content : {"new", "newer"}) {
      auto file = ReplacementFile::Beside(target, Permissions::Exactly(0666));
      if (!file || !file->Output().Write(Bytes(content))) ::_exit(1);
      files.push_back(std::move(*file));
    }
    if (::setuid(65534) != 0 || ::prctl(PR_SET_DUMPABLE, 1) != 0) ::_exit(2);
    for (ReplacementFile& file : files) {
      if (!file.Commit()) ::_exit(3);
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadFile(target), "newer");
  EXPECT_EQ(RegularFilesBelow(folder.Path()), std::vector<std::string>{"a.txt"});
}

TEST(ReplacementFile, AFileBesideAMissingFolderFailsAsOpeningThereWould) {
  TempFolder folder;
  EXPECT_FALSE(ReplacementFile::Beside(folder / "none/a.txt", Permissions::OfReplaced()));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(platform::sys::LastErrorReason().rfind("openat: ", 0), 0u)
      << platform::sys::LastErrorReason();
}

TEST(ReplacementFile, ACommitThatCannotTakeThePlaceReportsItAndLeavesNothing) {
  TempFolder folder;
  // A folder that is not empty stands at the target.
  ::mkdir((folder / "a.txt").c_str(), 0777);
  WriteFile(folder / "a.txt/inside", "kept");
  auto file = ReplacementFile::Beside(folder / "a.txt", Permissions::OfReplaced());
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->Output().Write(Bytes("new")));
  EXPECT_FALSE(file->Commit());
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(platform::sys::LastErrorReason().rfind("renameat: ", 0), 0u);
  EXPECT_EQ(RegularFilesBelow(folder.Path()), std::vector<std::string>{"a.txt/inside"});
}

}  // namespace

TEST(FileOverwrite, AWrittenReplacementTakesTheHeldFilesPlaceAndMode) {
  const mode_t umask_before = ::umask(022);
  TempFolder folder;
  const std::string target = folder / "a.sig";
  WriteFile(target, "old");
  ::chmod(target.c_str(), 0640);
  auto written = ReplacementFile::Beside(target, Permissions::OfReplaced());
  ASSERT_TRUE(written);
  ASSERT_TRUE(written->Output().Write(Bytes("new")));
  ASSERT_FALSE(written->CommitAsNew());
  ASSERT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  auto overwrite = platform::sys::FileOverwrite::Open(target, Permissions::OfReplaced(),
                                                      Naming::None, std::move(written));
  ASSERT_TRUE(overwrite);
  EXPECT_FALSE(overwrite->NeedsContent());
  EXPECT_EQ(ReadFile(target), "old");
  ASSERT_TRUE(overwrite->Commit());
  EXPECT_EQ(ReadFile(target), "new");
  EXPECT_EQ(ModeOf(target), 0640u);
  EXPECT_EQ(RegularFilesBelow(folder.Path()), std::vector<std::string>{"a.sig"});
  ::umask(umask_before);
}

TEST(ReplacementFile, ANameTakenAheadOfItIsDrawnAgain) {
  TempFolder folder;
  auto first = ReplacementFile::Beside(folder / "a.txt", Permissions::OfNew(), Naming::Own);
  ASSERT_TRUE(first);
  // The next name counts on from the first: put a file there ahead of it.
  const std::string name = first->TemporaryName();
  const auto digits = name.rfind('-') + 1;
  char next[16];
  std::snprintf(next, sizeof next, "%08X",
                static_cast<unsigned>(std::stoul(name.substr(digits, 8), nullptr, 16) + 1));
  const std::string taken = name.substr(0, digits) + next + ".tmp";
  WriteFile(taken, "someone else's");
  auto second = ReplacementFile::Beside(folder / "b.txt", Permissions::OfNew(), Naming::Own);
  ASSERT_TRUE(second);
  EXPECT_NE(second->TemporaryName(), taken);
  ASSERT_TRUE(second->Commit());
  EXPECT_EQ(ReadFile(taken), "someone else's");
}
