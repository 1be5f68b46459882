// A file read whole.
#include "signer/signature_file.h"

namespace varnock {

std::vector<std::uint8_t> ReadWholeFile(const std::string& APath) {
  TFileStream file(APath, FileMode::OpenRead, ShareMode::DenyWrite);
  return ReadWholeFile(file);
}

std::vector<std::uint8_t> ReadWholeFile(TFileStream& AFile) {
  std::vector<std::uint8_t> octets(static_cast<std::size_t>(AFile.Size()));
  AFile.ReadBuffer(octets);
  return octets;
}

}  // namespace varnock
