// Whether a document is there, and a file read whole.
#include "signer/signature_file.h"

#include "frame/streams.h"
#include "platform/sys/file_system.h"

namespace varnock {

namespace sys = platform::sys;

bool FileExists(std::string_view APath) {
  const DWORD attributes = sys::GetFileAttributes(APath);
  return attributes != sys::INVALID_FILE_ATTRIBUTES &&
         (attributes & sys::FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::vector<std::uint8_t> ReadWholeFile(const std::string& APath) {
  TFileStream file(APath, FileMode::OpenRead, ShareMode::DenyWrite);
  std::vector<std::uint8_t> octets(static_cast<std::size_t>(file.Size()));
  file.ReadBuffer(octets);
  return octets;
}

}  // namespace varnock
