// The final path of an existing file or folder, as GetFinalPathNameByHandle
// gives it: absolute, with every symbolic link on the way resolved. Used to
// tell whether a path really lies inside a folder, and where a link leads.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::sys {

// Nothing, with the Windows code in the last error, when the path does not
// exist or a link on the way leads nowhere.
std::optional<std::string> FinalPathName(std::string_view path);

// Whether the last component of `path` is a symbolic link, the folders on
// its way followed; false when there is nothing there.
bool IsSymbolicLink(std::string_view path);

// Whether `path` is `folder` or lies below it; both are final paths.
bool IsSameOrBelow(std::string_view path, std::string_view folder);

}  // namespace platform::sys
