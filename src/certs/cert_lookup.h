// Certificate identifiers and the tests that decide whether a certificate
// may be offered for signing.
//
// An identifier is "#" followed by a certificate's `uid`, or a
// certificate's `subject` text; both compare exactly, with case.
#pragma once

#include <optional>
#include <string_view>

#include "platform/crypt/certificate.h"

namespace varnock {

// The first certificate, in store order, of the named system store (the
// current user's when `ACurrentUser`, else the local machine's) that `AId`
// identifies; none when there is none or the store cannot be opened.
std::optional<platform::crypt::Certificate> FindCertById(std::string_view AStoreName,
                                                         std::string_view AId, bool ACurrentUser);

// True when `AKeyUsageIds` is empty, or one of the certificate's enhanced
// key usages occurs in it as a substring.
bool UsageFilterPasses(const platform::crypt::Certificate& ACert, std::string_view AKeyUsageIds);

// True when the certificate's key usage has the digital signature bit, the
// usage filter passes, the certificate is valid now, and, with `ANeedKey`,
// a private key is bound to it (its key-provider property can be read).
bool IsSigningCandidate(const platform::crypt::Certificate& ACert, std::string_view AKeyUsageIds,
                        bool ANeedKey);

}  // namespace varnock
