// The stores in which the cryptor looks for certificates named by an
// identifier: "MY", "TrustedPeople" and "ADDRESSBOOK", each of the current
// user and then of the local machine.
#pragma once

#include <optional>
#include <string_view>

#include "platform/crypt/certificate.h"

namespace varnock {

// The first certificate that `AId` identifies (FindCertById) in the
// current user's "MY", the local machine's "MY", the current user's
// "TrustedPeople", the local machine's, the current user's "ADDRESSBOOK"
// and the local machine's, in this order; none when no store holds one.
std::optional<platform::crypt::Certificate> FindInRecipientStores(std::string_view AId);

}  // namespace varnock
