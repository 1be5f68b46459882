// What the zipfile's members do: extraction by mask and packing of the files
// that path masks find, each answering a failure with its message.
#include "zip/zipfile_operations.h"

#include <optional>
#include <utility>
#include <vector>

#include "frame/errors.h"
#include "frame/file_operations.h"
#include "frame/path_mask_search.h"
#include "frame/replacing_file.h"
#include "frame/streams.h"
#include "platform/sys/file_system.h"
#include "platform/sys/final_path.h"
#include "platform/sys/last_error.h"
#include "platform/sys/replacement_file.h"
#include "zip/zip_archive.h"
#include "zip/zip_format.h"

namespace varnock {

namespace {

namespace sys = platform::sys;

// The fields of a ";"-separated list, up to the first empty one.
std::vector<std::string> MaskFields(const std::string& list) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (start < list.size()) {
    const std::size_t end = std::min(list.find(';', start), list.size());
    if (end == start) break;
    fields.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return fields;
}

std::string FileNamePart(const std::string& path) {
  const std::size_t last = path.find_last_of("\\/");
  return last == std::string::npos ? path : path.substr(last + 1);
}

}  // namespace

std::string ExtractFromZip(const std::string& zip_path, const std::string& mask,
                           const std::string& destination) {
  const DWORD attributes = sys::GetFileAttributes(zip_path);
  if (attributes == sys::INVALID_FILE_ATTRIBUTES ||
      (attributes & sys::FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return "ZIP файл не найден";
  }
  TZipArchive zip;
  zip.SetOverwriteAction(oaOverwriteAll);
  return AnswerFailure([&] {
    zip.OpenArchive(zip_path);
    zip.MarkMatching(mask);
    zip.ExtractMarked(destination);
  });
}

std::string CompressToZip(const std::string& source_folder, const std::string& masks,
                          const std::string& zip_path) {
  TZipArchive zip;
  return AnswerFailure([&] {
    const std::size_t last = zip_path.find_last_of("\\/");
    if (last != std::string::npos && last != 0) CreateFolderTree(zip_path.substr(0, last));
    std::vector<TFoundFile> files;
    for (const std::string& mask : MaskFields(masks)) {
      FindFilesByPathMask(mask, source_folder, files);
    }
    // The archive is built beside its target, where the ZIP writer reaches
    // it by name, and put in place when it is complete: until then an
    // archive that was there stays as it was, and is never packed into the
    // new one, under any name. The target is met as every whole-file output
    // meets it: a link is written through, a folder or read-only file refused.
    using sys::ReplacementFile;
    auto target = sys::FileOverwrite::Open(zip_path, ReplacementFile::Permissions::OfNew(),
                                           ReplacementFile::Naming::Own, std::nullopt);
    if (!target) RaiseCannotCreate(zip_path, GetLastError());
    // A device or FIFO is written in place: the archive is built beside it
    // first and then copied through the handle that holds it.
    std::optional<ReplacementFile> beside_device;
    ReplacementFile* working = target->Replacement();
    if (working == nullptr) {
      auto file = ReplacementFile::Beside(zip_path, ReplacementFile::Permissions::OfNew(),
                                          ReplacementFile::Naming::Own);
      if (!file) RaiseCannotCreate(zip_path, GetLastError());
      working = &beside_device.emplace(std::move(*file));
    }
    working->Close();
    const std::string working_path = working->TemporaryName();
    zip.CreateEmptyArchive(working_path);
    zip.OpenArchive(working_path);
    // The working file is put in place only when whole, so its
    // directory is written once, behind the last entry.
    zip.BeginUpdate();
    // An archive that counts all it can is whole: it is kept with the
    // entries added so far, and the refusal answered.
    std::optional<ETooManyEntries> full;
    for (const TFoundFile& file : files) {
      if (sys::IsSameFile(file.path, zip_path)) continue;
      TFileStream source(file.path, FileMode::OpenRead, ShareMode::DenyNone);
      try {
        zip.AddEntryFromStream(FileNamePart(file.path),
                               static_cast<std::uint16_t>(zip_format::kAttributeArchive),
                               UnixTimeToLocalDateTime(file.write_time), source);
      } catch (const ETooManyEntries& refusal) {
        full = refusal;
        break;
      }
    }
    zip.EndUpdate();
    zip.CloseArchive();
    if (beside_device) {
      TFileStream archive(working_path, FileMode::OpenRead);
      TFileOutput(target->Output()).CopyFrom(archive, 0);
    }
    if (!target->Commit()) RaiseCannotCreate(zip_path, GetLastError());
    if (full) throw *full;
  });
}

}  // namespace varnock
