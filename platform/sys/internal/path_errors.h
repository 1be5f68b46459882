// Last-error codes of failed calls on paths, shared by the file system's
// pieces; not for other folders.
#pragma once

#include <string>

namespace platform::sys::internal {

// Sets the thread's last error from errno for a failed call on `path` (in its
// native "/" form) and returns false. A missing entry whose folder is missing
// too is ERROR_PATH_NOT_FOUND rather than ERROR_FILE_NOT_FOUND, as Windows
// tells the two apart.
bool FailForPath(const std::string& path);

}  // namespace platform::sys::internal
