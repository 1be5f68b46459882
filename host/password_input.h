// The password of a PFX file as the commands read it: never from the
// command line, where other users could read it.
#pragma once

#include <optional>
#include <string>

#include "platform/base/secret_bytes.h"

namespace varnock::host {

// The first line of `password_file`, else of standard input, asked for
// without echo on a terminal. Throws Failure with `source` when the file
// cannot be read.
SecretBytes ReadPassword(const std::optional<std::string>& password_file,
                         const std::string& source);

}  // namespace varnock::host
