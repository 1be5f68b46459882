// Folder trees, the library's temporary folder and file copies over the
// platform's file system.
#include "frame/file_operations.h"

#include <array>
#include <optional>
#include <vector>

#include "frame/errors.h"
#include "frame/io_errors.h"
#include "frame/replacing_file.h"
#include "frame/streams.h"
#include "platform/base/error_codes.h"
#include "platform/sys/file_system.h"
#include "platform/sys/final_path.h"
#include "platform/sys/last_error.h"

namespace varnock {
namespace {

namespace sys = platform::sys;

constexpr std::size_t kCopyBlock = 8192;

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// The length of ParentFolder's answer, a prefix of `path`.
std::size_t ParentFolderLength(std::string_view path) {
  const auto last = path.find_last_of("\\/");
  if (last == std::string_view::npos) return 0;
  const std::size_t length = last + 1;
  return length > 2 && IsSeparator(path[length - 2]) ? length - 1 : length;
}

std::string_view WithoutTrailingSeparator(std::string_view path) {
  if (!path.empty() && IsSeparator(path.back())) path.remove_suffix(1);
  return path;
}

bool IsFolder(std::string_view path) {
  const DWORD attributes = sys::GetFileAttributes(path);
  return attributes != sys::INVALID_FILE_ATTRIBUTES &&
         (attributes & sys::FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsDotEntry(const std::string& name) {
  return name == "." || name == "..";
}

bool RemoveFolderContents(const sys::Descriptor& folder);

// Removes the sub-folder `name` of `parent` with everything in it. A folder
// that cannot be opened (a link put in its place among them) is listed as
// empty, so its removal fails unless it is an empty folder.
bool RemoveSubFolderTree(const sys::Descriptor& parent, const std::string& name) {
  const sys::Descriptor folder = sys::OpenSubFolder(parent, name);
  return (!folder.IsOpen() || RemoveFolderContents(folder)) && sys::RemoveDirectory(parent, name);
}

// Removes the folders of an open folder, then its files; false at the first
// entry that does not go, after which nothing more is removed.
bool RemoveFolderContents(const sys::Descriptor& folder) {
  bool ok = true;
  sys::FindData entry;
  {
    constexpr DWORD kNotEntered =
        sys::FILE_ATTRIBUTE_HIDDEN | sys::FILE_ATTRIBUTE_SYSTEM | sys::FILE_ATTRIBUTE_VOLUME_ID;
    sys::DirectorySearch folders(folder, "*");
    while (ok && folders.Next(entry)) {
      if ((entry.attributes & sys::FILE_ATTRIBUTE_DIRECTORY) == 0 ||
          (entry.attributes & kNotEntered) != 0 || IsDotEntry(entry.name)) {
        continue;
      }
      ok = RemoveSubFolderTree(folder, entry.name);
    }
  }
  sys::DirectorySearch files(folder, "*");
  while (ok && files.Next(entry)) {
    if ((entry.attributes & sys::FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    ok = sys::DeleteFile(folder, entry.name);
  }
  return ok;
}

void CopyBlocks(TStream& input, TStream& output) {
  std::array<std::uint8_t, kCopyBlock> block;
  while (const std::size_t count = input.Read(block)) {
    output.WriteBuffer(std::span(block).first(count));
  }
}

}  // namespace

std::string ParentFolder(std::string_view path) {
  return std::string(path.substr(0, ParentFolderLength(path)));
}

void CreateFolderTree(std::string_view path) {
  path = WithoutTrailingSeparator(path);
  if (path.empty() || IsFolder(path)) return;
  // The folders from the path outwards, each its predecessor's parent, as the
  // lengths of the path's prefixes that name them: a long path costs no copy
  // of itself per level.
  std::vector<std::size_t> levels{path.size()};
  for (std::size_t length = path.size();;) {
    const std::size_t parent = ParentFolderLength(path.substr(0, length));
    if (parent == length) break;  // a root: nothing above it
    length = WithoutTrailingSeparator(path.substr(0, parent)).size();
    if (length == 0) break;
    levels.push_back(length);
  }
  // A folder stands only where the one above it does: the outermost missing
  // level is made first, then each inside it.
  auto level = levels.rbegin();
  while (level + 1 != levels.rend() && IsFolder(path.substr(0, *level))) ++level;
  for (; level != levels.rend(); ++level) {
    const std::string_view folder = path.substr(0, *level);
    // Another process or thread may make the folder meanwhile: that is no failure.
    if (sys::CreateDirectory(folder)) continue;
    const DWORD code = GetLastError();
    if (IsFolder(folder)) continue;
    SetLastError(code);
    RaiseLastInOutError();
  }
}

void RefuseRootFolder(std::string_view path) {
  // Lexically (a missing folder above ".." still means the root) and through
  // every link.
  const bool root = path.empty() || sys::FullPathName(path) == "/" ||
                    sys::FinalPathName(path).value_or(std::string()) == "/";
  if (root) {
    throw Exception("The path \"" + std::string(path) +
                    "\" is empty or the root folder; give a folder below the root");
  }
}

bool RemoveFolderTree(std::string_view path) {
  RefuseRootFolder(path);
  const std::string folder = sys::NativePath(path);
  // The folder named is reached by its path; everything below it only by
  // descriptor, so that a folder swapped for a link while the tree is walked
  // is never entered.
  const sys::Descriptor open = sys::OpenFolder(folder);
  return (!open.IsOpen() || RemoveFolderContents(open)) && sys::RemoveDirectory(folder);
}

std::string LibraryTempFolder(std::string_view name) {
  std::string folder = sys::LocalAppDataFolder().value_or(sys::TempPath());
  if (folder.empty() || !IsSeparator(folder.back())) folder += '/';
  folder = sys::NativePath(folder + std::string(name));
  CreateFolderTree(folder);
  return folder;
}

void CopyFileContents(std::string_view source, std::string_view destination) {
  const std::string from = sys::NativePath(source);
  const std::string to = sys::NativePath(destination);
  CreateFolderTree(to.substr(0, to.rfind('/') + 1));

  std::optional<TFileStream> input;
  input.emplace(from, FileMode::OpenRead, ShareMode::Exclusive);
  TFileOverwrite output(to);
  CopyBlocks(*input, output.Output());
  input.reset();  // the source closes before the destination
  output.Commit();
}

}  // namespace varnock
