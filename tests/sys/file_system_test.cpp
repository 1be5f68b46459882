// Attributes, directory search, folders, deletion and the well-known folders
// of the platform's file system.
#include "platform/sys/file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/error_codes.h"
#include "platform/sys/final_path.h"
#include "platform/sys/last_error.h"
#include "platform/sys/replacement_file.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace platform::sys;
using varnock::testing::ScopedEnvironment;
using varnock::testing::TempFolder;
using varnock::testing::WriteFile;

// Runs a callable with the current folder set to `folder`, then goes back.
class ScopedCurrentFolder {
 public:
  explicit ScopedCurrentFolder(const std::string& folder) : m_old(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~ScopedCurrentFolder() { std::filesystem::current_path(m_old); }

 private:
  std::filesystem::path m_old;
};

std::vector<std::string> SearchNames(const std::string& pattern, DWORD* end_code = nullptr) {
  std::vector<std::string> names;
  DirectorySearch search(pattern);
  FindData entry;
  while (search.Next(entry)) names.push_back(entry.name);
  if (end_code != nullptr) *end_code = GetLastError();
  return names;
}

TEST(FileAttributes, FollowTheLinuxMapping) {
  TempFolder folder;
  ::mkdir((folder / "dir").c_str(), 0755);
  ::mkdir((folder / ".hidden_dir").c_str(), 0755);
  ::mkdir((folder / "locked_dir").c_str(), 0555);
  WriteFile(folder / "plain.txt", "x");
  WriteFile(folder / ".profile", "x");
  WriteFile(folder / "readonly.txt", "x");
  ::chmod((folder / "readonly.txt").c_str(), 0444);
  ::mkfifo((folder / "pipe").c_str(), 0644);
  ::symlink("missing-target", (folder / "dangling").c_str());

  const struct {
    std::string name;
    DWORD attributes;
    const char* reason;
  } cases[] = {
      {"dir", FILE_ATTRIBUTE_DIRECTORY, "a folder"},
      {".hidden_dir", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN, "dot folder"},
      {"locked_dir", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY, "owner cannot write"},
      {"plain.txt", FILE_ATTRIBUTE_ARCHIVE, "a plain file"},
      {".profile", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN, "dot file"},
      {"readonly.txt", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY, "mode 0444"},
      {"pipe", FILE_ATTRIBUTE_SYSTEM, "neither file nor folder"},
      {"dangling", FILE_ATTRIBUTE_SYSTEM, "a link to nothing is itself"},
      {"dir/.", FILE_ATTRIBUTE_DIRECTORY, "the folder itself is not hidden"},
      {"dir/", FILE_ATTRIBUTE_DIRECTORY, "a trailing separator"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetFileAttributes(folder / c.name), c.attributes) << c.reason;
  }
  EXPECT_EQ(GetFileAttributes(folder.Path() + "\\dir\\."), FILE_ATTRIBUTE_DIRECTORY)
      << "backslash separators";
}

TEST(FileAttributes, MissingEntriesTellFileFromPath) {
  TempFolder folder;
  WriteFile(folder / "file", "x");
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(GetFileAttributes(folder / "missing"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(GetFileAttributes(folder / "missing/child"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(GetFileAttributes(folder / "file/child"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST(SearchMask, MatchesAsThePlatformDoes) {
  const struct {
    const char* name;
    const char* mask;
    bool matches;
    const char* reason;
  } cases[] = {
      {"a.txt", "*.txt", true, "star and extension"},
      {"A.TXT", "*.txt", true, "letters without case"},
      {"a.txt.bak", "*.txt", false, "the whole name must match"},
      {"readme", "*.*", true, "*.* matches a name without a dot"},
      {"readme", "read*.*", true, "a trailing .* may stand for nothing"},
      {"readme", "readme.*", true, "the name alone"},
      {"readme.md", "*.*", true, "any name with a dot"},
      {".", "*.*", true, "the folder itself"},
      {"..", "*", true, "the parent"},
      {"ab", "a?", true, "question mark is one character"},
      {"a", "a?", false, "question mark is not nothing"},
      {"abc", "a?", false, "question mark is not two"},
      {"x-y-z", "*-*-*", true, "several stars"},
      {"x-y", "*-*-*", false, "too few separators"},
      {"", "*", true, "star matches nothing"},
      {"name", "", false, "an empty mask matches no name"},
      {"\xD0\xB0.txt", "?.txt", false, "a character of two bytes is two"},
      {"\xD0\xB0.txt", "\xD0\xB0.TXT", true, "bytes beyond ASCII compare exactly"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MatchesSearchMask(c.name, c.mask), c.matches) << c.reason;
  }
}

TEST(DirectorySearch, ListsMatchesInNameOrderWithTheSpecialEntriesFirst) {
  TempFolder folder;
  for (const char* name : {"b.txt", "A.txt", "c.TXT", "note", "-dash.txt"}) {
    WriteFile(folder / name, "x");
  }
  ::mkdir((folder / "sub").c_str(), 0755);
  DWORD end = 0;
  EXPECT_EQ(
      SearchNames(folder / "*", &end),
      (std::vector<std::string>{".", "..", "-dash.txt", "A.txt", "b.txt", "c.TXT", "note", "sub"}));
  EXPECT_EQ(end, ERROR_NO_MORE_FILES);
  EXPECT_EQ(SearchNames(folder.Path() + "\\*.TXT"),
            (std::vector<std::string>{"-dash.txt", "A.txt", "b.txt", "c.TXT"}));
  EXPECT_EQ(SearchNames(folder / "NOTE"), (std::vector<std::string>{"note"}));
}

TEST(DirectorySearch, ReportsEntryDetails) {
  TempFolder folder;
  WriteFile(folder / "data.bin", "12345");
  ::mkdir((folder / "sub").c_str(), 0755);
  DirectorySearch search(folder / "*a*");
  FindData entry;
  ASSERT_TRUE(search.Next(entry));
  EXPECT_EQ(entry.name, "data.bin");
  EXPECT_EQ(entry.attributes, FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_EQ(entry.size, 5);
  EXPECT_GT(entry.write_time, 0);
  DirectorySearch folders(folder / "s?b");
  ASSERT_TRUE(folders.Next(entry));
  EXPECT_EQ(entry.attributes, FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(entry.size, 0);
}

TEST(DirectorySearch, FailuresCarryTheirCodes) {
  TempFolder folder;
  WriteFile(folder / "file", "x");
  const struct {
    std::string pattern;
    DWORD code;
    const char* reason;
  } cases[] = {
      {folder / "*.none", ERROR_FILE_NOT_FOUND, "nothing matches"},
      {folder / "", ERROR_FILE_NOT_FOUND, "an empty mask"},
      {folder / "missing/*", ERROR_PATH_NOT_FOUND, "the folder does not exist"},
      {folder / "file/*", ERROR_PATH_NOT_FOUND, "the folder is a file"},
  };
  for (const auto& c : cases) {
    DWORD end = 0;
    EXPECT_TRUE(SearchNames(c.pattern, &end).empty()) << c.reason;
    EXPECT_EQ(end, c.code) << c.reason;
  }
}

TEST(DirectorySearch, AnOpenFolderListsAsItsPathDoes) {
  TempFolder folder;
  for (const char* name : {"b.txt", "A.txt", "c.TXT", "note", ".hidden"}) {
    WriteFile(folder / name, "x");
  }
  ::mkdir((folder / "sub").c_str(), 0755);
  ::symlink("sub", (folder / "link").c_str());
  // Each entry's name and attributes, then the code the search ended with.
  const auto listing = [](DirectorySearch& search) {
    std::vector<std::pair<std::string, DWORD>> entries;
    FindData entry;
    while (search.Next(entry)) entries.emplace_back(entry.name, entry.attributes);
    entries.emplace_back("", GetLastError());
    return entries;
  };
  const Descriptor open = OpenFolder(folder.Path());
  ASSERT_TRUE(open.IsOpen());
  for (const char* mask : {"*", "*.TXT", "NOTE", "s?b", "l*", "*.none", ""}) {
    DirectorySearch by_path(folder / mask);
    const auto expected = listing(by_path);
    // Twice: every search of one folder starts from its first entry.
    for (int round = 0; round < 2; ++round) {
      DirectorySearch by_descriptor(open, mask);
      EXPECT_EQ(listing(by_descriptor), expected) << mask;
    }
  }
}

TEST(OpenSubFolder, NeverFollowsALink) {
  TempFolder folder;
  ::mkdir((folder / "sub").c_str(), 0755);
  WriteFile(folder / "sub/inside", "x");
  WriteFile(folder / "file", "x");
  ::symlink("sub", (folder / "link").c_str());
  const Descriptor open = OpenFolder(folder.Path());
  ASSERT_TRUE(open.IsOpen());
  const Descriptor sub = OpenSubFolder(open, "sub");
  ASSERT_TRUE(sub.IsOpen());
  DirectorySearch search(sub, "in*");
  FindData entry;
  EXPECT_TRUE(search.Next(entry));
  const struct {
    const char* name;
    DWORD code;
    const char* reason;
  } failures[] = {
      {"link", ERROR_PATH_NOT_FOUND, "a link to a folder is not entered"},
      {"file", ERROR_PATH_NOT_FOUND, "a file is no folder"},
      {"missing", ERROR_FILE_NOT_FOUND, "nothing there"},
  };
  for (const auto& f : failures) {
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(OpenSubFolder(open, f.name).IsOpen()) << f.reason;
    EXPECT_EQ(GetLastError(), f.code) << f.reason;
  }
  EXPECT_TRUE(OpenFolder(folder / "link").IsOpen()) << "the path's own link is followed";
  EXPECT_FALSE(OpenFolder(folder / "missing/child").IsOpen());
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST(DirectorySearch, APatternWithoutFolderSearchesTheCurrentFolder) {
  TempFolder folder;
  WriteFile(folder / "here.txt", "x");
  ScopedCurrentFolder current(folder.Path());
  EXPECT_EQ(SearchNames("*.txt"), std::vector<std::string>{"here.txt"});
  FindData entry;
  DirectorySearch search("here.txt");
  ASSERT_TRUE(search.Next(entry));
  EXPECT_EQ(entry.attributes, FILE_ATTRIBUTE_ARCHIVE);
}

TEST(Folders, CreateAndRemoveWithThePlatformsCodes) {
  TempFolder folder;
  WriteFile(folder / "file", "x");
  EXPECT_TRUE(CreateDirectory(folder.Path() + "\\made"));
  EXPECT_EQ(GetFileAttributes(folder / "made"), FILE_ATTRIBUTE_DIRECTORY);

  const struct {
    bool (*call)(std::string_view);
    std::string path;
    DWORD code;
    const char* reason;
  } failures[] = {
      {CreateDirectory, folder / "made", ERROR_ALREADY_EXISTS, "the folder exists"},
      {CreateDirectory, folder / "file", ERROR_ALREADY_EXISTS, "a file has the name"},
      {CreateDirectory, folder / "missing/child", ERROR_PATH_NOT_FOUND, "no parent"},
      {CreateDirectory, folder / "file/child", ERROR_PATH_NOT_FOUND, "the parent is a file"},
      {RemoveDirectory, folder / "missing", ERROR_FILE_NOT_FOUND, "nothing to remove"},
      {RemoveDirectory, folder / "file", ERROR_DIRECTORY, "not a folder"},
      {RemoveDirectory, folder.Path(), ERROR_DIR_NOT_EMPTY, "the folder holds entries"},
  };
  for (const auto& f : failures) {
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(f.call(f.path)) << f.reason;
    EXPECT_EQ(GetLastError(), f.code) << f.reason;
  }

  EXPECT_TRUE(RemoveDirectory(folder / "made"));
  EXPECT_EQ(GetFileAttributes(folder / "made"), INVALID_FILE_ATTRIBUTES);
}

TEST(Folders, RemoveInsideAnOpenFolderWithThePlatformsCodes) {
  TempFolder folder;
  WriteFile(folder / "file", "x");
  ::mkdir((folder / "full").c_str(), 0755);
  WriteFile(folder / "full/entry", "x");
  ::mkdir((folder / "locked").c_str(), 0555);
  ::mkdir((folder / "empty").c_str(), 0755);
  ::symlink("empty", (folder / "link").c_str());
  const Descriptor open = OpenFolder(folder.Path());
  ASSERT_TRUE(open.IsOpen());
  const struct {
    const char* name;
    DWORD code;
    const char* reason;
  } failures[] = {
      {"missing", ERROR_FILE_NOT_FOUND, "nothing to remove"},
      {"file", ERROR_DIRECTORY, "not a folder"},
      {"link", ERROR_DIRECTORY, "a link to a folder is no folder"},
      {"full", ERROR_DIR_NOT_EMPTY, "the folder holds entries"},
      {"locked", ERROR_ACCESS_DENIED, "a read-only folder"},
  };
  for (const auto& f : failures) {
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(RemoveDirectory(open, f.name)) << f.reason;
    EXPECT_EQ(GetLastError(), f.code) << f.reason;
  }
  EXPECT_TRUE(RemoveDirectory(open, "empty"));
  EXPECT_EQ(GetFileAttributes(folder / "empty"), INVALID_FILE_ATTRIBUTES);
}

TEST(Folders, AReadOnlyFolderIsNotRemoved) {
  TempFolder folder;
  ::mkdir((folder / "locked").c_str(), 0555);
  EXPECT_FALSE(RemoveDirectory(folder / "locked"));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_NE(GetFileAttributes(folder / "locked"), INVALID_FILE_ATTRIBUTES);
}

TEST(DeleteFile, RefusesReadOnlyFilesAndFolders) {
  TempFolder folder;
  WriteFile(folder / "readonly", "x");
  ::chmod((folder / "readonly").c_str(), 0444);
  WriteFile(folder / "plain", "x");
  ::mkdir((folder / "dir").c_str(), 0755);
  ::symlink("readonly", (folder / "link").c_str());

  const struct {
    std::string name;
    DWORD code;
    const char* reason;
  } failures[] = {
      {"readonly", ERROR_ACCESS_DENIED, "owner without write permission"},
      {"dir", ERROR_ACCESS_DENIED, "a folder"},
      {"missing", ERROR_FILE_NOT_FOUND, "nothing there"},
      {"missing/child", ERROR_PATH_NOT_FOUND, "no folder"},
  };
  const Descriptor open = OpenFolder(folder.Path());
  ASSERT_TRUE(open.IsOpen());
  for (const auto& f : failures) {
    EXPECT_FALSE(DeleteFile(folder / f.name)) << f.reason;
    EXPECT_EQ(GetLastError(), f.code) << f.reason;
    if (f.code == ERROR_PATH_NOT_FOUND) continue;  // a name alone has no folder to miss
    EXPECT_FALSE(DeleteFile(open, f.name)) << f.reason << ", inside the open folder";
    EXPECT_EQ(GetLastError(), f.code) << f.reason << ", inside the open folder";
  }
  EXPECT_NE(GetFileAttributes(folder / "readonly"), INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(DeleteFile(folder.Path() + "\\plain"));
  EXPECT_EQ(GetFileAttributes(folder / "plain"), INVALID_FILE_ATTRIBUTES);
  ::symlink("readonly", (folder / "second_link").c_str());
  for (const bool relative : {false, true}) {
    const char* name = relative ? "second_link" : "link";
    EXPECT_TRUE(relative ? DeleteFile(open, name) : DeleteFile(folder / name))
        << "a link goes, not its read-only target";
    EXPECT_EQ(GetFileAttributes(folder / name), INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(GetFileAttributes(folder / "readonly"), INVALID_FILE_ATTRIBUTES);
  }
  WriteFile(folder / "plain", "x");
  EXPECT_TRUE(DeleteFile(open, "plain"));
  EXPECT_EQ(GetFileAttributes(folder / "plain"), INVALID_FILE_ATTRIBUTES);
}

TEST(SystemPath, APathOrNameHoldingNulIsRefusedBeforeTheSystemSeesIt) {
  TempFolder folder;
  WriteFile(folder / "a", "kept");
  ::mkdir((folder / "d").c_str(), 0777);
  const std::string path = folder / std::string("a\0b", 3);
  const std::string subfolder = folder / std::string("d\0e", 3);
  const Descriptor open = OpenFolder(folder.Path());
  ASSERT_TRUE(open.IsOpen());
  const struct {
    const char* function;
    std::function<bool()> refused;
  } rows[] = {
      {"SystemPath", [&] { return !SystemPath(path); }},
      {"GetFileAttributes", [&] { return GetFileAttributes(path) == INVALID_FILE_ATTRIBUTES; }},
      {"File::Open", [&] { return !File::Open(path, GENERIC_WRITE, 0, CREATE_ALWAYS).IsOpen(); }},
      {"File::CreateTemporary", [&] { return !File::CreateTemporary(subfolder).IsOpen(); }},
      {"DirectorySearch",
       [&] {
         DirectorySearch search(subfolder + "/*");
         FindData entry;
         return !search.Next(entry);
       }},
      {"CreateDirectory", [&] { return !CreateDirectory(path); }},
      {"OpenFolder", [&] { return !OpenFolder(subfolder).IsOpen(); }},
      {"OpenSubFolder", [&] { return !OpenSubFolder(open, std::string("d\0e", 3)).IsOpen(); }},
      {"RemoveDirectory", [&] { return !RemoveDirectory(subfolder); }},
      {"RemoveDirectory in a folder",
       [&] { return !RemoveDirectory(open, std::string("d\0e", 3)); }},
      {"DeleteFile", [&] { return !DeleteFile(path); }},
      {"DeleteFile in a folder", [&] { return !DeleteFile(open, std::string("a\0b", 3)); }},
      {"FinalPathName", [&] { return !FinalPathName(path); }},
      {"IsSameFile", [&] { return !IsSameFile(path, folder / "a"); }},
      {"ReplacementFile::Beside",
       [&] { return !ReplacementFile::Beside(path, ReplacementFile::Permissions::OfNew()); }},
      {"ReplacementFile::InFolder",
       [&] {
         return !ReplacementFile::InFolder(open.Get(), std::string("a\0b", 3),
                                           ReplacementFile::Naming::Own,
                                           ReplacementFile::Permissions::OfNew());
       }},
  };
  for (const auto& row : rows) {
    SetLastError(0);
    EXPECT_TRUE(row.refused()) << row.function;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME) << row.function;
  }
  EXPECT_FALSE(IsSymbolicLink(path));
  // What the part before the NUL names is as it was.
  EXPECT_EQ(varnock::testing::ReadFile(folder / "a"), "kept");
  EXPECT_TRUE(std::filesystem::is_directory(folder / "d"));
  EXPECT_EQ(std::filesystem::directory_iterator(folder / "d"),
            std::filesystem::directory_iterator());
  // Only NUL: every other octet is the system's to judge.
  EXPECT_EQ(SystemPath("a\\b/c"), "a/b/c");
}

TEST(FullPathName, ResolvesByTheTextAlone) {
  TempFolder folder;
  ScopedCurrentFolder current(folder.Path());
  const std::string here = std::filesystem::current_path().string();
  const struct {
    std::string path;
    std::string full;
    const char* reason;
  } cases[] = {
      {"name.txt", here + "/name.txt", "relative to the current folder"},
      {"a\\b\\c.txt", here + "/a/b/c.txt", "backslashes become slashes"},
      {"/x/./y/../z", "/x/z", "dot and dot-dot"},
      {"/x//y", "/x/y", "doubled separator"},
      {"/x/y/", "/x/y/", "a trailing separator stays"},
      {"/x/y/..", "/x", "a trailing dot-dot"},
      {"/..", "/", "nothing above the root"},
      {".", here, "the current folder"},
      {"", "", "an empty path"},
  };
  for (const auto& c : cases) EXPECT_EQ(FullPathName(c.path), c.full) << c.reason;
}

TEST(KnownFolders, ComeFromTheEnvironment) {
  {
    ScopedEnvironment tmp("TMPDIR", "/some/tmp");
    EXPECT_EQ(TempPath(), "/some/tmp/");
  }
  {
    ScopedEnvironment tmp("TMPDIR", "/some/tmp/");
    EXPECT_EQ(TempPath(), "/some/tmp/");
  }
  {
    ScopedEnvironment tmp("TMPDIR", std::nullopt);
    EXPECT_EQ(TempPath(), "/tmp/");
  }
  {
    ScopedEnvironment data("XDG_DATA_HOME", "/data/home");
    ScopedEnvironment home("HOME", "/home/user");
    EXPECT_EQ(LocalAppDataFolder(), "/data/home");
  }
  {
    ScopedEnvironment data("XDG_DATA_HOME", "");
    ScopedEnvironment home("HOME", "/home/user");
    EXPECT_EQ(LocalAppDataFolder(), "/home/user/.local/share");
  }
  {
    ScopedEnvironment data("XDG_DATA_HOME", std::nullopt);
    ScopedEnvironment home("HOME", std::nullopt);
    EXPECT_EQ(LocalAppDataFolder(), std::nullopt);
  }
}

}  // namespace
