// The signature file reader: a detached signature as DER, or as base64
// between armour lines ("----- BEGIN ..." and "----- END ...", CR LF line
// ends).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace varnock {

using TSignatureBytes = std::vector<std::uint8_t>;

// The signature bytes of an armoured or DER text: when the text holds
// "----- BEGIN", its first line (through the first CR LF) goes; when what
// is left holds "----- END", 255 characters from that marker's first hyphen
// go, then every CR LF. With both markers the rest is decoded as strict
// base64 (empty when that fails); otherwise the rest is the signature.
TSignatureBytes SignatureFromFileText(std::string AText);

// The signature bytes of the file at `APath`. Raises EFOpenError ("Cannot
// open file "%s". %s") when it cannot be opened, and the stream's read error
// when it cannot be read whole.
TSignatureBytes ReadSignatureFile(const std::string& APath);

}  // namespace varnock
