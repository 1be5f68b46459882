// The files of the signing operations: whether a document is there.
#pragma once

#include <string_view>

namespace varnock {

// True when the path names an existing file (not a folder).
bool FileExists(std::string_view APath);

}  // namespace varnock
