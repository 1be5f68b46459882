// The file system as the product sees it: Windows attributes, directory
// search with wildcards, folders, and files opened with sharing modes.
//
// Paths take "\" and "/" alike as separators; paths this layer returns use
// "/". Hidden means the name starts with "."; system means neither a regular
// file nor a folder; read-only means the owner may not write. Failures return
// false (or the documented invalid value) and leave the Windows code in the
// thread's last error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ole/types.h"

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

// INVALID_FILE_ATTRIBUTES when the path does not exist.
DWORD GetFileAttributes(std::string_view path);

struct FindData {
  DWORD attributes = 0;
  std::string name;  // the entry's name alone
  std::int64_t size = 0;
  std::int64_t write_time = 0;  // seconds since the Unix epoch
};

// FindFirstFile / FindNextFile: the entries of the pattern's folder whose
// names match its last component ("*" any run, "?" one character, ASCII
// letters without case; "." and ".." are entries too).
class DirectorySearch {
 public:
  explicit DirectorySearch(std::string_view pattern);
  ~DirectorySearch();
  DirectorySearch(const DirectorySearch&) = delete;
  DirectorySearch& operator=(const DirectorySearch&) = delete;

  // The next matching entry; false at the end (ERROR_NO_MORE_FILES) or when
  // the folder cannot be read (ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED ...).
  bool Next(FindData& entry);

 private:
  struct State;
  State* m_state;
};

bool CreateDirectory(std::string_view path);
bool RemoveDirectory(std::string_view path);
bool DeleteFile(std::string_view path);

// The absolute form of a path, relative paths taken from the current folder.
std::string FullPathName(std::string_view path);

// GetTempPath: ${TMPDIR:-/tmp} with a trailing "/".
std::string TempPath();

// SHGetFolderPath(CSIDL_LOCAL_APPDATA): ${XDG_DATA_HOME:-~/.local/share};
// nothing when neither that variable nor HOME is set.
std::optional<std::string> LocalAppDataFolder();

}  // namespace platform::sys
