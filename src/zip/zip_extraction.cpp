// Marking entries by mask and extracting them into a folder, without ever
// writing outside it.
#include <algorithm>
#include <optional>
#include <vector>

#include "frame/file_operations.h"
#include "frame/replacing_file.h"
#include "platform/sys/file_mask.h"
#include "zip/folder_handle.h"
#include "zip/libdeflate_codec.h"
#include "zip/read_window.h"
#include "zip/zip_archive.h"
#include "zip/zip_format.h"
#include "zip/zlib_codec.h"

namespace varnock {

namespace {

// Deflate codes at most 258 bytes in 2 bits: no archive whose entries keep
// to their own bytes unpacks to more than this many times its size.
constexpr std::uint64_t kMostExpansion = 1032;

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

// A ".." part climbs out of the destination, and so does a part with a NUL
// in it: the system reads the name only up to the NUL, so "..\0x" is "..".
bool LeavesTheFolder(const std::vector<std::string>& parts) {
  return std::any_of(parts.begin(), parts.end(), [](const std::string& part) {
    return part == ".." || part.find('\0') != std::string::npos;
  });
}

[[noreturn]] void RaiseShortRead() {
  throw EReadError("Stream read error");
}

bool IsProcessable(const TZipEntry& entry) {
  const std::uint16_t method = entry.central.method;
  return (method == zip_format::kMethodStored || method == zip_format::kMethodDeflated) &&
         !entry.encrypted;
}

[[noreturn]] void RaiseUnprocessable(const TZipEntry& entry) {
  throw Exception("Cannot process this file: " + entry.StoredName() + " ");
}

}  // namespace

void TZipArchive::RaiseDataError(const TZipEntry& entry) {
  throw Exception("Data error in file: " + entry.StoredName());
}

void TZipArchive::MarkMatching(std::string_view mask) {
  if (m_entries.Count() == 0) return;
  const platform::sys::FileMask compiled(mask);
  if (!compiled.IsValid()) throw Exception(compiled.ErrorMessage());
  for (TZipEntry& entry : m_entries) {
    if (compiled.Matches(entry.MatchingName())) entry.selected = true;
  }
}

void TZipArchive::ExtractMarked(const std::string& destination) {
  const TOverwriteAction action = m_overwrite_action;
  // Opened once, for the first entry that needs it: every path below it is
  // resolved from it, level by level, never through a link.
  std::optional<zip_internal::FolderHandle> root;
  struct BudgetReset {
    std::uint64_t& budget;
    ~BudgetReset() { budget = kUnlimited; }
  } budget_reset{m_extraction_budget};
  for (const TZipEntry& entry : m_entries) {
    if (!entry.selected) continue;
    const std::string path = entry.ExtractionPath();
    const std::vector<std::string> parts = SplitPath(path);
    if (LeavesTheFolder(parts)) continue;
    const bool is_folder = entry.folder || path.ends_with('\\') || parts.empty();
    // The folder part is everything up to the last "\"; the destination is
    // created only for entries that have one, and for folder entries, whose
    // parents are all made.
    if (!root && (is_folder || path.find('\\') != std::string::npos)) {
      CreateFolderTree(destination);
    }
    std::string target = destination;
    for (const std::string& part : parts) target += "/" + part;
    if (!root) {
      root.emplace(zip_internal::FolderHandle::Open(destination, target));
      m_extraction_budget = std::min<std::uint64_t>(
          kMostExpansion * static_cast<std::uint64_t>(m_stream->Size()), root->FreeSpace());
    }

    std::optional<zip_internal::FolderHandle> folder;
    const std::size_t levels = is_folder ? parts.size() : parts.size() - 1;
    bool through_link = false;
    for (std::size_t i = 0; i < levels && !through_link; ++i) {
      auto child = (folder ? *folder : *root).Child(parts[i]);
      if (child) {
        folder = std::move(child);
      } else {
        through_link = true;
      }
    }
    if (through_link || is_folder) continue;
    const zip_internal::FolderHandle& parent = folder ? *folder : *root;
    if ((action == oaSkip || action == oaSkipAll) && parent.Holds(parts.back())) continue;
    ExtractEntryToFile(entry, parent, parts.back(), target);
  }
}

void TZipArchive::ExtractEntryToFile(const TZipEntry& entry,
                                     const zip_internal::FolderHandle& folder,
                                     const std::string& name, const std::string& shown) {
  if (!IsProcessable(entry)) {
    // The run-time made the file before it looked at the entry: a missing
    // one is left empty, an existing one is kept.
    folder.CreateEmptyFileIfMissing(name);
    RaiseUnprocessable(entry);
  }
  // Written beside the target and renamed over it once whole and checked:
  // a failure leaves the old file as it was.
  using platform::sys::ReplacementFile;
  TReplacingFile output(folder.Descriptor(), name, shown, ReplacementFile::Naming::None,
                        ReplacementFile::Permissions::OfNew());
  ExtractEntryToStream(entry, output);
  output.Commit();
}

zip_internal::RawInflater& TZipArchive::Inflater() {
  if (m_inflater) {
    m_inflater->Reset();
  } else {
    m_inflater = std::make_unique<zip_internal::RawInflater>();
  }
  return *m_inflater;
}

zip_internal::WholeInflater& TZipArchive::WholeInflater() {
  if (!m_whole_inflater) m_whole_inflater = std::make_unique<zip_internal::WholeInflater>();
  return *m_whole_inflater;
}

bool TZipArchive::InflateWhole(const TCentralDirectoryFile& header) {
  m_packed.resize(header.compressed_size);
  if (m_reader->Read(m_packed) != m_packed.size()) return false;
  m_whole.resize(header.uncompressed_size);
  return WholeInflater().Inflate(m_packed, m_whole) == m_whole.size();
}

void TZipArchive::ExtractEntryToStream(const TZipEntry& entry, TStream& output) {
  const TCentralDirectoryFile& header = entry.central;
  if (!IsProcessable(entry)) RaiseUnprocessable(entry);
  if (entry.damaged) RaiseDataError(entry);
  // The header is read again, and must still be the one the archive was
  // opened with.
  m_reader->SetPosition(static_cast<std::int64_t>(header.relative_offset));
  TLocalFile local;
  std::int64_t header_size = 0;
  if (!zip_internal::ReadLocalFileFixedPart(*m_reader, local, header_size) ||
      header_size != entry.local_header_size) {
    RaiseDataError(entry);
  }
  // Deflate data holds at least its final block: none at all is no deflate
  // data, however the sizes read.
  if (header.method == zip_format::kMethodDeflated && header.compressed_size == 0) {
    throw Exception("Error");
  }
  const std::int64_t data_offset = static_cast<std::int64_t>(header.relative_offset) + header_size;
  m_reader->SetPosition(data_offset);

  std::uint32_t crc = 0;
  std::uint64_t written = 0;
  const zip_internal::ByteSink sink = [&](std::span<const std::uint8_t> piece) {
    // Stop at the declared size, so that data inflating far beyond it cannot
    // fill the disk before the size check at the end catches it.
    if (piece.size() > header.uncompressed_size - written) RaiseDataError(entry);
    if (piece.size() > m_extraction_budget) {
      throw Exception(
          "Extraction stopped: the archive unpacks to more than " + std::to_string(kMostExpansion) +
          " times its size or more than the free space, at file: " + entry.StoredName());
    }
    m_extraction_budget -= piece.size();
    output.WriteBuffer(piece);
    crc = zip_internal::Crc32(crc, piece);
    written += piece.size();
  };

  if (header.method == zip_format::kMethodDeflated && header.uncompressed_size != 0 &&
      header.uncompressed_size <= kWholeDataLimit && header.compressed_size <= kWholeDataLimit) {
    if (InflateWhole(header)) {
      sink(m_whole);
      if (crc != header.crc32) RaiseDataError(entry);
      return;
    }
    m_reader->SetPosition(data_offset);
  }

  const std::span<std::uint8_t> input = Piece();
  std::uint64_t remaining = header.compressed_size;
  zip_internal::RawInflater* const inflater =
      header.method == zip_format::kMethodDeflated ? &Inflater() : nullptr;
  // A stored entry holding less data than its size is a short read.
  if (!inflater && header.compressed_size < header.uncompressed_size) RaiseShortRead();
  auto status = zip_internal::RawInflater::Status::NeedsInput;
  while (remaining != 0) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(remaining, input.size()));
    const std::size_t got = m_reader->Read(std::span(input.data(), want));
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
  // Deflated data must come to its end.
  const bool complete = !inflater || status == zip_internal::RawInflater::Status::Finished;
  if (!complete || written != header.uncompressed_size || crc != header.crc32) {
    RaiseDataError(entry);
  }
}

}  // namespace varnock
