// The root trust check: the root candidate of a signature (its last
// certificate) tied to a cross-certificate of the head authority, to the
// computer's trusted roots, or to a trusted list.
#pragma once

#include <string>

#include "platform/crypt/certificate.h"

namespace varnock {

// The answer when a signature's last certificate is no root at all (not
// self-issued), which both the chain step and the root trust check give.
inline constexpr const char* kNoRoot =
    "В составе электронной подписи не представлен корневой сертификат УЦ";

// "" when the root candidate is trusted, else the message that says why.
// With `ACrossCertsFilePath` set only the cross-certificates count;
// otherwise the current user's "ROOT" store, then the trusted list at
// `ATslFilePath` when one is set. Trusted-list failures of every kind are
// answered, never raised; at most one message box is shown per call.
std::string CheckRootTrust(const platform::crypt::Certificate& ARoot,
                           const std::string& ATslFilePath, const std::string& ACrossCertsFilePath);

}  // namespace varnock
