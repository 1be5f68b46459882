// The final path of an existing file or folder, as GetFinalPathNameByHandle
// gives it: absolute, with every symbolic link on the way resolved. Used to
// tell whether a path really lies inside a folder, where a link leads, and
// whether two paths lead to one file.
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

// Whether both paths lead to one existing file: the same path, a symbolic
// link to it, or another hard link of it, told by device and inode, links
// followed. False when either leads nowhere.
bool IsSameFile(std::string_view first, std::string_view second);

// Whether `path` is `folder` or lies below it; both are final paths.
bool IsSameOrBelow(std::string_view path, std::string_view folder);

}  // namespace platform::sys
