// The MD5 of hashFile, read in blocks of 8193 octets as hosts have always
// had it computed.
#include "signer/file_hash.h"

#include <array>
#include <cstdio>

#include "frame/streams.h"
#include "platform/crypt/hashing.h"

namespace varnock {

std::string HashFileMd5(const std::string& AFileName, const std::string& AddInfo) {
  if (AFileName.empty() && AddInfo.empty()) return {};
  auto hash = platform::crypt::Hash::Create(platform::crypt::CALG_MD5);
  if (!hash) return {};
  if (FileExists(AFileName)) {
    TFileStream file(AFileName, FileMode::OpenRead, ShareMode::DenyWrite);
    std::array<std::uint8_t, 8193> block;
    for (;;) {
      const std::size_t got = file.Read(block);
      hash->Update(std::span(block.data(), got));
      if (got < block.size()) break;
    }
  }
  if (!AddInfo.empty()) {
    hash->Update(std::span(reinterpret_cast<const std::uint8_t*>(AddInfo.data()), AddInfo.size()));
  }
  const auto digest = hash->Finish();
  if (!digest) return {};
  std::string text;
  for (const std::uint8_t octet : *digest) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%.2x", octet);
    text += hex;
  }
  return text;
}

}  // namespace varnock
