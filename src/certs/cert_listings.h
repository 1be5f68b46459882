// The certificate listings of the signer: the personal stores of the
// current user, then of the local machine, filtered to signing candidates.
#pragma once

#include <string>
#include <string_view>

namespace varnock {

// The name listing (getMyCertificates): the line "* Current user *", one
// line per signing candidate with a key in the current user's "MY" that is
// not self-issued (its display name with `aNamesOnly`, else its subject),
// the line "* Local machine *" and the same for the local machine's "MY";
// lines joined by CR LF. A local machine store that cannot be read lists
// nothing.
std::string CertificateNameListing(std::string_view aKeyUsageIds, bool aNamesOnly);

// The record listing (getAllCerts): for each signing candidate (with a key
// when `AMustHaveSecret`) that is not self-issued, a "place" line ("CU" or
// "LM") and the certificate's description record; records separated by a
// blank line; "" when there is none.
std::string CertificateRecordListing(std::string_view aKeyUsageIds, bool AMustHaveSecret);

}  // namespace varnock
