// varnock encrypt: a file encrypted for recipients through the cryptor's
// crypt.
#include "host/command_group.h"
#include "host/everyday_command.h"
#include "host/failure.h"

namespace varnock::host {
namespace {

constexpr Option kOptions[] = {{"--to", true, true}, {"-o", true}};

int RunEncrypt(std::span<const std::string> arguments) {
  const CommandLine line("encrypt", arguments, kOptions);
  line.ExpectFiles(1, 1, "one file");
  const std::vector<std::string> recipients = line.Values("--to");
  if (recipients.empty()) throw UsageError("encrypt needs --to ID or --to @RECIPIENTS");
  const std::optional<std::string> output = line.Value("-o");
  if (!output) throw UsageError("encrypt needs -o OUT, the encrypted file");
  std::string certificate_ids;
  for (const std::string& recipient : recipients) {
    if (recipient.empty()) throw UsageError("--to needs a recipient");
    certificate_ids += (certificate_ids.empty() ? "" : ";") + recipient;
  }
  return RunOperation([&] {
    const OwnedVariant call[] = {OwnedVariant(line.files().front()), OwnedVariant(*output),
                                 OwnedVariant(certificate_ids)};
    // Recipient files' lines and the platform's code: no verdict.
    return CallForExitCode("cryptor", "crypt", call);
  });
}

const CommandRegistration kRegistration{
    {"encrypt",
     "encrypt FILE --to ID|@RECIPIENTS... -o OUT\n"
     "                            encrypts FILE into OUT (GOST 28147-89) for each\n"
     "                            certificate ID and each certificate of the recipient\n"
     "                            file RECIPIENTS; --to may be given again",
     RunEncrypt}};

}  // namespace
}  // namespace varnock::host
