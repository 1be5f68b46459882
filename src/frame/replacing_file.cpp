// Temporary siblings renamed over their targets.
#include "frame/replacing_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "frame/random.h"
#include "frame/streams.h"
#include "platform/base/error_codes.h"
#include "platform/sys/last_error.h"
#include "platform/sys/system_messages.h"

namespace varnock {

namespace sys = platform::sys;

namespace {

// A name that clashes with an existing file is drawn again; a few clashes
// in a row mean something else is wrong.
constexpr int kNameDraws = 8;

std::string TemporaryNameBeside(const std::string& path) {
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, ".%08X.tmp", Random(0xFFFFFFFF));
  return path + suffix;
}

}  // namespace

TReplacingFile::TReplacingFile(std::string target, std::string temporary, sys::File file)
    : m_target(std::move(target)), m_temporary(std::move(temporary)), m_file(std::move(file)) {}

TReplacingFile::TReplacingFile(TReplacingFile&& other) noexcept
    : m_target(std::move(other.m_target)),
      m_temporary(std::exchange(other.m_temporary, {})),
      m_file(std::move(other.m_file)) {}

TReplacingFile::~TReplacingFile() {
  if (m_temporary.empty()) return;
  m_file.Close();
  sys::DeleteFile(m_temporary);
}

std::optional<TReplacingFile> TReplacingFile::Create(const std::string& APath) {
  for (int draw = 0; draw < kNameDraws; ++draw) {
    std::string temporary = TemporaryNameBeside(APath);
    sys::File file =
        sys::File::Open(temporary, sys::GENERIC_READ | sys::GENERIC_WRITE, 0, sys::CREATE_NEW);
    if (file.IsOpen()) {
      // A replaced file keeps its permissions: a private file stays private.
      struct stat target;
      if (::stat(sys::NativePath(APath).c_str(), &target) == 0 && S_ISREG(target.st_mode)) {
        ::chmod(sys::NativePath(temporary).c_str(), target.st_mode & 07777);
      }
      return TReplacingFile(APath, std::move(temporary), std::move(file));
    }
    if (GetLastError() != ERROR_FILE_EXISTS) return std::nullopt;
  }
  return std::nullopt;
}

bool TReplacingFile::Commit() {
  m_file.Close();
  if (std::rename(sys::NativePath(m_temporary).c_str(), sys::NativePath(m_target).c_str()) != 0) {
    const DWORD code = sys::Win32ErrorFromErrno(errno);
    sys::DeleteFile(m_temporary);
    m_temporary.clear();
    SetLastError(code);
    return false;
  }
  m_temporary.clear();
  return true;
}

void RaiseCannotCreate(const std::string& APath, DWORD ACode) {
  throw EFCreateError("Cannot create file \"" + sys::FullPathName(sys::NativePath(APath)) + "\". " +
                      sys::SysErrorMessage(ACode));
}

void WriteWholeFile(const std::string& APath, std::span<const std::uint8_t> AContent) {
  // The host is told about its own path, not about the temporary one.
  auto file = TReplacingFile::Create(APath);
  if (!file) RaiseCannotCreate(APath, GetLastError());
  if (!file->File().Write(AContent)) throw EWriteError("Stream write error");
  if (!file->Commit()) RaiseCannotCreate(APath, GetLastError());
}

}  // namespace varnock
