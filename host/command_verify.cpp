// varnock verify: the checker's testSign of a detached signature, its
// answer turned into an exit code, and with --json a report of the signers.
#include <iostream>

#include "host/command_group.h"
#include "host/everyday_command.h"
#include "host/failure.h"
#include "host/signature_report.h"

namespace varnock::host {
namespace {

constexpr Option kOptions[] = {
    {"--no-revocation", false},
    {"--root-check", false},
    {"--json", false},
};

// The answers that judge the signature, its certificates or its root
// negative. The others say that a check could not be made: no revocation
// library, no CRL, a distribution point out of reach, an unexpected code.
constexpr std::string_view kVerdicts[] = {
    "Недопустимый формат файла подписи или в файле подписи отсутствует сертификат подписанта.",
    "В подписи не содержится сертификатов.",
    "Срок действия одного из сертификатов, представленных в составе подписи, закончился или не "
    "наступил.",
    "Набор сертификатов в подписи не представляет собой цепочку подписанных сертификатов.",
    "В составе электронной подписи не представлен корневой сертификат УЦ",
    "Самоподписанный сертификат, представленный в качестве единственного в электронной подписи, ",
    "Корневой сертификат, использованный в подписи, не найден в списке доверенных корневых "
    "сертификатов компьютера.",
    "Один из представленных в подписи сертификатов содержится в списке отозванных.",
    "На сервере не содержится информации о действительности сертификата",
    "ЭП не соответствует файлу.",
    "Неизвестный алгоритм ЭП.",
    "Неожиданный тип сообщения",
    "CRYPT_E_ASN1_BADTAG",
};

int RunVerify(std::span<const std::string> arguments) {
  const CommandLine line("verify", arguments, kOptions);
  line.ExpectFiles(2, 2, "the signed file and its signature");
  const std::string& file = line.files()[0];
  const std::string& signature = line.files()[1];
  const bool check_revocation = !line.Has("--no-revocation");
  return RunOperation([&] {
    const ServerLibrary library;
    const LibraryObject checker(library, "checker");
    const OwnedVariant call[] = {OwnedVariant(file), OwnedVariant(signature), OwnedVariant(""),
                                 OwnedVariant(check_revocation),
                                 OwnedVariant(line.Has("--root-check"))};
    const std::string answer = checker.CallForText("testSign", call);
    if (line.Has("--json")) {
      std::cout << SignatureReport(checker, signature, answer, check_revocation) << '\n';
    } else if (answer.empty()) {
      std::cout << "valid\n";
    }
    if (answer.empty()) return kExitSuccess;
    if (!line.Has("--json")) PrintAnswer(answer);
    return StartsWithAny(answer, kVerdicts) ? kExitNegative : kExitOperational;
  });
}

const CommandRegistration kRegistration{
    {"verify",
     "verify FILE SIG [--no-revocation] [--root-check] [--json]\n"
     "                            checks the detached signature SIG of FILE: the chain it\n"
     "                            carries, a root, revocation (unless --no-revocation), the\n"
     "                            root among the trusted roots (--root-check); prints\n"
     "                            \"valid\", or with --json a report of the signers",
     RunVerify}};

}  // namespace
}  // namespace varnock::host
