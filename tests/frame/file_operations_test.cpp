// The shared file and folder routines: parent folders, folder trees, the
// library's temporary folder and file copies.
#include "frame/file_operations.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "frame/io_errors.h"
#include "frame/streams.h"
#include "tests/frame/error_message.h"
#include "tests/frame/open_interposer.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace varnock;
using varnock::testing::ChildOutcome;
using varnock::testing::Exists;
using varnock::testing::FolderWithoutRights;
using varnock::testing::IsFolder;
using varnock::testing::MessageOf;
using varnock::testing::ReadFile;
using varnock::testing::RegularFilesBelow;
using varnock::testing::RunInChild;
using varnock::testing::ScopedEnvironment;
using varnock::testing::TempFolder;
using varnock::testing::WriteFile;

// The message `work` raises in a child process under the limit `limit` of
// `resource`; "" when it succeeded.
std::string MessageUnderLimit(int resource, rlim_t limit, const std::function<void()>& work) {
  const ChildOutcome outcome = RunInChild([&]() -> std::string {
    const struct rlimit bound { limit, limit };
    ::signal(SIGXFSZ, SIG_IGN);  // a write beyond a size limit fails with EFBIG instead
    if (::setrlimit(resource, &bound) != 0) return "no limit";
    try {
      work();
    } catch (const Exception& error) {
      return error.Message();
    } catch (const std::bad_alloc&) {
      return "out of memory";
    }
    return "";
  });
  return WIFEXITED(outcome.status) ? outcome.answer : "the child died";
}

TEST(ParentFolder, KeepsTheTextUpToTheLastSeparator) {
  const struct {
    const char* path;
    const char* parent;
    const char* reason;
  } cases[] = {
      {"/a/b.txt", "/a/", "slash"},
      {"\\a\\b.txt", "\\a\\", "backslash, kept as given"},
      {"/a\\b.txt", "/a\\", "mixed"},
      {"/a//b", "/a/", "a doubled separator loses one"},
      {"/a\\\\b", "/a\\", "a doubled backslash too"},
      {"b.txt", "", "no folder"},
      {"", "", "nothing"},
      {"/", "/", "the root"},
      {"//", "//", "two characters stay"},
      {"dir/", "dir/", "a trailing separator"},
      {"C:", "", "no drives"},
      {"C:b.txt", "", "a colon is part of a name"},
  };
  for (const auto& c : cases) EXPECT_EQ(ParentFolder(c.path), c.parent) << c.reason;
}

TEST(CreateFolderTree, CreatesEveryMissingLevelAndAcceptsExistingOnes) {
  TempFolder folder;
  const std::string deep = folder.Path() + "\\x\\y/z\\";
  CreateFolderTree(deep);
  EXPECT_TRUE(IsFolder(folder / "x/y/z"));
  CreateFolderTree(deep);
  CreateFolderTree(folder.Path());
  CreateFolderTree("");
  const auto old = std::filesystem::current_path();
  std::filesystem::current_path(folder.Path());
  CreateFolderTree("rel\\tree");
  std::filesystem::current_path(old);
  EXPECT_TRUE(IsFolder(folder / "rel/tree")) << "relative to the current folder";
}

TEST(CreateFolderTree, AFileInTheWayIsAnInOutError) {
  TempFolder folder;
  WriteFile(folder / "file.txt", "x");
  EXPECT_EQ(MessageOf<EInOutError>([&] { CreateFolderTree(folder / "file.txt/sub/deeper"); }),
            "I/O error 183");
  EXPECT_EQ(MessageOf<EInOutError>([&] { CreateFolderTree(folder / "file.txt"); }),
            "I/O error 183");
}

#if !defined(__SANITIZE_ADDRESS__)
// Each level of a path costs no copy of the path: a long one is answered
// within a little memory, as a short one is.
TEST(CreateFolderTree, ALongPathNeedsNoMemoryPerLevel) {
  TempFolder folder;
  WriteFile(folder / "file.txt", "x");
  std::string deep = folder / "file.txt";
  for (int level = 0; level < 40000; ++level) deep += "/a";
  EXPECT_EQ(MessageUnderLimit(RLIMIT_DATA, rlim_t{256} << 20, [&] { CreateFolderTree(deep); }),
            "I/O error 183");
}
#endif

TEST(CreateFolderTree, MissingRightsAreFileAccessDenied) {
  TempFolder scratch;
  const std::string locked = FolderWithoutRights(scratch);
  if (locked.empty()) GTEST_SKIP() << "no folder here refuses this process";
  const std::string target = locked + "/varnock-" + std::to_string(::getpid()) + "/a/b";
  EXPECT_EQ(MessageOf<EInOutError>([&] { CreateFolderTree(target); }), "File access denied");
  EXPECT_FALSE(Exists(target));
}

TEST(RemoveFolderTree, RemovesEverythingThatMayGo) {
  TempFolder folder;
  const std::string root = folder / "tree";
  CreateFolderTree(root + "/a/b");
  WriteFile(root + "/one.txt", "1");
  WriteFile(root + "/.hidden_file", "h");
  WriteFile(root + "/a/two.txt", "2");
  WriteFile(root + "/a/b/three.txt", "3");
  ::mkfifo((root + "/a/pipe").c_str(), 0644);
  EXPECT_TRUE(RemoveFolderTree(root + "\\"));
  EXPECT_FALSE(Exists(root));
}

TEST(RemoveFolderTree, AReadOnlyFileStopsTheRemoval) {
  TempFolder folder;
  const std::string root = folder / "tree";
  CreateFolderTree(root + "/sub");
  WriteFile(root + "/sub/gone.txt", "x");
  WriteFile(root + "/a.txt", "x");
  WriteFile(root + "/b.txt", "x");
  ::chmod((root + "/b.txt").c_str(), 0444);
  WriteFile(root + "/c.txt", "x");
  EXPECT_FALSE(RemoveFolderTree(root));
  EXPECT_FALSE(Exists(root + "/sub")) << "folders go first";
  EXPECT_FALSE(Exists(root + "/a.txt")) << "files before the read-only one go";
  EXPECT_TRUE(Exists(root + "/b.txt"));
  EXPECT_TRUE(Exists(root + "/c.txt")) << "nothing is deleted after the failure";
  EXPECT_TRUE(IsFolder(root));
}

TEST(RemoveFolderTree, NeverEntersHiddenFoldersOrLinks) {
  TempFolder folder;
  const std::string root = folder / "tree";
  const std::string outside = folder / "outside";
  CreateFolderTree(root + "/.git");
  WriteFile(root + "/.git/config", "x");
  CreateFolderTree(outside);
  WriteFile(outside + "/keep.txt", "x");
  ::symlink(outside.c_str(), (root + "/link").c_str());
  EXPECT_FALSE(RemoveFolderTree(root));
  EXPECT_TRUE(Exists(root + "/.git/config"));
  EXPECT_FALSE(Exists(root + "/link")) << "a link is deleted as a file";
  EXPECT_TRUE(Exists(outside + "/keep.txt")) << "never through it";
  EXPECT_FALSE(RemoveFolderTree(folder / "missing"));
}

TEST(RemoveFolderTree, NeverEntersALinkPutInAFoldersPlaceDuringTheRemoval) {
  TempFolder folder;
  const std::string root = folder / "tree";
  const std::string outside = folder / "outside";
  CreateFolderTree(root + "/sub");
  WriteFile(root + "/sub/gone.txt", "x");
  CreateFolderTree(outside);
  WriteFile(outside + "/keep.txt", "x");
  // Listed as a folder, a link by the time it is opened.
  varnock::testing::BeforeNextOpenOf("sub", [&] {
    std::filesystem::rename(root + "/sub", folder / "moved");
    std::filesystem::create_directory_symlink(outside, root + "/sub");
  });
  EXPECT_FALSE(RemoveFolderTree(root));
  EXPECT_TRUE(varnock::testing::OpenChangeRan());
  EXPECT_TRUE(Exists(outside + "/keep.txt"));
  EXPECT_TRUE(Exists(root + "/sub")) << "the link is not a folder to remove";
}

TEST(LibraryTempFolder, LivesInTheLocalApplicationDataFolder) {
  TempFolder folder;
  const std::string data = folder / "data";
  ScopedEnvironment xdg("XDG_DATA_HOME", data);
  EXPECT_EQ(LibraryTempFolder("varnock"), data + "/varnock");
  EXPECT_TRUE(IsFolder(data + "/varnock"));
  EXPECT_EQ(LibraryTempFolder("a\\b"), data + "/a/b");
  EXPECT_TRUE(IsFolder(data + "/a/b"));
  EXPECT_EQ(LibraryTempFolder(""), data + "/");
  ScopedEnvironment trailing("XDG_DATA_HOME", data + "/");
  EXPECT_EQ(LibraryTempFolder("x"), data + "/x");
}

TEST(LibraryTempFolder, FallsBackToTheTemporaryFolder) {
  TempFolder folder;
  ScopedEnvironment xdg("XDG_DATA_HOME", std::nullopt);
  ScopedEnvironment home("HOME", std::nullopt);
  ScopedEnvironment tmp("TMPDIR", folder.Path());
  EXPECT_EQ(LibraryTempFolder("VarnockURI"), folder / "VarnockURI");
  EXPECT_TRUE(IsFolder(folder / "VarnockURI"));
}

TEST(LibraryTempFolder, RaisesWhenTheFolderCannotBeMade) {
  TempFolder folder;
  WriteFile(folder / "file", "x");
  ScopedEnvironment xdg("XDG_DATA_HOME", folder / "file");
  EXPECT_EQ(MessageOf<EInOutError>([] { LibraryTempFolder("varnock"); }), "I/O error 183");
}

TEST(CopyFileContents, CopiesInBlocksCreatingTheFolders) {
  TempFolder folder;
  std::string content;
  for (int i = 0; i < 20000; ++i) content += static_cast<char>(i * 31 % 251);
  WriteFile(folder / "source.bin", content);
  WriteFile(folder / "empty.bin", "");
  const std::string target = folder.Path() + "\\new\\deep/target.bin";
  CopyFileContents(folder / "source.bin", target);
  EXPECT_EQ(ReadFile(folder / "new/deep/target.bin"), content);
  CopyFileContents(folder.Path() + "\\empty.bin", folder / "new/deep/target.bin");
  EXPECT_EQ(ReadFile(folder / "new/deep/target.bin"), "") << "an existing file is replaced";
}

TEST(CopyFileContents, AWriteThatFailsIsAnError) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here";
  TempFolder folder;
  WriteFile(folder / "source.txt", "more than nothing");
  EXPECT_EQ(MessageOf<EWriteError>([&] { CopyFileContents(folder / "source.txt", "/dev/full"); }),
            "Stream write error");
}

// The message of the copy in a child process whose files may not grow
// beyond `limit` octets.
std::string CopyWithFileSizeLimit(const std::string& source, const std::string& destination,
                                  rlim_t limit) {
  return MessageUnderLimit(RLIMIT_FSIZE, limit, [&] { CopyFileContents(source, destination); });
}

TEST(CopyFileContents, ACopyThatFailsMidwayLeavesTheOldDestinationOrNone) {
  for (const bool existing : {true, false}) {
    SCOPED_TRACE(existing ? "over an existing file" : "a new file");
    TempFolder folder;
    WriteFile(folder / "source.bin", std::string(100000, 's'));
    if (existing) WriteFile(folder / "target.bin", "old");
    EXPECT_EQ(CopyWithFileSizeLimit(folder / "source.bin", folder / "target.bin", 16384),
              "Stream write error");
    const std::optional<std::string> now = ReadFile(folder / "target.bin");
    EXPECT_TRUE(now == (existing ? std::optional<std::string>("old") : std::nullopt))
        << (now ? now->size() : 0) << " octets at the destination";
    const std::vector<std::string> expected =
        existing ? std::vector<std::string>{"source.bin", "target.bin"}
                 : std::vector<std::string>{"source.bin"};
    EXPECT_EQ(RegularFilesBelow(folder.Path()), expected) << "nothing else is left";
  }
}

TEST(CopyFileContents, ALinkAtTheDestinationIsWrittenThrough) {
  TempFolder folder;
  WriteFile(folder / "source.txt", "new");
  WriteFile(folder / "real.txt", "old");
  std::filesystem::create_symlink(folder / "real.txt", folder / "link.txt");
  CopyFileContents(folder / "source.txt", folder / "link.txt");
  EXPECT_TRUE(std::filesystem::is_symlink(folder / "link.txt"));
  EXPECT_EQ(ReadFile(folder / "real.txt"), "new");
}

TEST(CopyFileContents, FailuresNameTheFileAndTheReason) {
  TempFolder folder;
  WriteFile(folder / "source.txt", "keep");
  CreateFolderTree(folder / "dir");
  EXPECT_EQ(
      MessageOf<EFOpenError>([&] { CopyFileContents(folder / "missing", folder / "x"); }),
      "Cannot open file \"" + folder / "missing" + "\". The system cannot find the file specified");
  EXPECT_FALSE(Exists(folder / "x"));
  EXPECT_EQ(
      MessageOf<EFCreateError>([&] { CopyFileContents(folder / "source.txt", folder / "dir"); }),
      "Cannot create file \"" + folder / "dir" + "\". Access is denied");
  EXPECT_EQ(MessageOf<EFCreateError>(
                [&] { CopyFileContents(folder / "source.txt", folder.Path() + "\\source.txt"); }),
            "Cannot create file \"" + folder / "source.txt" +
                "\". The process cannot access the file because it is being used by another "
                "process");
  EXPECT_EQ(ReadFile(folder / "source.txt"), "keep") << "a file is not copied onto itself";
  {
    TFileStream writer(folder / "source.txt", FileMode::OpenReadWrite, ShareMode::DenyNone);
    EXPECT_EQ(MessageOf<EFOpenError>(
                  [&] { CopyFileContents(folder / "source.txt", folder / "copy.txt"); }),
              "Cannot open file \"" + folder / "source.txt" +
                  "\". The process cannot access the file because it is being used by another "
                  "process")
        << "a file open elsewhere cannot be copied";
  }
}

}  // namespace
