// Expanding a path mask level by level through the platform's file search.
#include "frame/path_mask_search.h"

#include <unordered_set>

#include "frame/folded_names.h"
#include "platform/sys/file_system.h"

namespace varnock {

namespace {

namespace sys = platform::sys;

// The items of one level: the folders matching `mask` when `folders`, else
// the files.
std::vector<TFoundFile> SearchLevel(std::string_view mask, std::string_view default_folder,
                                    bool folders) {
  std::vector<std::string> candidates;
  std::string_view name_part = mask;
  const std::size_t last = mask.find_last_of("\\/");
  if (last == std::string_view::npos) {
    // The folder without its trailing separators; "" is the root folder.
    const std::size_t end = default_folder.find_last_not_of("\\/");
    candidates.emplace_back(default_folder.empty()          ? "."
                            : end == std::string_view::npos ? ""
                                                            : default_folder.substr(0, end + 1));
  } else {
    name_part = mask.substr(last + 1);
    const std::string_view folder_part = mask.substr(0, last);
    if (folder_part.empty()) {
      candidates.emplace_back("");  // the root folder
    } else {
      for (TFoundFile& folder : SearchLevel(folder_part, default_folder, true)) {
        candidates.push_back(std::move(folder.path));
      }
    }
  }

  std::vector<TFoundFile> items;
  for (const std::string& candidate : candidates) {
    const std::string prefix = candidate + "/";
    sys::DirectorySearch search(prefix + std::string(name_part));
    sys::FindData data;
    while (search.Next(data)) {
      if (data.name == "." || data.name == "..") continue;
      const bool is_folder = (data.attributes & sys::FILE_ATTRIBUTE_DIRECTORY) != 0;
      if (is_folder == folders) items.push_back({prefix + data.name, data.write_time});
    }
  }
  return items;
}

}  // namespace

void FindFilesByPathMask(std::string_view mask, std::string_view default_folder,
                         std::vector<TFoundFile>& found) {
  std::unordered_set<std::u16string> known;
  for (const TFoundFile& existing : found) known.insert(FoldCase(existing.path));
  for (TFoundFile& item : SearchLevel(mask, default_folder, false)) {
    if (known.insert(FoldCase(item.path)).second) found.push_back(std::move(item));
  }
}

}  // namespace varnock
