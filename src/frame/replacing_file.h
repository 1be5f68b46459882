// A file written whole or not at all: the octets go to a new temporary file
// beside the target, which is renamed over the target once complete, so a
// reader sees the old file or the whole new one, never a part.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/sys/file_system.h"

namespace varnock {

class TReplacingFile {
 public:
  // Creates the temporary sibling of `APath` (a new file of a random name,
  // never an existing one), with the permissions of a file at `APath`. None, with the Windows code in the last error,
  // when it cannot be created.
  static std::optional<TReplacingFile> Create(const std::string& APath);

  TReplacingFile(TReplacingFile&& other) noexcept;
  TReplacingFile& operator=(TReplacingFile&&) = delete;
  // Removes the temporary sibling unless it became the target.
  ~TReplacingFile();

  // The temporary sibling, open for writing and held exclusively.
  platform::sys::File& File() { return m_file; }
  const std::string& TargetPath() const { return m_target; }

  // Closes the sibling and renames it over the target. False, with the
  // Windows code in the last error and the sibling removed, when it cannot be.
  bool Commit();

 private:
  TReplacingFile(std::string target, std::string temporary, platform::sys::File file);

  std::string m_target;
  std::string m_temporary;  // empty once renamed or moved from
  platform::sys::File m_file;
};

// Raises EFCreateError "Cannot create file "<APath>". <reason>" with the
// full path and the system's text for the Windows code.
[[noreturn]] void RaiseCannotCreate(const std::string& APath, DWORD ACode);

// Writes the octets to a temporary sibling of `APath` and renames it over
// `APath`. Raises EFCreateError ("Cannot create file "<APath>". <reason>")
// when the file cannot be created or put in place and EWriteError when it
// cannot be written; nothing is left behind then.
void WriteWholeFile(const std::string& APath, std::span<const std::uint8_t> AContent);

}  // namespace varnock
