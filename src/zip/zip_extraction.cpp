// Marking entries by mask and extracting them into a folder, without ever
// writing outside it.
#include <zlib.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "frame/file_operations.h"
#include "platform/sys/file_mask.h"
#include "platform/sys/file_system.h"
#include "platform/sys/final_path.h"
#include "zip/zip_archive.h"
#include "zip/zip_format.h"
#include "zip/zlib_codec.h"

namespace varnock {

namespace {

namespace sys = platform::sys;

// Compressed data is read in pieces of this size.
constexpr std::size_t kInputPiece = 65536;

std::vector<std::string> SplitPath(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('\\', start), path.size());
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

bool HasParentComponent(const std::vector<std::string>& parts) {
  for (const std::string& part : parts) {
    if (part == "..") return true;
  }
  return false;
}

// Whether an existing path, once its links are resolved, is inside the
// destination's final path.
bool StaysInside(const std::string& path, const std::string& final_destination) {
  const auto final_path = sys::FinalPathName(path);
  return final_path && sys::IsSameOrBelow(*final_path, final_destination);
}

// Creates the first `count` levels of `parts` below the destination, one by
// one. False when an existing level leads out of the destination (through
// a link, dangling ones included).
bool CreateFoldersInside(const std::string& destination, const std::vector<std::string>& parts,
                         std::size_t count) {
  const auto final_destination = sys::FinalPathName(destination);
  std::string path = destination;
  for (std::size_t i = 0; i < count; ++i) {
    path += "/" + parts[i];
    if (sys::GetFileAttributes(path) == sys::INVALID_FILE_ATTRIBUTES) {
      sys::CreateDirectory(path);
    } else if (final_destination && !StaysInside(path, *final_destination)) {
      return false;
    }
  }
  return true;
}

// Makes an existing target safe to replace: a link or other special file is
// removed, so that it is replaced rather than written through. False when
// the target leads out of the destination.
bool ClearExistingTarget(const std::string& destination, const std::string& target,
                         DWORD attributes) {
  if ((attributes & sys::FILE_ATTRIBUTE_SYSTEM) != 0) {
    sys::DeleteFile(target);
    return true;
  }
  const auto final_destination = sys::FinalPathName(destination);
  return !final_destination || StaysInside(target, *final_destination);
}

[[noreturn]] void RaiseShortRead() {
  throw EReadError("Stream read error");
}

class EUnsupportedEntry : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace

void TZipArchive::RaiseDataError(const TZipEntry& entry) {
  throw Exception("Data error in file: " + entry.StoredName());
}

void TZipArchive::MarkMatching(std::string_view mask) {
  if (m_entries.Count() == 0) return;
  const sys::FileMask compiled(mask);
  if (!compiled.IsValid()) throw Exception(compiled.ErrorMessage());
  for (TZipEntry& entry : m_entries) {
    if (compiled.Matches(entry.MatchingName())) entry.selected = true;
  }
}

void TZipArchive::ExtractMarked(const std::string& destination) {
  const TOverwriteAction action = m_overwrite_action;
  for (const TZipEntry& entry : m_entries) {
    if (!entry.selected) continue;
    const std::string path = entry.ExtractionPath();
    const std::vector<std::string> parts = SplitPath(path);
    if (HasParentComponent(parts)) continue;
    // The folder part is everything up to the last "\"; the destination is
    // created only for entries that have one.
    const bool names_folder = path.ends_with('\\') || parts.empty();
    if (path.find('\\') != std::string::npos) CreateFolderTree(destination);
    if (!CreateFoldersInside(destination, parts, names_folder ? parts.size() : parts.size() - 1)) {
      continue;
    }
    std::string target = destination;
    for (const std::string& part : parts) target += "/" + part;
    if (names_folder) target += "/";
    const DWORD existing = sys::GetFileAttributes(target);
    if (existing != sys::INVALID_FILE_ATTRIBUTES) {
      if (action == oaSkip || action == oaSkipAll) continue;
      if (!ClearExistingTarget(destination, target, existing)) continue;
    }
    ExtractEntryToFile(entry, target);
  }
}

void TZipArchive::ExtractEntryToFile(const TZipEntry& entry, const std::string& target) {
  if (entry.folder) {
    CreateFolderTree(target);
    return;
  }
  TFileStream output(target, FileMode::Create);
  try {
    ExtractEntryToStream(entry, output);
  } catch (const EUnsupportedEntry&) {
    throw;
  } catch (...) {
    // No partial file of a damaged entry is left behind.
    sys::DeleteFile(target);
    throw;
  }
}

void TZipArchive::ExtractEntryToStream(const TZipEntry& entry, TStream& output) {
  const TCentralDirectoryFile& header = entry.central;
  if ((header.method != zip_format::kMethodStored &&
       header.method != zip_format::kMethodDeflated) ||
      entry.encrypted) {
    throw EUnsupportedEntry("Cannot process this file: " + entry.StoredName() + " ");
  }
  const TLocalFile local = ReadLocalHeader(header.relative_offset);
  if (local.signature == 0) RaiseDataError(entry);
  m_stream->SetPosition(static_cast<std::int64_t>(header.relative_offset) + local.HeaderSize());

  std::uint32_t crc = crc32(0, nullptr, 0);
  std::uint64_t written = 0;
  const zip_internal::ByteSink sink = [&](std::span<const std::uint8_t> piece) {
    // Stop at the declared size, so that data inflating far beyond it cannot
    // fill the disk before the size check at the end catches it.
    if (piece.size() > header.uncompressed_size - written) RaiseDataError(entry);
    output.WriteBuffer(piece);
    crc = crc32(crc, piece.data(), static_cast<uInt>(piece.size()));
    written += piece.size();
  };

  std::vector<std::uint8_t> input(kInputPiece);
  std::uint64_t remaining = header.compressed_size;
  std::optional<zip_internal::RawInflater> inflater;
  if (header.method == zip_format::kMethodDeflated) inflater.emplace();
  // A stored entry holding less data than its size is a short read.
  if (!inflater && header.compressed_size < header.uncompressed_size) RaiseShortRead();
  auto status = zip_internal::RawInflater::Status::NeedsInput;
  while (remaining != 0) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(remaining, kInputPiece));
    const std::size_t got = m_stream->Read(std::span(input.data(), want));
    if (got != want) {
      if (!inflater) RaiseShortRead();
      RaiseDataError(entry);
    }
    remaining -= got;
    if (!inflater) {
      sink(std::span(input.data(), got));
      continue;
    }
    status = inflater->Inflate(std::span(input.data(), got), sink);
    if (status == zip_internal::RawInflater::Status::Finished) break;
  }
  // Deflated data must come to its end; empty data is an empty file.
  const bool complete = !inflater || header.compressed_size == 0 ||
                        status == zip_internal::RawInflater::Status::Finished;
  if (!complete || written != header.uncompressed_size || crc != header.crc32) {
    RaiseDataError(entry);
  }
}

}  // namespace varnock
