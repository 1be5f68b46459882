// The names of a ZIP entry: the stored name of its header, the decoded name
// in the ANSI code page, the name that masks are matched against, and the
// relative path it is extracted to; and the stored name of a new entry.
#pragma once

#include <string>
#include <string_view>

namespace varnock::zip_internal {

// The stored name as ANSI text: UTF-8 names are that already, others are in
// the OEM code page.
std::string DecodedName(std::string_view stored_name, bool utf8);

// "\" as "/", without a drive ("X:/") or network prefix ("//server/share/"),
// then "/" as "\".
std::string MatchingName(std::string_view decoded_name);

// The relative path below the destination folder: "\"-separated, without a
// drive prefix. Its folder part ends with its last "\".
std::string ExtractionPath(std::string_view decoded_name);

// The ANSI name of a new entry: "/"-separated, without drive or network
// prefix; only the file-name part when `keep_folders` is off. It is also the
// name the Unicode path extra field holds (in UTF-8, the ANSI code page).
std::string EntryName(std::string_view item_name, bool keep_folders);

}  // namespace varnock::zip_internal
