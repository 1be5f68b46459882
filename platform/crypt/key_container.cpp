// Key containers as PKCS #8 files of the profile, and the key-provider
// property that names them.
#include "platform/crypt/key_container.h"

#include <unistd.h>

#include <cerrno>

#include "platform/crypt/crypt_error.h"
#include "platform/crypt/internal/dword_fields.h"
#include "platform/crypt/internal/key_files.h"
#include "platform/crypt/internal/profile_files.h"
#include "platform/crypt/internal/profile_folders.h"
#include "platform/sys/code_pages.h"

namespace platform::crypt {
namespace {

constexpr std::size_t kFieldCount = 7;
constexpr std::size_t kFixedSize = kFieldCount * 4;

using internal::AppendDword;
using internal::DwordAt;

void AppendWide(Bytes& out, std::string_view text) {
  for (const char16_t unit : platform::sys::ToWide(text, platform::sys::CP_UTF8)) {
    out.push_back(static_cast<std::uint8_t>(unit));
    out.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  out.push_back(0);
  out.push_back(0);
}

// The zero-terminated UTF-16LE text at `offset`; throws when it overruns.
std::string WideAt(std::span<const std::uint8_t> value, DWORD offset) {
  std::u16string text;
  for (std::size_t at = offset;; at += 2) {
    if (at + 1 >= value.size()) throw CryptError(NTE_BAD_DATA);
    const auto unit = static_cast<char16_t>(value[at] | value[at + 1] << 8);
    if (unit == 0) break;
    text.push_back(unit);
  }
  return platform::sys::FromWide(text, platform::sys::CP_UTF8);
}

}  // namespace

Bytes EncodeKeyProvInfo(const KeyProvInfo& info) {
  Bytes names;
  AppendWide(names, info.container);
  const auto provider_offset = static_cast<DWORD>(kFixedSize + names.size());
  AppendWide(names, info.provider);
  Bytes value;
  AppendDword(value, static_cast<DWORD>(kFixedSize));
  AppendDword(value, provider_offset);
  AppendDword(value, info.provider_type);
  AppendDword(value, info.flags);
  AppendDword(value, 0);  // no provider parameters
  AppendDword(value, 0);
  AppendDword(value, info.key_spec);
  value.insert(value.end(), names.begin(), names.end());
  return value;
}

std::optional<KeyProvInfo> DecodeKeyProvInfo(std::span<const std::uint8_t> value) {
  return ReportingFailures(std::optional<KeyProvInfo>(), [&]() -> std::optional<KeyProvInfo> {
    if (value.size() < kFixedSize) throw CryptError(NTE_BAD_DATA);
    KeyProvInfo info;
    info.container = WideAt(value, DwordAt(value, 0));
    info.provider = WideAt(value, DwordAt(value, 4));
    info.provider_type = DwordAt(value, 8);
    info.flags = DwordAt(value, 12);
    info.key_spec = DwordAt(value, 24);
    return info;
  });
}

std::optional<KeyProvInfo> CreateKeyContainer(Location location, std::string_view name,
                                              std::span<const std::uint8_t> pkcs8) {
  return ReportingFailures(std::optional<KeyProvInfo>(), [&]() -> std::optional<KeyProvInfo> {
    internal::CheckContainerName(name);
    const EvpPkeyPtr key = internal::DecodePrivateKey(pkcs8);
    KeyProvInfo info = internal::ContainerBinding(location, name, key.get());
    const std::string folder = internal::CreatedProfileSubfolder(location, "keys", 0700);
    internal::WriteNewFile(folder + "/" + info.container, pkcs8, 0600);
    return info;
  });
}

std::optional<std::vector<std::string>> KeyContainerNames(Location location) {
  return ReportingFailures(std::optional<std::vector<std::string>>(),
                           [&] { return std::optional(internal::ContainerNames(location)); });
}

bool DeleteKeyContainer(Location location, std::string_view name) {
  return ReportingFailures(false, [&] {
    internal::CheckContainerName(name);
    const std::string path = internal::ProfileFolder(location) + "/keys/" + std::string(name);
    if (unlink(path.c_str()) != 0) {
      if (errno == ENOENT) throw CryptError(NTE_BAD_KEYSET);
      ThrowErrnoFailure("unlink");
    }
    return true;
  });
}

}  // namespace platform::crypt
