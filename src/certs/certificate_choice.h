// The platform's certificate selection dialog over a list of certificates,
// as the signer and the cryptor show it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/crypt/certificate.h"

namespace varnock {

// Shows the certificates, in their order, with the title and the text (each
// cut to 511 characters); each listed by its subject's and its issuer's
// simple display names and the end of its validity. The certificate chosen;
// none when the user cancels.
std::optional<platform::crypt::Certificate> ChooseCertificate(
    const std::string& ATitle, const std::string& AText,
    const std::vector<platform::crypt::Certificate>& ACerts);

}  // namespace varnock
