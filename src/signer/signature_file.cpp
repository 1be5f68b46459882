// A file read whole.
#include "signer/signature_file.h"

#include "frame/streams.h"

namespace varnock {

std::vector<std::uint8_t> ReadWholeFile(const std::string& APath) {
  TFileStream file(APath, FileMode::OpenRead, ShareMode::DenyWrite);
  std::vector<std::uint8_t> octets(static_cast<std::size_t>(file.Size()));
  file.ReadBuffer(octets);
  return octets;
}

}  // namespace varnock
