// Deriving the names of ZIP entries.
#include "zip/entry_names.h"

#include <algorithm>

#include "platform/sys/code_pages.h"

namespace varnock::zip_internal {

namespace {

std::string Replace(std::string_view text, std::string_view from, std::string_view to) {
  std::string result;
  std::size_t start = 0;
  for (std::size_t at = text.find(from); at != std::string_view::npos;
       at = text.find(from, start)) {
    result.append(text.substr(start, at - start)).append(to);
    start = at + from.size();
  }
  return result.append(text.substr(start));
}

// Everything up to and including the first `marker`, removed.
std::string DropThrough(std::string text, std::string_view marker) {
  const std::size_t at = text.find(marker);
  if (at != std::string::npos) text.erase(0, at + marker.size());
  return text;
}

// A "/"-separated name without its drive and without the server and share of
// a network path.
std::string WithoutDriveAndShare(std::string name) {
  name = DropThrough(std::move(name), ":/");
  if (name.find("//") != std::string::npos) {
    name = DropThrough(std::move(name), "//");
    name = DropThrough(std::move(name), "/");
    name = DropThrough(std::move(name), "/");
  }
  return name;
}

}  // namespace

std::string DecodedName(std::string_view stored_name, bool utf8) {
  return utf8 ? std::string(stored_name) : platform::sys::OemToAnsi(stored_name);
}

std::string MatchingName(std::string_view decoded_name) {
  std::string name(decoded_name);
  std::replace(name.begin(), name.end(), '\\', '/');
  name = WithoutDriveAndShare(std::move(name));
  std::replace(name.begin(), name.end(), '/', '\\');
  return name;
}

std::string ExtractionPath(std::string_view decoded_name) {
  std::string path = Replace(decoded_name, "//", "\\");
  std::replace(path.begin(), path.end(), '/', '\\');
  return DropThrough(std::move(path), ":\\");
}

std::string EntryName(std::string_view item_name, bool keep_folders) {
  std::string name(item_name);
  if (!keep_folders) {
    const std::size_t last = name.find_last_of("\\/");
    if (last != std::string::npos) name = name.substr(last + 1);
  }
  std::replace(name.begin(), name.end(), '\\', '/');
  return WithoutDriveAndShare(std::move(name));
}

}  // namespace varnock::zip_internal
