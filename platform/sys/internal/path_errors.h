// Last-error codes of failed calls on paths, shared by the file system's
// pieces; not for other folders.
#pragma once

#include <string>
#include <string_view>

namespace platform::sys::internal {

// Sets the thread's last error from errno for a failed call on `path` (in its
// native "/" form) and returns false. A missing entry whose folder is missing
// too is ERROR_PATH_NOT_FOUND rather than ERROR_FILE_NOT_FOUND, as Windows
// tells the two apart.
bool FailForPath(const std::string& path);

// A name of an entry in an open folder as SystemPath judges a path (a name
// is never rewritten): false, with ERROR_INVALID_NAME, when it holds NUL.
bool IsWholeName(std::string_view name);

}  // namespace platform::sys::internal
