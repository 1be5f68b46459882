// The files of the signing operations: a file read whole.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varnock {

// The file's octets, read while others may only read it. Raises the file
// stream's open error, or "Stream read error" when it gives fewer octets
// than its size.
std::vector<std::uint8_t> ReadWholeFile(const std::string& APath);

}  // namespace varnock
