// Opening and closing ZIP archives: finding the end record, reading the
// central directory and the local headers, or scanning local headers.
#include "zip/zip_archive.h"

#include <algorithm>
#include <array>
#include <vector>

#include "platform/sys/file_system.h"
#include "zip/le_cursor.h"
#include "zip/libdeflate_codec.h"
#include "zip/read_window.h"
#include "zip/zip_format.h"
#include "zip/zlib_codec.h"

namespace varnock {

namespace {

// The windows in which the end record is searched for, from the end of the
// file backwards: where each starts (bytes before the end) and how many
// bytes it spans. The last one reaches a comment of the largest size.
struct SearchWindow {
  std::int64_t start_from_end;
  std::int64_t budget;
};
constexpr std::array<SearchWindow, 3> kEndRecordWindows{{
    {22, 256},
    {278, 1024},
    {1046, 65536},
}};
// Bytes that the search may read below the start of the last window.
constexpr std::int64_t kSearchTail = 1046 + 65536 + 8;

std::uint32_t ReadSignature(std::span<const std::uint8_t> bytes) {
  zip_internal::LittleEndianReader reader(bytes);
  return reader.U32();
}

// Whether a count, size or offset of the end record is the Zip64 marker,
// which only an archive with Zip64 records has there.
bool HoldsZip64Marker(const TEndRecord& end) {
  return end.entries_on_disk == zip_format::kZip64Marker16 ||
         end.entries_total == zip_format::kZip64Marker16 ||
         end.central_directory_size == zip_format::kZip64Marker32 ||
         end.central_directory_offset == zip_format::kZip64Marker32;
}

}  // namespace

TZipArchive::TZipArchive() : m_entries(*this) {}

TZipArchive::~TZipArchive() = default;

void TZipArchive::SetCompressionType(TZipCompressionType type) {
  m_compression_type = type == ctUnknown ? ctNormal : type;
}

void TZipArchive::OpenArchive(const std::string& file_name) {
  CloseArchive();
  const DWORD attributes = platform::sys::GetFileAttributes(file_name);
  if (attributes == platform::sys::INVALID_FILE_ATTRIBUTES) {
    throw Exception("File \"" + file_name + "\" not found!");
  }
  m_read_only = (attributes & platform::sys::FILE_ATTRIBUTE_READONLY) != 0;
  m_stream = std::make_unique<TFileStream>(
      file_name, m_read_only ? FileMode::OpenRead : FileMode::OpenReadWrite, ShareMode::DenyNone);
  m_reader = std::make_unique<zip_internal::ReadWindow>(*m_stream);
  m_file_name = file_name;
  try {
    Parse();
  } catch (...) {
    CloseArchive();
    throw;
  }
  if (!m_is_zip_file) {
    m_entries.Clear();
    m_reader.reset();
    m_stream.reset();
    m_read_only = false;
  }
}

void TZipArchive::CloseArchive() {
  m_entries.Clear();
  m_directory_current = false;
  m_updating = false;
  m_reader.reset();
  m_stream.reset();
  m_is_zip_file = false;
  m_read_only = false;
  m_entries_without_directory = false;
  m_zip64 = false;
  m_end_record = {};
  m_comment.clear();
}

void TZipArchive::Parse() {
  m_entries.Clear();
  m_directory_current = false;
  m_is_zip_file = false;
  m_zip64 = false;
  if (LocateEndRecord()) {
    ReadComment();
    ReadZip64EndRecord();
    if (ReadCentralDirectory()) {
      m_is_zip_file = true;
      ReadLocalHeaders();
    } else if (m_zip64 || HoldsZip64Marker(m_end_record)) {
      // Zip64 records, or the marker that sends readers to them, say the
      // file is an archive: one that cannot be read is damaged, not some
      // other file.
      RaiseUnreadableZip64();
    }
  } else if (ScanLocalHeaders()) {
    m_is_zip_file = true;
    m_entries_without_directory = true;
  }
  m_entries.SetParseResult(m_is_zip_file, m_entries.ScannedLocalHeaders());
}

bool TZipArchive::LocateEndRecord() {
  const std::int64_t size = m_reader->Size();
  if (size < static_cast<std::int64_t>(zip_format::kEndRecordSize)) return false;
  // The search reads the tail of the file once and walks it in memory.
  const std::int64_t tail_start = std::max<std::int64_t>(0, size - kSearchTail);
  std::vector<std::uint8_t> tail(static_cast<std::size_t>(size - tail_start));
  m_reader->SetPosition(tail_start);
  if (m_reader->Read(tail) != tail.size()) return false;

  for (std::size_t w = 0; w < kEndRecordWindows.size(); ++w) {
    const std::int64_t window =
        w == 0 ? std::min(kEndRecordWindows[0].budget, size) : kEndRecordWindows[w].budget;
    if (window > size) return false;
    std::int64_t position = size - kEndRecordWindows[w].start_from_end;
    for (std::int64_t budget = window; budget >= 0 && position >= tail_start;) {
      const auto at = static_cast<std::size_t>(position - tail_start);
      const auto bytes = std::span<const std::uint8_t>(tail).subspan(at, 4);
      if (bytes[0] != 'P') {
        position -= 1;
        budget -= 1;
      } else if (ReadSignature(bytes) == zip_format::kEndRecordSignature) {
        m_reader->SetPosition(position);
        if (!zip_internal::ReadEndRecord(*m_reader, m_end_record)) return false;
        m_end_record_position = position;
        m_comment_position = position + static_cast<std::int64_t>(zip_format::kEndRecordSize);
        return true;
      } else {
        // No signature starts in the three bytes before a "P" that starts none.
        position -= 4;
        budget -= 4;
      }
    }
  }
  return false;
}

void TZipArchive::ReadComment() {
  m_reader->SetPosition(m_comment_position);
  std::string comment(m_end_record.comment_length, '\0');
  const std::size_t read =
      m_reader->Read(std::span(reinterpret_cast<std::uint8_t*>(comment.data()), comment.size()));
  comment.resize(read);
  m_comment = std::move(comment);
}

void TZipArchive::RaiseUnreadableZip64() const {
  throw Exception("Cannot read the Zip64 directory of the archive \"" + m_file_name +
                  "\": the archive is damaged");
}

void TZipArchive::ReadZip64EndRecord() {
  const auto locator_size = static_cast<std::int64_t>(zip_format::kZip64LocatorSize);
  if (m_end_record_position < locator_size) return;
  m_reader->SetPosition(m_end_record_position - locator_size);
  TZip64EndLocator locator;
  if (!zip_internal::ReadZip64EndLocator(*m_reader, locator)) return;
  m_zip64 = true;
  if (locator.end_record_offset > zip_format::kMaxZip64Value) RaiseUnreadableZip64();
  m_reader->SetPosition(static_cast<std::int64_t>(locator.end_record_offset));
  TZip64EndRecord record;
  if (!zip_internal::ReadZip64EndRecord(*m_reader, record) ||
      record.central_directory_offset > zip_format::kMaxZip64Value ||
      record.central_directory_size > zip_format::kMaxZip64Value) {
    RaiseUnreadableZip64();
  }
  // Its fields hold what the end record's hold, in full.
  m_end_record.entries_on_disk = record.entries_on_disk;
  m_end_record.entries_total = record.entries_total;
  m_end_record.central_directory_size = record.central_directory_size;
  m_end_record.central_directory_offset = record.central_directory_offset;
}

bool TZipArchive::ReadCentralDirectory() {
  m_reader->SetPosition(static_cast<std::int64_t>(m_end_record.central_directory_offset));
  for (std::uint64_t i = 0; i < m_end_record.entries_on_disk; ++i) {
    TCentralDirectoryFile header;
    if (!zip_internal::ReadCentralDirectoryFile(*m_reader, header)) return false;
    const zip_internal::Zip64Values zip64 = zip_internal::TakeZip64Values(header);
    // UTF-8 names and comments are in the ANSI code page of this platform
    // already, so they are kept as read.
    TZipEntry& entry = m_entries.Add(TZipEntry(std::move(header)));
    if (zip64 != zip_internal::Zip64Values::kNone) m_zip64 = true;
    if (zip64 == zip_internal::Zip64Values::kDamaged) entry.damaged = true;
  }
  return m_entries.Count() == m_end_record.entries_on_disk;
}

TLocalFile TZipArchive::ReadLocalHeader(std::int64_t offset) {
  TLocalFile header;
  m_reader->SetPosition(offset);
  if (!zip_internal::ReadLocalFile(*m_reader, header)) return {};
  return header;
}

void TZipArchive::ReadLocalHeaders() {
  for (TZipEntry& entry : m_entries) {
    m_reader->SetPosition(static_cast<std::int64_t>(entry.central.relative_offset));
    TLocalFile header;
    std::int64_t header_size = 0;
    if (!zip_internal::ReadLocalFileFixedPart(*m_reader, header, header_size)) header_size = 0;
    entry.local_header_size = header_size;
    if (header_size == 0) m_entries_without_directory = true;
  }
  MarkDamagedEntries();
}

void TZipArchive::MarkDamagedEntries() {
  // Where each entry lies, from its local header to the end of its data.
  struct Extent {
    std::int64_t start;
    std::int64_t end;
    TZipEntry* entry;
  };
  std::vector<Extent> extents;
  for (TZipEntry& entry : m_entries) {
    if (entry.local_header_size == 0) continue;
    // Zip64 values are bounded, so that these sums cannot overflow.
    const auto start = static_cast<std::int64_t>(entry.central.relative_offset);
    const std::int64_t end =
        start + entry.local_header_size + static_cast<std::int64_t>(entry.central.compressed_size);
    if (end > static_cast<std::int64_t>(m_end_record.central_directory_offset)) {
      entry.damaged = true;
    }
    extents.push_back({start, end, &entry});
  }
  // An entry that starts before an earlier one ends shares bytes with it:
  // both are damaged, as one set of bytes cannot be two entries.
  std::sort(extents.begin(), extents.end(),
            [](const Extent& a, const Extent& b) { return a.start < b.start; });
  const Extent* furthest = nullptr;
  for (const Extent& extent : extents) {
    if (furthest != nullptr && extent.start < furthest->end) {
      extent.entry->damaged = true;
      furthest->entry->damaged = true;
    }
    if (furthest == nullptr || extent.end > furthest->end) furthest = &extent;
  }
}

bool TZipArchive::ScanLocalHeaders() {
  const std::int64_t size = m_reader->Size();
  std::int64_t offset = 0;
  std::uint64_t directory_size = 0;
  for (;;) {
    TLocalFile local = ReadLocalHeader(offset);
    // The size of an entry with a data descriptor is not in its local
    // header, nor that of one whose Zip64 size is missing, so the scan
    // cannot step over its data: it stops there.
    if (local.signature == 0 || (local.flag & zip_format::kFlagDataDescriptor) != 0) break;
    const zip_internal::Zip64Values zip64 = zip_internal::TakeZip64Values(local);
    if (zip64 == zip_internal::Zip64Values::kDamaged) break;
    if (zip64 == zip_internal::Zip64Values::kTaken) m_zip64 = true;
    const std::uint32_t attributes = local.file_name.ends_with('/')
                                         ? zip_format::kAttributeDirectory
                                         : zip_format::kAttributeArchive;
    TCentralDirectoryFile central =
        zip_internal::CentralHeaderFromLocal(local, attributes, static_cast<std::uint64_t>(offset));
    directory_size += static_cast<std::uint64_t>(central.RecordSize());
    const std::int64_t next =
        offset + local.HeaderSize() + static_cast<std::int64_t>(local.compressed_size);
    m_entries.Add(TZipEntry(std::move(central))).local_header_size = local.HeaderSize();
    offset = std::min(next, size);
  }
  m_end_record = {};
  m_end_record.signature = zip_format::kEndRecordSignature;
  m_end_record.entries_on_disk = m_entries.Count();
  m_end_record.entries_total = m_end_record.entries_on_disk;
  m_end_record.central_directory_size = directory_size;
  // A scan that ends beyond the offset fields' reach leaves an offset that
  // the writer refuses to append behind.
  m_end_record.central_directory_offset = static_cast<std::uint64_t>(offset);
  m_end_record_position = offset;
  m_comment_position = offset + static_cast<std::int64_t>(zip_format::kEndRecordSize);
  m_comment.clear();
  m_entries.SetParseResult(false, m_entries.Count());
  return m_entries.Count() != 0;
}

}  // namespace varnock
