// Replacement files as the run-time's streams.
#include "frame/replacing_file.h"

#include <optional>
#include <utility>

#include "platform/base/error_codes.h"
#include "platform/sys/last_error.h"
#include "platform/sys/system_messages.h"

namespace varnock {
namespace {

namespace sys = platform::sys;

sys::ReplacementFile Created(std::optional<sys::ReplacementFile> file, const std::string& shown) {
  if (!file) RaiseCannotCreate(shown, GetLastError());
  return std::move(*file);
}

sys::FileOverwrite Held(std::optional<sys::FileOverwrite> overwrite, const std::string& shown) {
  if (!overwrite) RaiseCannotCreate(shown, GetLastError());
  return std::move(*overwrite);
}

}  // namespace

TReplacingFile::TReplacingFile(const std::string& APath, std::string AShown)
    : m_file(Created(
          sys::ReplacementFile::Beside(APath, sys::ReplacementFile::Permissions::OfReplaced()),
          AShown)),
      m_shown(std::move(AShown)) {}

TReplacingFile::TReplacingFile(int AFolder, const std::string& AName, std::string AShown,
                               sys::ReplacementFile::Naming ANaming,
                               sys::ReplacementFile::Permissions APermissions)
    : m_file(
          Created(sys::ReplacementFile::InFolder(AFolder, AName, ANaming, APermissions), AShown)),
      m_shown(std::move(AShown)) {}

void TReplacingFile::Commit() {
  if (!m_file.Commit()) RaiseCannotCreate(m_shown, GetLastError());
}

TFileOverwrite::TFileOverwrite(const std::string& path) : TFileOverwrite(path, std::nullopt) {}

TFileOverwrite::TFileOverwrite(const std::string& path, std::optional<sys::ReplacementFile> written)
    : m_shown(sys::NativePath(path)),
      m_overwrite(
          Held(sys::FileOverwrite::Open(m_shown, sys::ReplacementFile::Permissions::OfReplaced(),
                                        sys::ReplacementFile::Naming::None, std::move(written)),
               m_shown)),
      m_output(m_overwrite.Output()) {}

TFileOverwrite::TFileOverwrite(const std::string& path, TFileStream held)
    : m_shown(sys::NativePath(path)),
      m_overwrite(Held(sys::FileOverwrite::OfHeld(m_shown, std::move(held).Release(),
                                                  sys::ReplacementFile::Permissions::OfReplaced()),
                       m_shown)),
      m_output(m_overwrite.Output()) {}

void TFileOverwrite::Commit() {
  if (!m_overwrite.Commit()) RaiseCannotCreate(m_shown, GetLastError());
}

void RaiseCannotCreate(const std::string& APath, DWORD ACode) {
  throw EFCreateError("Cannot create file \"" + sys::FullPathName(sys::NativePath(APath)) + "\". " +
                          sys::SysErrorMessage(ACode),
                      ACode);
}

void RewriteWholeFile(const std::string& APath, TFileStream AHeld,
                      std::span<const std::uint8_t> AContent) {
  TFileOverwrite existing(APath, std::move(AHeld));
  existing.Output().WriteBuffer(AContent);
  existing.Commit();
}

void WriteWholeFile(const std::string& APath, std::span<const std::uint8_t> AContent) {
  // A new file, the usual case, is linked in where nothing has its name, with
  // no look before. What is there already is held and met first, as is a
  // target beside which nothing can be made (a device's folder): that tells
  // why.
  auto file = sys::ReplacementFile::Beside(APath, sys::ReplacementFile::Permissions::OfReplaced());
  if (file) {
    if (!file->Output().Write(AContent)) throw EWriteError("Stream write error");
    if (file->CommitAsNew()) return;
    if (GetLastError() != ERROR_ALREADY_EXISTS) RaiseCannotCreate(APath, GetLastError());
  }
  TFileOverwrite existing(APath, std::move(file));
  if (existing.NeedsContent()) existing.Output().WriteBuffer(AContent);
  existing.Commit();
}

}  // namespace varnock
