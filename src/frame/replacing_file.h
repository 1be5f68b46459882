// A file written whole or not at all, as a stream: the platform's
// replacement file, with the run-time's errors. The host is told about the
// target's path, never about the temporary one.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "frame/streams.h"
#include "platform/sys/file_system.h"
#include "platform/sys/replacement_file.h"

namespace varnock {

class TReplacingFile final : public TPlatformFileStream {
 public:
  // Beside `APath` (unnamed where the file system allows: a new file costs
  // no rename), with the permissions of a file there. Raises
  // EFCreateError "Cannot create file "<AShown>". <reason>" when it cannot be
  // created; `AShown` is `APath` unless given.
  explicit TReplacingFile(const std::string& APath) : TReplacingFile(APath, APath) {}
  TReplacingFile(const std::string& APath, std::string AShown);
  // For `AName` in the open folder `AFolder`, which outlives it; `AShown` is
  // the path the errors name.
  TReplacingFile(int AFolder, const std::string& AName, std::string AShown,
                 platform::sys::ReplacementFile::Naming ANaming,
                 platform::sys::ReplacementFile::Permissions APermissions);
  // The replacement file given.
  TReplacingFile(platform::sys::ReplacementFile AFile, std::string AShown)
      : m_file(std::move(AFile)), m_shown(std::move(AShown)) {}

  // Puts the file in the target's place. Raises EFCreateError as the
  // constructor does when it cannot; nothing is left behind then.
  void Commit();

 private:
  platform::sys::File& PlatformFile() override { return m_file.Output(); }

  platform::sys::ReplacementFile m_file;
  std::string m_shown;
};

// A platform file that another owns, as a stream.
class TFileOutput final : public TPlatformFileStream {
 public:
  explicit TFileOutput(platform::sys::File& file) : m_file(file) {}

 private:
  platform::sys::File& PlatformFile() override { return m_file; }

  platform::sys::File& m_file;
};

// A file written whole over what stands at a path, as the platform's
// FileOverwrite writes it (a link written through, a device or FIFO in
// place), with the run-time's errors: a folder, a read-only file and a file
// held elsewhere (the source of a copy among them) are refused with
// EFCreateError "Cannot create file ...", and the existing file is held
// without sharing until this is destroyed.
class TFileOverwrite {
 public:
  explicit TFileOverwrite(const std::string& path);
  // The same with `written`: the replacement of `path` made beside it,
  // holding the whole new content, not yet committed. It stands in for the
  // file there unless that is a link or a device; then it is dropped, and
  // the content is still to be written to Output.
  TFileOverwrite(const std::string& path, std::optional<platform::sys::ReplacementFile> written);
  // The same for the file at `path` that `held` holds already, opened for
  // reading and writing without sharing: a rewrite in place that read it
  // through `held` keeps it held until its successor is in place, so that no
  // one changes it in between.
  TFileOverwrite(const std::string& path, TFileStream held);
  TFileOverwrite(const TFileOverwrite&) = delete;
  TFileOverwrite& operator=(const TFileOverwrite&) = delete;

  TStream& Output() { return m_output; }
  // Whether Output still needs the content: false once `written` stands in.
  bool NeedsContent() const { return m_overwrite.NeedsContent(); }
  // Raises EFCreateError when the file cannot be put in place; the old one
  // stays then.
  void Commit();

 private:
  std::string m_shown;
  platform::sys::FileOverwrite m_overwrite;
  TFileOutput m_output;
};

// Raises EFCreateError "Cannot create file "<APath>". <reason>" with the
// full path and the system's text for the Windows code.
[[noreturn]] void RaiseCannotCreate(const std::string& APath, DWORD ACode);

// Writes the octets over the file at `APath` that `AHeld` holds and a
// rewrite in place has read through it (opened for reading and writing
// without sharing), as WriteWholeFile does, the hold never lapsing until
// the new file is in place: a concurrent writer of it is refused, never lost.
void RewriteWholeFile(const std::string& APath, TFileStream AHeld,
                      std::span<const std::uint8_t> AContent);

// Writes the octets over `APath` as TFileOverwrite does. Raises EFCreateError
// ("Cannot create file "<APath>". <reason>") when the file there is refused or
// the new one cannot be created or put in place, and EWriteError when it
// cannot be written; nothing is left behind then.
void WriteWholeFile(const std::string& APath, std::span<const std::uint8_t> AContent);

}  // namespace varnock
