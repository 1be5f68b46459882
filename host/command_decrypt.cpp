// varnock decrypt: a file decrypted with a key of the profile through the
// cryptor's decrypt.
#include <charconv>

#include "host/command_group.h"
#include "host/everyday_command.h"
#include "host/failure.h"
#include "platform/base/error_codes.h"

namespace varnock::host {
namespace {

constexpr Option kOptions[] = {{"-o", true}};

// decrypt answers a failure with the platform's code in decimal. These say
// that the file cannot be decrypted here: it names no recipient whose key
// is here, or it is no enveloped message.
constexpr HRESULT kVerdicts[] = {
    CRYPT_E_RECIPIENT_NOT_FOUND,      CRYPT_E_ASN1_BADTAG,         CRYPT_E_INVALID_MSG_TYPE,
    CRYPT_E_STREAM_INSUFFICIENT_DATA, CRYPT_E_UNEXPECTED_MSG_TYPE,
};

bool IsDecryptionVerdict(std::string_view answer) {
  std::uint32_t code = 0;
  const auto [end, error] = std::from_chars(answer.data(), answer.data() + answer.size(), code);
  const bool is_code = error == std::errc() && end == answer.data() + answer.size();
  for (const HRESULT verdict : kVerdicts) {
    if (is_code && code == static_cast<std::uint32_t>(verdict)) return true;
  }
  return false;
}

int RunDecrypt(std::span<const std::string> arguments) {
  const CommandLine line("decrypt", arguments, kOptions);
  line.ExpectFiles(1, 1, "one file");
  const std::optional<std::string> output = line.Value("-o");
  if (!output) throw UsageError("decrypt needs -o OUT, the decrypted file");
  return RunOperation([&] {
    const OwnedVariant call[] = {OwnedVariant(line.files().front()), OwnedVariant(*output)};
    return CallForExitCode("cryptor", "decrypt", call, IsDecryptionVerdict);
  });
}

const CommandRegistration kRegistration{
    {"decrypt", "decrypt FILE -o OUT         decrypts FILE into OUT with a key of the profile",
     RunDecrypt}};

}  // namespace
}  // namespace varnock::host
