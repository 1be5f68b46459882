// varnock install: the certificate issued for a request joined to its key
// through the enroll class's installCert.
#include "host/command_group.h"
#include "host/everyday_command.h"
#include "host/failure.h"

namespace varnock::host {
namespace {

int RunInstall(std::span<const std::string> arguments) {
  const CommandLine line("install", arguments, {});
  line.ExpectFiles(1, 1, "one certificate file (base64, with or without its header lines)");
  const std::string& path = line.files().front();
  return RunOperation([&] {
    const OwnedVariant call[] = {OwnedVariant(ReadWholeFile(path, "varnock install"))};
    return CallForExitCode("enroll", "installCert", call);
  });
}

const CommandRegistration kRegistration{
    {"install",
     "install CERT                joins the certificate issued for a request to its key,\n"
     "                            in \"MY\"",
     RunInstall}};

}  // namespace
}  // namespace varnock::host
