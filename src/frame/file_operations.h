// File and folder routines shared by the helper, the archives, the transfers,
// the export and the signing code: parent folders, folder trees, the
// library's temporary folder and plain file copies.
//
// Paths take "\" and "/" alike as separators; paths these routines build use
// "/". Errors are raised as the library's exceptions: folders as EInOutError
// ("File access denied" ...), files as EFOpenError / EFCreateError.
#pragma once

#include <string>
#include <string_view>

namespace varnock {

// The text of `path` up to and including its last separator, or "" when it
// has none; of two separators at the end of a longer result one goes.
// "/a/b.txt" gives "/a/", "/a//b" gives "/a/", "b.txt" gives "".
std::string ParentFolder(std::string_view path);

// Creates the folder and every missing folder above it, outermost first
// (one trailing separator is ignored; a relative path starts from the current
// folder). An existing folder is left alone. Raises EInOutError for the first
// folder that cannot be created; folders made before it stay.
void CreateFolderTree(std::string_view path);

// Raises Exception when `path` is empty or names the root folder, by its
// text ("/", "/a/..", ".") or through a symbolic link: what would remove or
// fill the whole file system is never done.
void RefuseRootFolder(std::string_view path);

// Removes the folder with everything in it, depth first. Hidden and system
// folders are not entered, and neither is a symbolic link below the folder
// named, even one put in a folder's place during the removal; a file or
// folder that cannot be removed (a read-only file, say) ends the removal
// there. Returns whether everything
// went; raises only RefuseRootFolder's error, before anything is listed.
bool RemoveFolderTree(std::string_view path);

// The sub-folder `name` of the user's local application-data folder (the
// temporary folder when there is none), which exists afterwards; with an
// empty name the folder itself with a trailing "/". Raises EInOutError when
// it cannot be created.
std::string LibraryTempFolder(std::string_view name);

// Copies the source file onto the destination, replacing a file there and
// creating the destination's folders first. Both files are held without
// sharing meanwhile, so a file cannot be copied onto itself. The copy is
// written beside the destination (beside the file a link there leads to)
// and renamed over it once whole, so a copy that fails leaves the old file;
// a device is written in place. Raises EFOpenError, EFCreateError,
// EInOutError or the stream errors.
void CopyFileContents(std::string_view source, std::string_view destination);

}  // namespace varnock
