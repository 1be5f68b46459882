// Whether a document is there.
#include "signer/signature_file.h"

#include "platform/sys/file_system.h"

namespace varnock {

namespace sys = platform::sys;

bool FileExists(std::string_view APath) {
  const DWORD attributes = sys::GetFileAttributes(APath);
  return attributes != sys::INVALID_FILE_ATTRIBUTES &&
         (attributes & sys::FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace varnock
