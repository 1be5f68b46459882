// The report of `varnock verify --json`: testSign's verdict and what the
// signature says of its signers and carries.
#pragma once

#include <string>

#include "host/everyday_command.h"

namespace varnock::host {

// One JSON object (see the README for its members): `valid` and `message`
// from testSign's answer; each signer's subject and uid from the checker's
// extractSignerName and extractSignerUID, the rest read from the signature
// through the platform's signed-message decoder; the revocation of each
// chain certificate looked up only with `check_revocation`.
std::string SignatureReport(const LibraryObject& checker, const std::string& signature_path,
                            const std::string& answer, bool check_revocation);

}  // namespace varnock::host
