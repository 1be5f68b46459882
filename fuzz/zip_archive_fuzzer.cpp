// ZIP open, list and extract of a hostile archive: nothing may land outside
// the destination, and no error may escape but the component's own.
#include "zip/zip_archive.h"

#include <cstdlib>
#include <filesystem>

#include "frame/errors.h"
#include "fuzz/fuzz_support.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // box/ holds the archive and the destination; extraction may touch nothing
  // in box/ but dest/.
  const fs::path box = varnock::fuzz::Profile().PathFor("zip-box");
  const fs::path destination = box / "dest";
  fs::remove_all(box);
  fs::create_directories(destination);
  const std::string archive = (box / "input.zip").string();
  varnock::fuzz::WriteInput(archive, {data, size});
  try {
    varnock::TZipArchive zip;
    zip.OpenArchive(archive);
    for (const varnock::TZipEntry& entry : zip.Entries()) {
      varnock::TMemoryStream output;
      try {
        zip.ExtractEntryToStream(entry, output);
      } catch (const varnock::Exception&) {
      }
    }
    zip.MarkMatching("*");
    zip.ExtractMarked(destination.string());
  } catch (const varnock::Exception&) {
  }
  for (const auto& entry : fs::directory_iterator(box)) {
    if (entry.path() != destination && entry.path() != fs::path(archive)) std::abort();
  }
  for (const auto& entry : fs::recursive_directory_iterator(destination)) {
    // The extraction makes folders and files only, never a link to elsewhere.
    if (entry.is_symlink()) std::abort();
  }
  return 0;
}
