// The work of the zipfile's members on ANSI texts. Both return "" on success
// and the message of the error that stopped the work otherwise; what was
// done before it stays done.
#pragma once

#include <string>

namespace varnock {

// Extracts the entries of the archive whose names match the file mask into
// the destination folder, replacing existing files. "ZIP файл не найден" when
// no file is at `zip_path`; a file that is no archive extracts nothing.
std::string ExtractFromZip(const std::string& zip_path, const std::string& mask,
                           const std::string& destination);

// Replaces `zip_path` (its folder created as needed) by an archive of the
// files that the ";"-separated path masks find, under their bare names.
// Masks without a folder, and relative folders, are searched in
// `source_folder`. The archive itself is never packed into itself. A file
// beyond the count an archive holds ends the packing with its refusal, the
// archive of the files before it put in place.
std::string CompressToZip(const std::string& source_folder, const std::string& masks,
                          const std::string& zip_path);

}  // namespace varnock
