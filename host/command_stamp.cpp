// varnock stamp: an RFC 3161 time-stamp added to an existing signature
// through the signer's putTimeStamp.
#include "host/command_group.h"
#include "host/everyday_command.h"
#include "host/failure.h"

namespace varnock::host {
namespace {

constexpr Option kOptions[] = {{"--tsa", true}, {"-o", true}};

int RunStamp(std::span<const std::string> arguments) {
  const CommandLine line("stamp", arguments, kOptions);
  line.ExpectFiles(1, 1, "one signature file");
  const std::optional<std::string> tsa = line.Value("--tsa");
  if (!tsa) throw UsageError("stamp needs --tsa URL, the time-stamp server");
  return RunOperation([&] {
    const OwnedVariant call[] = {OwnedVariant(line.files().front()), OwnedVariant(*tsa),
                                 OwnedVariant(false), OwnedVariant(line.Value("-o").value_or(""))};
    // The server, the file or the signature failed: there is no verdict.
    return CallForExitCode("signer", "putTimeStamp", call);
  });
}

const CommandRegistration kRegistration{
    {"stamp",
     "stamp SIG --tsa URL [-o OUT]\n"
     "                            adds a time-stamp of the server URL to the signature SIG,\n"
     "                            in place or into OUT (one already there is kept)",
     RunStamp}};

}  // namespace
}  // namespace varnock::host
