// A file written whole or not at all: its octets go to a new file beside the
// target, which takes the target's place only when committed, so a reader
// sees the old file or the whole new one, never a part. One that is never
// committed leaves nothing behind: it has no name where the file system
// allows (O_TMPFILE), so that not even a killed process leaves it; a named
// one is private (0600) until its commit and is removed on SIGINT and
// SIGTERM where the host installed that (removed_on_signal.h).
//
//   auto file = ReplacementFile::Beside("out/a.txt", ReplacementFile::Permissions::OfReplaced());
//   if (!file || !file->Output().Write(octets) || !file->Commit()) ... GetLastError() ...
//
// Failures return false (or none) with the Windows code in the last error and
// the failed call with its text ("renameat: No space left on device") as the
// reason.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/sys/file_system.h"
#include "platform/sys/removed_on_signal.h"

namespace platform::sys {

class ReplacementFile {
 public:
  // How the file stands until it is committed: under a temporary name of its
  // own beside the target (TemporaryName), so that it can be opened again by
  // path; or under none where the file system allows it, which spares a
  // rename when the target is new.
  enum class Naming { Own, None };

  // The mode bits the file gets at its commit. Until then a named file is
  // private (0600), so no one else can open it in between; one without a
  // name is reached by no one.
  class Permissions {
   public:
    // Those of the regular file it replaces; a new file's (0666 less the
    // umask) when there is none.
    static Permissions OfReplaced() { return Permissions(true, std::nullopt); }
    // A new file's, whatever it replaces.
    static Permissions OfNew() { return Permissions(false, std::nullopt); }
    // Exactly `mode`.
    static Permissions Exactly(unsigned mode) { return Permissions(false, mode); }

   private:
    friend class ReplacementFile;
    Permissions(bool of_replaced, std::optional<unsigned> mode)
        : m_of_replaced(of_replaced), m_mode(mode) {}
    bool m_of_replaced;
    std::optional<unsigned> m_mode;
  };

  // The replacement of the file at `path`, without a name where the file
  // system allows unless `naming` asks for one. The code of a failure is the
  // one File::Open gives for the temporary path.
  static std::optional<ReplacementFile> Beside(std::string_view path, Permissions permissions,
                                               Naming naming = Naming::None);
  // The replacement of `name` (no separator) in the open folder `folder`,
  // which outlives it.
  static std::optional<ReplacementFile> InFolder(int folder, std::string_view name, Naming naming,
                                                 Permissions permissions);

  ReplacementFile(ReplacementFile&& other) noexcept;
  ReplacementFile& operator=(ReplacementFile&&) = delete;
  // Removes the file unless it became the target.
  ~ReplacementFile();

  // The file, open for reading and writing.
  File& Output() { return m_file; }
  // Its name relative to its folder (for Beside, the path beside the
  // target); empty while it has none.
  const std::string& TemporaryName() const { return m_temporary; }

  // Flushes what was written to the disk.
  bool Sync();
  // Ends writing through Output; a named file stays until committed or
  // destroyed, one without a name is gone.
  void Close() { m_file.Close(); }
  // Puts the file in the target's place: links an unnamed one in (over an
  // existing target under a name of its own first), renames a named one
  // over the target. A file without a name must still be open. On failure
  // the file is removed.
  bool Commit();
  // Puts the file at the target only where there is none: an existing one
  // is never replaced. Where there is one (ERROR_ALREADY_EXISTS), the file
  // stays as written, for a Commit over it; on any other failure it is
  // removed.
  bool CommitAsNew();

 private:
  friend class FileOverwrite;
  ReplacementFile(int folder, std::string target, std::string temporary, File file,
                  Permissions permissions);
  // Tells the file that the target is a regular file with the permission
  // bits `mode`, found so already: Commit puts it over that file with no
  // look of its own and no try for a new name first.
  void Replaces(unsigned mode) { m_replaced_mode = mode; }
  // The permission bits the file takes from the regular file it replaces;
  // none when it takes none or there is none.
  std::optional<unsigned> ReplacedMode() const;
  static std::optional<ReplacementFile> Create(int folder, std::string target, Naming naming,
                                               Permissions permissions);
  // Links the unnamed file in at `name` of its folder; errno on failure.
  bool LinkUnnamed(const char* name) const;
  // Removes the file after `function` failed with errno; false.
  bool Abandon(const char* function);
  // Gives a named file the mode it is committed with; errno on failure.
  bool SetCommittedMode();
  // Closes the file, with the close's error checked: a delayed write error
  // shows there.
  bool CloseChecked();

  int m_folder;
  std::string m_target;
  std::string m_temporary;
  File m_file;
  bool m_pending = true;  // false once committed, failed to commit or moved from
  Permissions m_permissions;
  std::optional<unsigned> m_replaced_mode;
  // The temporary name while a file stands under it.
  RemovedOnSignal m_registered;
};

// A file written whole over what stands at a path, as a copy writes its
// target: a folder, a read-only file and a file held elsewhere are refused,
// and what is there is held without sharing until this is destroyed, so that
// no one opens it before its successor is in place. A link there is written
// through, to the file it leads to; a device or FIFO is written in place,
// through the handle that holds it; a file, or nothing, gets a replacement
// beside it, put in its place by Commit.
//
//   auto file = FileOverwrite::Open("out.txt", ReplacementFile::Permissions::OfReplaced(),
//                                   ReplacementFile::Naming::None, std::nullopt);
//   if (!file || !file->Output().Write(octets) || !file->Commit()) ... GetLastError() ...
class FileOverwrite {
 public:
  // None, with the code in the last error, when what is there is refused or
  // no replacement can be made. `written`, when given, is the replacement of
  // `path` made beside it already, holding the whole new content: it stands
  // in for the file there unless that is a link or a device; then it is
  // dropped, and the content is still to be written to Output.
  static std::optional<FileOverwrite> Open(std::string_view path,
                                           ReplacementFile::Permissions permissions,
                                           ReplacementFile::Naming naming,
                                           std::optional<ReplacementFile> written);
  // The same for the file at `path` that `held` holds already, opened for
  // writing without sharing: a rewrite in place that read it through `held`
  // keeps it held until its successor is in place.
  static std::optional<FileOverwrite> OfHeld(std::string_view path, File held,
                                             ReplacementFile::Permissions permissions);

  FileOverwrite(FileOverwrite&&) noexcept = default;
  FileOverwrite& operator=(FileOverwrite&&) = delete;

  // Where the content goes: the device held, else the replacement.
  File& Output() { return m_replacement ? m_replacement->Output() : m_held; }
  // The replacement; none for a device, which is written in place.
  ReplacementFile* Replacement() { return m_replacement ? &*m_replacement : nullptr; }
  // Whether Output still needs the content: false once `written` stands in.
  bool NeedsContent() const { return !m_content_written; }
  // Puts the replacement in place; the old file stays on failure.
  bool Commit() { return !m_replacement || m_replacement->Commit(); }

 private:
  explicit FileOverwrite(File held) : m_held(std::move(held)) {}
  // Meets the file held at `path`: a device, a link or a file.
  bool MeetHeld(const std::string& path, ReplacementFile::Permissions permissions,
                ReplacementFile::Naming naming, std::optional<ReplacementFile> written);
  // Makes the replacement of the file at `path`.
  bool ReplaceBeside(std::string_view path, ReplacementFile::Permissions permissions,
                     ReplacementFile::Naming naming);

  File m_held;
  std::optional<ReplacementFile> m_replacement;
  bool m_content_written = false;
};

}  // namespace platform::sys
