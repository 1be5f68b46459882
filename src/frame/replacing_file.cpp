// Replacement files as the run-time's streams.
#include "frame/replacing_file.h"

#include <optional>
#include <utility>

#include "platform/base/error_codes.h"
#include "platform/sys/final_path.h"
#include "platform/sys/last_error.h"
#include "platform/sys/system_messages.h"

namespace varnock {
namespace {

namespace sys = platform::sys;

sys::ReplacementFile Created(std::optional<sys::ReplacementFile> file, const std::string& shown) {
  if (!file) RaiseCannotCreate(shown, GetLastError());
  return std::move(*file);
}

bool IsDevice(const std::string& path) {
  const DWORD attributes = sys::GetFileAttributes(path);
  return attributes != sys::INVALID_FILE_ATTRIBUTES &&
         (attributes & sys::FILE_ATTRIBUTE_SYSTEM) != 0 &&
         (attributes & sys::FILE_ATTRIBUTE_DIRECTORY) == 0;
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

std::size_t TReplacingFile::Read(std::span<std::uint8_t> buffer) {
  return ReadFromFile(m_file.Output(), buffer);
}

std::size_t TReplacingFile::Write(std::span<const std::uint8_t> buffer) {
  return m_file.Output().Write(buffer) ? buffer.size() : 0;
}

std::int64_t TReplacingFile::Seek(std::int64_t offset, SeekOrigin origin) {
  return m_file.Output().Seek(offset, PlatformSeekOrigin(origin)).value_or(-1);
}

void TReplacingFile::Commit() {
  if (!m_file.Commit()) RaiseCannotCreate(m_shown, GetLastError());
}

TFileOverwrite::TFileOverwrite(const std::string& path) : TFileOverwrite(path, std::nullopt) {}

TFileOverwrite::TFileOverwrite(const std::string& path,
                               std::optional<sys::ReplacementFile> written) {
  const std::string native = sys::NativePath(path);
  // Held first: a new file, the usual case, costs this one failed open.
  m_held = sys::File::Open(native, sys::GENERIC_WRITE, 0, sys::OPEN_EXISTING);
  if (!m_held.IsOpen()) {
    if (GetLastError() != ERROR_FILE_NOT_FOUND) RaiseCannotCreate(native, GetLastError());
    m_replacement.emplace(native, native);
    return;
  }
  MeetHeld(native, std::move(written));
}

TFileOverwrite::TFileOverwrite(const std::string& path, TFileStream held)
    : m_held(std::move(held).Release()) {
  MeetHeld(sys::NativePath(path), std::nullopt);
}

void TFileOverwrite::MeetHeld(const std::string& native,
                              std::optional<sys::ReplacementFile> written) {
  if (IsDevice(native)) {
    // A device has no content to lose; it is written through the handle
    // that holds it: a FIFO opened again could meet no reader any more, once
    // the one there saw the first handle close.
    m_device.emplace(native, std::move(m_held));
    return;
  }
  // A link there is written through: a file renamed over it would replace
  // the link itself. Links among the folders lead the rename where they lead
  // the path.
  if (sys::IsSymbolicLink(native)) {
    m_replacement.emplace(sys::FinalPathName(native).value_or(native), native);
  } else if (written) {
    m_replacement.emplace(std::move(*written), native);
    m_content_written = true;
  } else {
    m_replacement.emplace(native, native);
  }
}

TStream& TFileOverwrite::Output() {
  if (m_device) return *m_device;
  return *m_replacement;
}

void TFileOverwrite::Commit() {
  if (m_replacement) m_replacement->Commit();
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
