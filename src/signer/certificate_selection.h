// selectCertificate: the platform's certificate selection dialog over the
// current user's personal certificates that may sign.
#pragma once

#include <string>

namespace varnock {

// Shows the certificates of the current user's "MY" that are signing
// candidates with a key (IsSigningCandidate) under `aKeyUsageIds`, with the
// title and the text (each cut to 511 characters). The description record
// of the certificate chosen; "" when the user cancels.
std::string SelectCertificateRecord(const std::string& ATitle, const std::string& AText,
                                    const std::string& aKeyUsageIds);

}  // namespace varnock
