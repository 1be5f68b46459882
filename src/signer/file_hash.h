// hashFile: the MD5 digest of a file followed by a text.
#pragma once

#include <string>

namespace varnock {

// The MD5 of the file's octets (none when it does not exist) followed by
// the octets of `AddInfo`, as 32 lower-case hexadecimal digits; "" when
// both arguments are empty. Raises the stream errors of a file that exists
// but cannot be opened.
std::string HashFileMd5(const std::string& AFileName, const std::string& AddInfo);

}  // namespace varnock
