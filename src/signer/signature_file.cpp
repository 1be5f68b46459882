// Signature files: a temporary sibling first, then a rename.
#include "signer/signature_file.h"

#include <cerrno>
#include <cstdio>
#include <optional>

#include "frame/random.h"
#include "frame/streams.h"
#include "platform/sys/file_system.h"
#include "platform/sys/last_error.h"
#include "platform/sys/system_messages.h"

namespace varnock {

namespace sys = platform::sys;

bool FileExists(std::string_view APath) {
  const DWORD attributes = sys::GetFileAttributes(APath);
  return attributes != sys::INVALID_FILE_ATTRIBUTES &&
         (attributes & sys::FILE_ATTRIBUTE_DIRECTORY) == 0;
}

namespace {

// Removes the temporary file unless it became the signature file.
class TemporarySibling {
 public:
  explicit TemporarySibling(std::string path) : m_path(std::move(path)) {}
  TemporarySibling(const TemporarySibling&) = delete;
  TemporarySibling& operator=(const TemporarySibling&) = delete;
  ~TemporarySibling() {
    if (!m_kept) sys::DeleteFile(m_path);
  }
  const std::string& Path() const { return m_path; }
  void Keep() { m_kept = true; }

 private:
  std::string m_path;
  bool m_kept = false;
};

std::string TemporaryNameBeside(const std::string& path) {
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, ".%08X.tmp", Random(0xFFFFFFFF));
  return path + suffix;
}

[[noreturn]] void RaiseCannotCreate(const std::string& path, DWORD code) {
  throw EFCreateError("Cannot create file \"" + sys::FullPathName(sys::NativePath(path)) + "\". " +
                      sys::SysErrorMessage(code));
}

}  // namespace

void WriteSignatureFile(const std::string& APath, const platform::crypt::Bytes& ASignature) {
  std::optional<TemporarySibling> temporary;
  {
    std::optional<TFileStream> file;
    const std::string temporary_path = TemporaryNameBeside(APath);
    try {
      file.emplace(temporary_path, FileMode::Create);
    } catch (const EFCreateError&) {
      // The host is told about its own path, not about the temporary one.
      RaiseCannotCreate(APath, GetLastError());
    }
    temporary.emplace(temporary_path);
    file->WriteBuffer(ASignature);
  }
  const std::string target = sys::NativePath(APath);
  if (std::rename(sys::NativePath(temporary->Path()).c_str(), target.c_str()) != 0) {
    RaiseCannotCreate(APath, sys::Win32ErrorFromErrno(errno));
  }
  temporary->Keep();
}

}  // namespace varnock
