// varnock sign: detached signatures of files, with a certificate of the
// profile through the signer's batch (one key access for all the files), or
// with the key and certificates of a PFX through signFileWithPfx.
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "host/command_group.h"
#include "host/everyday_command.h"
#include "host/failure.h"
#include "host/password_input.h"
#include "platform/base/secret_bytes.h"
#include "platform/ole/automation.h"

namespace varnock::host {
namespace {

constexpr Option kOptions[] = {
    {"--cert", true}, {"--pfx", true},          {"--password-file", true},
    {"--tsa", true},  {"--no-validate", false}, {"-o", true},
};

// The chain statuses of a signer all begin with a blank. These two say
// only that revocation could not be looked up; every other one is a verdict
// on the chain.
constexpr std::string_view kRevocationUnknown[] = {
    " The revocation status of the certificate or one of the certificates in the certificate "
    "chain is unknown",
    " Не была проведена проверка списка отозванных сертификатов on-line",
};

// The other answers that judge the certificate rather than report a failure.
constexpr std::string_view kVerdicts[] = {
    "Ошибка построения цепочки сертификатов.",
    "Сертификат подписанта не предназначен для требуемых целей использования ключа.",
    "Нет возможности построить полную цепочку сертификатов.",
};

int SigningExitCode(std::string_view answer) {
  if (answer.empty()) return kExitSuccess;
  if (answer.starts_with(' ')) {
    std::string rest(answer);
    for (const std::string_view status : kRevocationUnknown) {
      for (std::size_t at; (at = rest.find(status)) != std::string::npos;) {
        rest.erase(at, status.size());
      }
    }
    return rest.empty() ? kExitOperational : kExitNegative;
  }
  return StartsWithAny(answer, kVerdicts) ? kExitNegative : kExitOperational;
}

// Wipes a text argument that holds a password before the runtime frees it.
class WipedOnExit {
 public:
  explicit WipedOnExit(OwnedVariant& value) : m_value(value) {}
  WipedOnExit(const WipedOnExit&) = delete;
  WipedOnExit& operator=(const WipedOnExit&) = delete;
  ~WipedOnExit() {
    BSTR text = m_value.Get().bstrVal;
    WipeSecret(text, SysStringLen(text) * sizeof(OLECHAR));
  }

 private:
  OwnedVariant& m_value;
};

// The one signing certificate with a key in the profile; a usage error
// when there is none or more than one, since only the user can choose.
std::string DefaultSigner(const LibraryObject& signer) {
  const std::string listing = signer.CallForText("getCertsList", {});
  std::vector<std::string> uids;
  for (std::size_t start = 0; start < listing.size();) {
    const std::size_t end = std::min(listing.find("\r\n", start), listing.size());
    const std::string_view line = std::string_view(listing).substr(start, end - start);
    if (line.starts_with("uid\t")) uids.emplace_back(line.substr(4));
    start = end + 2;
  }
  if (uids.size() == 1) return "#" + uids.front();
  throw UsageError(
      (uids.empty()
           ? std::string("the profile holds no signing certificate with its key")
           : "the profile holds " + std::to_string(uids.size()) + " signing certificates") +
      "; name one with --cert \"#UID\" (varnock call signer getCertsList lists them) or sign "
      "with --pfx FILE");
}

// The signer identifier as signFile reads it: blanks and control characters
// around it dropped, a leading "!" asking for the signer's certificate alone.
struct SignerIdentifier {
  std::string id;
  bool all_certificates = true;
};

SignerIdentifier ReadIdentifier(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  if (text.starts_with('!')) return {std::string(text.substr(1)), false};
  return {std::string(text), true};
}

// Ends the batch whatever happened to the files.
class BatchScope {
 public:
  BatchScope(const LibraryObject& signer, const std::string& id) : m_signer(signer), m_id(id) {}
  BatchScope(const BatchScope&) = delete;
  BatchScope& operator=(const BatchScope&) = delete;
  ~BatchScope() {
    try {
      const OwnedVariant arguments[] = {OwnedVariant(m_id)};
      m_signer.Call("afterBatchSigning", arguments);
    } catch (const std::exception& error) {
      std::cerr << "varnock: " << error.what() << '\n';
    }
  }

 private:
  const LibraryObject& m_signer;
  const std::string& m_id;
};

int RunSign(std::span<const std::string> arguments) {
  const CommandLine line("sign", arguments, kOptions);
  line.ExpectFiles(1, SIZE_MAX, "one or more files");
  if (line.Has("-o") && line.files().size() > 1) {
    throw UsageError("-o names the signature of one file; several files get FILE.sig each");
  }
  line.Exclusive("--pfx", "--cert");
  line.Exclusive("--pfx", "--no-validate");
  if (line.Has("--password-file") && !line.Has("--pfx")) {
    throw UsageError("--password-file goes with --pfx");
  }
  const std::string tsa = line.Value("--tsa").value_or("");
  const bool several = line.files().size() > 1;
  auto signature_of = [&](const std::string& file) {
    return line.Value("-o").value_or(file + ".sig");
  };

  return RunOperation([&] {
    const ServerLibrary library;
    const LibraryObject signer(library, "signer");
    int exit_code = kExitSuccess;
    // Each file's outcome: the signature's path on standard output, or the
    // answer on standard error; the worst exit code stands.
    auto report = [&](const std::string& file, const std::string& answer) {
      if (answer.empty()) {
        std::cout << signature_of(file) << '\n';
      } else {
        PrintAnswer(answer, several ? file : std::string());
      }
      exit_code = std::max(exit_code, SigningExitCode(answer));
    };

    if (const auto pfx = line.Value("--pfx")) {
      const SecretBytes password = ReadPassword(line.Value("--password-file"), "varnock sign");
      for (const std::string& file : line.files()) {
        const std::string signature = signature_of(file);
        OwnedVariant call[] = {OwnedVariant(file), OwnedVariant(signature), OwnedVariant(*pfx),
                               OwnedVariant(password.Text())};
        const WipedOnExit wiped(call[3]);
        std::string answer = signer.CallForText("signFileWithPfx", call);
        if (answer.empty() && !tsa.empty()) {
          const OwnedVariant stamp[] = {OwnedVariant(signature), OwnedVariant(tsa)};
          answer = signer.CallForText("putTimeStamp", stamp);
        }
        report(file, answer);
      }
      return exit_code;
    }

    const bool validate = !line.Has("--no-validate");
    const std::optional<std::string> cert = line.Value("--cert");
    const std::string given = cert ? *cert : DefaultSigner(signer);
    if (!several) {
      const std::string& file = line.files().front();
      const OwnedVariant call[] = {OwnedVariant(file), OwnedVariant(signature_of(file)),
                                   OwnedVariant(given), OwnedVariant(validate), OwnedVariant(tsa)};
      report(file, signer.CallForText("signFile", call));
      return exit_code;
    }
    const SignerIdentifier signer_id = ReadIdentifier(given);
    const OwnedVariant prepare[] = {OwnedVariant(signer_id.id), OwnedVariant(validate),
                                    OwnedVariant(signer_id.all_certificates), OwnedVariant(tsa)};
    const std::string prepared = signer.CallForText("beforeBatchSigning", prepare);
    const BatchScope batch(signer, signer_id.id);
    if (!prepared.empty()) {
      PrintAnswer(prepared);
      return SigningExitCode(prepared);
    }
    for (const std::string& file : line.files()) {
      const OwnedVariant call[] = {OwnedVariant(signer_id.id), OwnedVariant(file),
                                   OwnedVariant(signature_of(file))};
      report(file, signer.CallForText("batchSign", call));
    }
    return exit_code;
  });
}

const CommandRegistration kRegistration{
    {"sign",
     "sign FILE... [--cert ID] [--no-validate] [--tsa URL] [-o SIG]\n"
     "                            signs each FILE into FILE.sig (or SIG), detached CAdES,\n"
     "                            with the certificate ID (\"#\" and its uid; the profile's\n"
     "                            only signing certificate by default), one key access for\n"
     "                            all; the chain is validated unless --no-validate\n"
     "sign FILE... --pfx PFX [--password-file F] [--tsa URL] [-o SIG]\n"
     "                            signs with the key and certificates of a PFX file; the\n"
     "                            password is the first line of F or of standard input",
     RunSign}};

}  // namespace
}  // namespace varnock::host
