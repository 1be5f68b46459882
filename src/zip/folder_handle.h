// Folders made below an open folder descriptor, so that a path is resolved
// once: every level below the folder is opened without following links, and
// a file is put in its place relative to its folder's descriptor.
//
//   FolderHandle destination = FolderHandle::Open("out", "out/dir/a.txt");
//   auto sub = destination.Child("dir");     // created when missing
//   TReplacingFile file(sub->Descriptor(), "a.txt", "out/dir/a.txt", ...);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "platform/sys/descriptor.h"

namespace varnock::zip_internal {

// An open folder; move-only.
class FolderHandle {
 public:
  // The folder at `path`, links on the way followed. Raises
  // "Cannot create file "<shown>". <reason>" when it cannot be opened, for
  // the file that was to go there.
  static FolderHandle Open(const std::string& path, const std::string& shown);

  // The sub-folder `name`, created when missing. Nothing when `name` is a
  // symbolic link, which is never followed. Raises EInOutError when the
  // folder cannot be created or opened.
  std::optional<FolderHandle> Child(const std::string& name) const;
  // Whether `name` exists here, a link counting as itself.
  bool Holds(const std::string& name) const;
  // Creates `name` as an empty file unless something has that name.
  void CreateEmptyFileIfMissing(const std::string& name) const;
  // Bytes that an unprivileged writer may still put on the file system.
  std::uint64_t FreeSpace() const;

  int Descriptor() const { return m_fd.Get(); }

 private:
  explicit FolderHandle(platform::sys::Descriptor fd) : m_fd(std::move(fd)) {}

  platform::sys::Descriptor m_fd;
};

}  // namespace varnock::zip_internal
