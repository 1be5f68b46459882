// varnock request: a key pair and a PKCS #10 request through the enroll
// class's createCSR.
#include <charconv>
#include <iostream>

#include "host/command_group.h"
#include "host/everyday_command.h"
#include "host/failure.h"

namespace varnock::host {
namespace {

constexpr Option kRequestOptions[] = {{"--bits", true}};
constexpr std::string_view kRequestHeader = "-----BEGIN NEW CERTIFICATE REQUEST-----";
// createCSR's own default is 1024 bits, too short for a key made today.
constexpr std::int32_t kDefaultBits = 2048;

std::int32_t KeyBits(const std::optional<std::string>& text) {
  if (!text) return kDefaultBits;
  std::int32_t bits = 0;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), bits);
  if (error != std::errc() || end != text->data() + text->size() || bits <= 0) {
    throw UsageError("--bits takes a number of bits, such as 2048");
  }
  return bits;
}

int RunRequest(std::span<const std::string> arguments) {
  const CommandLine line("request", arguments, kRequestOptions);
  line.ExpectFiles(1, 1, "one subject, such as 'CN=Name, O=Org, C=RU'");
  const std::int32_t bits = KeyBits(line.Value("--bits"));
  return RunOperation([&] {
    const ServerLibrary library;
    const LibraryObject enroll(library, "enroll");
    const OwnedVariant call[] = {OwnedVariant(line.files().front()), OwnedVariant(bits)};
    const std::string answer = enroll.CallForText("createCSR", call);
    // The answer is the request, or the text of the error that stopped it.
    if (answer.starts_with(kRequestHeader)) {
      std::cout << answer << (answer.ends_with('\n') ? "" : "\n");
      return kExitSuccess;
    }
    PrintAnswer(answer);
    return kExitOperational;
  });
}

const CommandRegistration kRegistration{
    {"request",
     "request SUBJECT [--bits N]  makes an RSA key (2048 bits by default) and prints its\n"
     "                            certificate request for client authentication",
     RunRequest}};
}  // namespace
}  // namespace varnock::host
