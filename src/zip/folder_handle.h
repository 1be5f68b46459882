// Files and folders made below an open folder descriptor, so that a path is
// resolved once: every level below the folder is opened without following
// links, and a file is written under a temporary name beside its target and
// renamed over it only when it is whole.
//
//   FolderHandle destination = FolderHandle::Open("out");
//   auto sub = destination.Child("dir");     // created when missing
//   TemporaryFile file(*sub, "a.txt", "out/dir/a.txt");
//   file.WriteBuffer(bytes);
//   file.Commit();                           // out/dir/a.txt, whole
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "frame/streams.h"

namespace varnock::zip_internal {

// An open folder; move-only owner of its descriptor.
class FolderHandle {
 public:
  // The folder at `path`, links on the way followed. Raises
  // "Cannot create file "<shown>". <reason>" when it cannot be opened, for
  // the file that was to go there.
  static FolderHandle Open(const std::string& path, const std::string& shown);

  ~FolderHandle();
  FolderHandle(FolderHandle&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
  FolderHandle& operator=(FolderHandle&& other) noexcept;
  FolderHandle(const FolderHandle&) = delete;
  FolderHandle& operator=(const FolderHandle&) = delete;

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

  int Descriptor() const { return m_fd; }

 private:
  explicit FolderHandle(int fd) : m_fd(fd) {}

  int m_fd;
};

// A new file in a folder, standing for `target` there until Commit puts it
// in its place; gone unless committed. Writes only; reads give nothing. The
// folder's handle outlives it.
class TemporaryFile final : public TStream {
 public:
  // How the file stands in its folder until Commit: under a name of its own,
  // which Name gives so that it can be opened again by path; or under none
  // where the file system allows that, which spares a rename (and the
  // rename's cost) when the target is new.
  enum class Naming { Own, None };

  // Raises "Cannot create file "<shown>". <reason>" when it cannot be made.
  TemporaryFile(const FolderHandle& folder, std::string target, std::string shown, Naming naming);
  ~TemporaryFile() override;
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  std::size_t Read(std::span<std::uint8_t> buffer) override;
  std::size_t Write(std::span<const std::uint8_t> buffer) override;
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;

  // The file's own name in the folder (Naming::Own).
  const std::string& Name() const { return m_name; }
  // Ends writing through this object; a file of its own name stays until
  // Commit or the end, one without a name is gone.
  void Close();
  // Links or renames the file over the target. Raises "Cannot create file "<shown>".
  // <reason>" when it cannot be renamed.
  void Commit();

 private:
  int m_folder;
  int m_fd = -1;
  std::string m_target;
  std::string m_shown;
  std::string m_name;  // empty while the file has none
  bool m_committed = false;

  // Creates the file under a free temporary name; false when none was free.
  bool CreateNamed();
};

}  // namespace varnock::zip_internal
