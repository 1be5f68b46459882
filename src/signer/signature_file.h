// The files of the signing operations: whether a document is there, and the
// signature file written whole or not at all.
#pragma once

#include <string>
#include <string_view>

#include "platform/crypt/certificate.h"

namespace varnock {

// True when the path names an existing file (not a folder).
bool FileExists(std::string_view APath);

// Writes the octets to a temporary file beside `APath` and renames it over
// `APath`, so that a reader never sees a part of a signature. Raises
// EFCreateError ("Cannot create file "<APath>". <reason>") when the file
// cannot be created and EWriteError when it cannot be written; nothing is
// left behind then.
void WriteSignatureFile(const std::string& APath, const platform::crypt::Bytes& ASignature);

}  // namespace varnock
