// The file system as the product sees it: Windows attributes, directory
// search with wildcards, folders, and files opened with sharing modes.
//
// Paths take "\" and "/" alike as separators; paths this layer returns use
// "/". Hidden means the name starts with "."; system means neither a regular
// file nor a folder; read-only means the owner may not write. Failures return
// false (or the documented invalid value) and leave the Windows code in the
// thread's last error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/base/windows_types.h"
#include "platform/sys/descriptor.h"

namespace platform::sys {

inline constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x01;
inline constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x02;
inline constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x04;
inline constexpr DWORD FILE_ATTRIBUTE_VOLUME_ID = 0x08;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

// A path with every "\" turned into "/".
std::string NativePath(std::string_view path);

// A path as this layer hands it to the system: its NativePath, judged. None,
// with ERROR_INVALID_NAME in the last error, for a path holding NUL, which
// the system would read only up to there, reaching another file than the one
// named. Every function of this layer that takes a path (or a name in an open
// folder) judges it so before anything is touched.
std::optional<std::string> SystemPath(std::string_view path);

// INVALID_FILE_ATTRIBUTES when the path does not exist.
DWORD GetFileAttributes(std::string_view path);

struct FindData {
  DWORD attributes = 0;
  std::string name;  // the entry's name alone
  std::int64_t size = 0;
  std::int64_t write_time = 0;  // seconds since the Unix epoch
};

// FindFirstFile / FindNextFile: the entries of the pattern's folder (the
// current folder when the pattern has no separator) whose names match its
// last component ("*" any run, "?" one character, ASCII letters without case;
// a mask ending in ".*" also matches the names without that extension, so
// "*.*" matches every name; "." and ".." are entries too). Entries come in
// the order of their upper-cased names, "." and ".." first. A symbolic link
// is reported as itself (a system entry), never as its target.
class DirectorySearch {
 public:
  explicit DirectorySearch(std::string_view pattern);
  // The entries of an open folder whose names match `mask`, as above.
  DirectorySearch(const Descriptor& folder, std::string_view mask);
  ~DirectorySearch();
  DirectorySearch(const DirectorySearch&) = delete;
  DirectorySearch& operator=(const DirectorySearch&) = delete;

  // The next matching entry; false at the end (ERROR_NO_MORE_FILES, or
  // ERROR_FILE_NOT_FOUND when nothing matched at all) or when the folder
  // cannot be read (ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED ...).
  bool Next(FindData& entry);

 private:
  struct State;
  std::unique_ptr<State> m_state;
};

// Whether `name` matches `mask` as DirectorySearch matches entry names.
bool MatchesSearchMask(std::string_view name, std::string_view mask);

// The folder at `path`, open to work inside it by descriptor; links on the
// way and at its end are followed. Not open on failure, with the code in the
// last error.
Descriptor OpenFolder(std::string_view path);
// The sub-folder `name` (a name alone) of an open folder. A symbolic link
// there is never followed: it fails as a file does, with
// ERROR_PATH_NOT_FOUND; a missing one with ERROR_FILE_NOT_FOUND.
Descriptor OpenSubFolder(const Descriptor& folder, std::string_view name);

// CreateDirectory: ERROR_ALREADY_EXISTS when the name exists,
// ERROR_PATH_NOT_FOUND when the parent folder does not.
bool CreateDirectory(std::string_view path);
// RemoveDirectory: ERROR_DIR_NOT_EMPTY, ERROR_DIRECTORY for a file, and
// ERROR_ACCESS_DENIED for a read-only folder.
bool RemoveDirectory(std::string_view path);
// RemoveDirectory of the entry `name` (a name alone) of an open folder.
bool RemoveDirectory(const Descriptor& folder, std::string_view name);
// DeleteFile: ERROR_ACCESS_DENIED for a read-only file or a folder. A link
// is deleted itself, never its target.
bool DeleteFile(std::string_view path);
// DeleteFile of the entry `name` (a name alone) of an open folder.
bool DeleteFile(const Descriptor& folder, std::string_view name);

// The absolute form of a path, relative paths taken from the current folder.
std::string FullPathName(std::string_view path);

// GetTempPath: ${TMPDIR:-/tmp} with a trailing "/".
std::string TempPath();

// SHGetFolderPath(CSIDL_LOCAL_APPDATA): ${XDG_DATA_HOME:-~/.local/share};
// nothing when neither that variable nor HOME is set.
std::optional<std::string> LocalAppDataFolder();

// Desired access and sharing of an open file, as CreateFile takes them.
inline constexpr DWORD GENERIC_READ = 0x80000000;
inline constexpr DWORD GENERIC_WRITE = 0x40000000;
inline constexpr DWORD FILE_SHARE_READ = 0x1;
inline constexpr DWORD FILE_SHARE_WRITE = 0x2;

// What CreateFile does when the file exists or does not.
inline constexpr DWORD CREATE_NEW = 1;
inline constexpr DWORD CREATE_ALWAYS = 2;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD OPEN_ALWAYS = 4;
inline constexpr DWORD TRUNCATE_EXISTING = 5;

// Origins of File::Seek.
inline constexpr DWORD FILE_BEGIN = 0;
inline constexpr DWORD FILE_CURRENT = 1;
inline constexpr DWORD FILE_END = 2;

// An open file with the Windows sharing rules, for every process and for
// other handles of the same process alike. Sharing is kept with flock(2):
// a handle that lets nobody read, or that writes and lets nobody write, holds
// the file exclusively; every other handle holds it shared, so it keeps out
// exclusive holders and is kept out by them. (A handle that only denies
// writing does not keep out a writer that shares writing: flock has no third
// state.) The lock is taken before an existing file is truncated or
// replaced, so an open that is refused changes nothing. Writing a read-only
// file, opening a folder, and reading, writing or cutting without the access
// asked for at the open fail with ERROR_ACCESS_DENIED.
class File {
 public:
  // CreateFile: an unopened File on failure, with the code in the last error
  // (ERROR_SHARING_VIOLATION when another handle's sharing forbids the open).
  static File Open(std::string_view path, DWORD access, DWORD share, DWORD creation);
  // CreateFile with FILE_FLAG_DELETE_ON_CLOSE: a new file in `folder` that
  // no name reaches and no one else may read (0600), gone when closed; open
  // for reading and writing.
  static File CreateTemporary(std::string_view folder);

  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;

  bool IsOpen() const { return m_fd.IsOpen(); }
  // Ends the handle; its sharing no longer stands in anyone's way.
  void Close();

  // ReadFile: the count read, short only at the end of the file.
  std::optional<std::size_t> Read(std::span<std::uint8_t> buffer);
  // WriteFile: the whole buffer; false when it could not all be written.
  bool Write(std::span<const std::uint8_t> buffer);
  // SetFilePointerEx: the new position.
  std::optional<std::int64_t> Seek(std::int64_t offset, DWORD origin);
  // GetFileSizeEx of a regular file, without moving the position; none with
  // ERROR_INVALID_FUNCTION for anything else (a device, a pipe).
  std::optional<std::int64_t> Size() const;
  // SetEndOfFile: cuts or extends the file at the current position.
  bool SetEndOfFile();

 private:
  friend class ReplacementFile;
  friend class FileOverwrite;
  File(int fd, DWORD access) : m_fd(fd), m_access(access) {}
  // ERROR_ACCESS_DENIED unless the handle was opened with `access`.
  bool Allows(DWORD access) const;
  // Follows a read or write of `count` octets.
  void Advance(std::size_t count);

  Descriptor m_fd;
  DWORD m_access = 0;
  // Of a regular file opened only for reading: the bytes of its size not yet
  // read, counted in the process's read progress (read_progress.h).
  std::uint64_t m_unread = 0;
  // Where a regular file stands, followed through every read, write and
  // seek, so that asking costs no call; none for a device or a pipe.
  std::optional<std::int64_t> m_position = 0;
  // The permission bits an opened file had, so that its replacement takes
  // them with no look of its own.
  unsigned m_mode_at_open = 0;
};

}  // namespace platform::sys
