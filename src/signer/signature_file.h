// The files of the signing operations: a file read whole.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "frame/streams.h"

namespace varnock {

// The file's octets, read while others may only read it. Raises the file
// stream's open error, or "Stream read error" when it gives fewer octets
// than its size.
std::vector<std::uint8_t> ReadWholeFile(const std::string& APath);
// The octets of a file just opened as a stream; "Stream read error" when
// it gives fewer than its size.
std::vector<std::uint8_t> ReadWholeFile(TFileStream& AFile);

}  // namespace varnock
