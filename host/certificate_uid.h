// The uid of a certificate: its issuer-and-serial digest in 32 upper-case
// hexadecimal digits, which hosts pass back as "#uid" to name it.
#pragma once

#include <string>

#include "platform/crypt/certificate.h"

namespace varnock::host {

std::string CertificateUid(const platform::crypt::Certificate& certificate);

}  // namespace varnock::host
