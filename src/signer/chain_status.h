// The texts of a signer's chain status: which trust error bits stop the
// signing under the two switches, and the message of each.
#pragma once

#include <string>

#include "platform/ole/types.h"

namespace varnock {

// The messages of the error bits of `AErrorStatus` (the chain's
// TrustStatus.dwErrorStatus) that count under the switches, in the fixed
// order of the table; each begins with a blank. The time bits always count;
// untrusted root, cycle, partial chain, bad signature, invalid basic
// constraints, a name-constraint violation and an unsupported critical
// extension with `AValidate` or `AllCerts`; revocation, usage, CTL and offline revocation with
// `AValidate`. "" when none counts.
std::string ChainStatusText(DWORD AErrorStatus, bool AValidate, bool AllCerts);

}  // namespace varnock
