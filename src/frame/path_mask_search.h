// The file search by path mask shared by the zipfile's compress and the
// helper's certificate packing: a mask such as "in\*\*.xml" names its
// folders, and wildcards in a folder level expand to every folder of that
// level that matches. The search is not recursive.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varnock {

struct TFoundFile {
  std::string path;             // candidate folder, "/", the file's name
  std::int64_t write_time = 0;  // seconds since the Unix epoch
};

// Appends to `found` the files that match `mask` ("\" or "/" separated;
// "*" and "?" as the platform's file search reads them; hidden, system and
// read-only files included), skipping paths that `found` holds already
// (compared without letter case). A mask without a folder part, and the
// relative folders of a mask, are taken from `default_folder` (the current
// folder when it is empty). Folders that cannot be listed give nothing.
void FindFilesByPathMask(std::string_view mask, std::string_view default_folder,
                         std::vector<TFoundFile>& found);

}  // namespace varnock
