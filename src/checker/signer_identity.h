// Who signed a detached signature, read without verifying it.
#pragma once

#include <cstdint>
#include <string>

namespace varnock {

// The certificate's "cn" value (`ANameOnly`) or its whole subject as a
// simple name string cut to 4095 characters, for the signer at
// `ACertIndex` among the signature's signers. "" when the file is no
// signature, has no such signer, or does not carry the signer's certificate.
// Raises the stream errors of a file that cannot be opened or read.
std::string ExtractSignerName(const std::string& ASigFilePath, bool ANameOnly,
                              std::int32_t ACertIndex);

// The same for the signer certificate's `uid` (32 hexadecimal digits).
std::string ExtractSignerUid(const std::string& ASigFilePath, std::int32_t ACertIndex);

}  // namespace varnock
