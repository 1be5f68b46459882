// Writing ZIP archives: the empty archive, new entries appended where the
// central directory began (then the directory, end record and comment
// written again behind them), and the removal of an entry.
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "frame/folded_names.h"
#include "platform/sys/code_pages.h"
#include "zip/block_deflate.h"
#include "zip/entry_names.h"
#include "zip/le_cursor.h"
#include "zip/libdeflate_codec.h"
#include "zip/read_window.h"
#include "zip/zip_archive.h"
#include "zip/zip_format.h"
#include "zip/zlib_codec.h"

namespace varnock {

namespace {

// Sources are read, and the tail of the file moved, in pieces of this size.
constexpr std::size_t kCopyPiece = 1 << 20;
// libdeflate stores inputs up to 55 bytes as they are; zlib still makes
// them smaller.
constexpr std::size_t kStoredByWholeDeflater = 55;

// The Info-ZIP Unicode Path Extra Field of an entry: the CRC-32 of the
// stored name and the name in UTF-8.
std::string UnicodePathField(const std::string& stored_name, const std::string& utf8_name) {
  zip_internal::LittleEndianWriter writer;
  writer.U16(zip_format::kUnicodePathExtraId);
  writer.U16(static_cast<std::uint16_t>(zip_format::kUnicodePathPrefixSize + utf8_name.size()));
  writer.U8(zip_format::kUnicodePathVersion);
  writer.U32(zip_internal::Crc32(
      0, std::span(reinterpret_cast<const std::uint8_t*>(stored_name.data()), stored_name.size())));
  writer.Text(utf8_name);
  return std::string(writer.Bytes().begin(), writer.Bytes().end());
}

void Write(TStream& stream, const std::vector<std::uint8_t>& bytes) {
  stream.WriteBuffer(bytes);
}

void Write(TStream& stream, const std::string& bytes) {
  stream.WriteBuffer(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// An archive without Zip64 records cannot hold the entry: its sizes, or the
// offsets of its header or of the directory behind it, pass the 32-bit fields.
[[noreturn]] void RaiseTooLarge(const std::string& entry_name) {
  throw Exception("File too large for a ZIP archive: " + entry_name);
}

}  // namespace

std::span<std::uint8_t> TZipArchive::Piece() {
  // Not cleared: it is always read into first.
  if (!m_piece) m_piece = std::make_unique_for_overwrite<std::uint8_t[]>(kCopyPiece);
  return {m_piece.get(), kCopyPiece};
}

void TZipArchive::MatchDeflateLevel() {
  const int level = DeflateLevel();
  if (level != m_deflate_level) {
    m_deflater.reset();
    m_whole_deflater.reset();
    m_deflate_level = level;
  }
}

zip_internal::RawDeflater& TZipArchive::Deflater() {
  MatchDeflateLevel();
  if (m_deflater) {
    m_deflater->Reset();
  } else {
    m_deflater = std::make_unique<zip_internal::RawDeflater>(m_deflate_level);
  }
  return *m_deflater;
}

zip_internal::WholeDeflater& TZipArchive::WholeDeflater() {
  MatchDeflateLevel();
  if (!m_whole_deflater) {
    m_whole_deflater = std::make_unique<zip_internal::WholeDeflater>(m_deflate_level);
  }
  return *m_whole_deflater;
}

std::span<const std::uint8_t> TZipArchive::ReadWhole(TStream& source) {
  // What the source holds as it is opened; a file that grows meanwhile is
  // taken at that size.
  m_whole.resize(static_cast<std::size_t>(std::max<std::int64_t>(source.Size(), 0)));
  std::size_t got = 0;
  while (got < m_whole.size()) {
    const std::size_t read = source.Read(std::span(m_whole).subspan(got));
    if (read == 0) break;
    got += read;
  }
  return {m_whole.data(), got};
}

int TZipArchive::DeflateLevel() const {
  switch (m_compression_type) {
    case ctMaximum:
      return 9;
    case ctFast:
    case ctSuperFast:
      return 1;
    case ctNone:
      return 0;
    default:
      return Z_DEFAULT_COMPRESSION;
  }
}

void TZipArchive::CreateEmptyArchive(const std::string& file_name) {
  TFileStream stream(file_name, FileMode::Create);
  TEndRecord end;
  end.signature = zip_format::kEndRecordSignature;
  Write(stream, zip_internal::Encode(end));
}

TZipEntry& TZipArchive::AddEntryFromStream(std::string_view item_name, std::uint16_t file_attr,
                                           TDateTime file_date, TStream& source) {
  const std::string entry_name = zip_internal::EntryName(item_name, m_store_relative_path);
  // Refused before anything is written, the entry's folder entries included.
  if (source.Size() > zip_format::kMaxSizeOrOffset) RaiseTooLarge(entry_name);
  if (m_store_folders && m_store_relative_path) AddFolderEntries(entry_name);
  return WriteEntry(entry_name, file_attr, file_date, &source);
}

void TZipArchive::AddFolderEntries(std::string_view entry_name) {
  for (std::size_t slash = entry_name.find('/'); slash != std::string_view::npos;
       slash = entry_name.find('/', slash + 1)) {
    const std::string folder(entry_name.substr(0, slash + 1));
    if (!m_entries.Find(FoldCase(folder))) {
      WriteEntry(folder, static_cast<std::uint16_t>(zip_format::kAttributeDirectory), NowLocal(),
                 nullptr);
    }
  }
}

void TZipArchive::RefuseZip64Change() const {
  if (m_zip64) throw Exception("Cannot write to an archive with Zip64 records: " + m_file_name);
}

TZipEntry& TZipArchive::WriteEntry(const std::string& entry_name, std::uint16_t file_attr,
                                   TDateTime file_date, TStream* source) {
  RefuseZip64Change();
  m_reader->Drop();
  const std::string stored_name = platform::sys::AnsiToOem(entry_name);
  const std::u16string folded = FoldCase(zip_internal::DecodedName(stored_name, false));
  const std::optional<std::size_t> replaced = m_entries.Find(folded);
  // Refused before anything is written: the end record could not count the
  // entry, or its local header would start beyond the offset fields' reach.
  if (!replaced && m_entries.Count() >= zip_format::kMaxEntryCount) {
    throw ETooManyEntries("Too many files for a ZIP archive: " + entry_name);
  }
  if (m_end_record.central_directory_offset > zip_format::kMaxSizeOrOffset) {
    RaiseTooLarge(entry_name);
  }
  if (replaced) RemoveEntry(*replaced);

  const TDosDateTime dos = DateTimeToDosDateTime(file_date);
  TLocalFile local;
  local.signature = zip_format::kLocalFileSignature;
  local.version_needed = zip_format::kVersion20;
  local.method = zip_format::kMethodDeflated;
  local.time = dos.time;
  local.date = dos.date;
  local.file_name = stored_name;
  local.extra_field = UnicodePathField(stored_name, entry_name);

  const auto offset = static_cast<std::int64_t>(m_end_record.central_directory_offset);
  try {
    m_stream->SetPosition(offset);
    WriteLocalFile(entry_name, local, source);
  } catch (...) {
    // Put the directory back where it was, so that the archive as it was
    // before this entry stays readable.
    RestoreDirectory(offset);
    throw;
  }

  TZipEntry entry(
      zip_internal::CentralHeaderFromLocal(local, file_attr, static_cast<std::uint64_t>(offset)));
  entry.local_header_size = local.HeaderSize();
  entry.date = file_date;
  const TZipEntry& added = m_entries.Add(std::move(entry));
  if (m_directory_current) AppendDirectoryRecord(added);
  try {
    WriteDirectory();  // behind the data, where the stream is
  } catch (...) {
    m_entries.Delete(m_entries.Count() - 1);
    m_directory_current = false;
    RestoreDirectory(offset);
    throw;
  }
  return m_entries[m_entries.Count() - 1];
}

void TZipArchive::WriteLocalFile(const std::string& entry_name, TLocalFile& local,
                                 TStream* source) {
  const std::int64_t offset = m_stream->Position();
  // Header and data are gathered in memory and written in one piece; only
  // a source too large to be read whole whose data passes a piece goes out
  // as it is deflated, behind a header written again once the sizes and
  // CRC-32 are known.
  m_packed = zip_internal::Encode(local);
  bool streamed = false;
  std::uint32_t crc = 0;
  std::uint64_t read_total = 0;
  std::uint64_t compressed = 0;
  if (source != nullptr) source->SetPosition(0);
  if (source != nullptr && source->Size() <= static_cast<std::int64_t>(kWholeDataLimit)) {
    const std::span<const std::uint8_t> input = ReadWhole(*source);
    if (!input.empty()) {
      crc = zip_internal::Crc32(crc, input);
      read_total = input.size();
      const std::size_t header_size = m_packed.size();
      if (input.size() > kStoredByWholeDeflater) {
        WholeDeflater().Compress(input, m_packed);
      } else {
        Deflater().Compress(input, zip_internal::RawDeflater::Flush::Finish,
                            [this](std::span<const std::uint8_t> output) {
                              m_packed.insert(m_packed.end(), output.begin(), output.end());
                            });
      }
      compressed = m_packed.size() - header_size;
    }
  } else if (source != nullptr) {
    MatchDeflateLevel();
    const zip_internal::DeflatedSource deflated = zip_internal::DeflateInBlocks(
        m_deflate_level, zip_internal::AvailableCores(),
        [source](std::span<std::uint8_t> room) { return source->Read(room); },
        [&](std::span<const std::uint8_t> output) {
          m_packed.insert(m_packed.end(), output.begin(), output.end());
          compressed += output.size();
          if (m_packed.size() >= kCopyPiece) {
            Write(*m_stream, m_packed);
            m_packed.clear();
            streamed = true;
          }
        });
    crc = deflated.crc;
    read_total = deflated.size;
  }
  if (read_total == 0) {
    local.method = zip_format::kMethodStored;
  } else {
    local.crc32 = crc;
    local.compressed_size = compressed;
    local.uncompressed_size = read_total;
  }
  const std::int64_t data_end =
      (streamed ? m_stream->Position() : offset) + static_cast<std::int64_t>(m_packed.size());
  // Only now is it known whether the sizes fit their fields and the
  // directory behind the data its offset field; the caller puts the
  // archive back as it was.
  if (read_total > zip_format::kMaxSizeOrOffset || data_end > zip_format::kMaxSizeOrOffset) {
    RaiseTooLarge(entry_name);
  }
  const std::vector<std::uint8_t> header = zip_internal::Encode(local);
  if (streamed) {
    Write(*m_stream, m_packed);
    m_stream->SetPosition(offset);
    Write(*m_stream, header);
    m_stream->SetPosition(data_end);
  } else {
    std::copy(header.begin(), header.end(), m_packed.begin());
    Write(*m_stream, m_packed);
  }
}

void TZipArchive::AppendDirectoryRecord(const TZipEntry& entry) {
  const auto record = zip_internal::Encode(entry.central);
  m_directory.insert(m_directory.end(), record.begin(), record.end());
}

void TZipArchive::RestoreDirectory(std::int64_t offset) {
  try {
    m_stream->SetPosition(offset);
    WriteDirectory();
  } catch (const Exception&) {
    // The failure being reported is the one that matters.
  }
}

void TZipArchive::BeginUpdate() {
  m_updating = true;
}

void TZipArchive::EndUpdate() {
  m_reader->Drop();
  m_updating = false;
  m_stream->SetPosition(m_end_record.central_directory_offset);
  WriteDirectory();
}

void TZipArchive::WriteDirectory() {
  // During an update only the directory's place is noted.
  if (m_updating) {
    m_end_record.central_directory_offset = static_cast<std::uint64_t>(m_stream->Position());
    return;
  }
  // The encoded records are kept between additions: each addition appends
  // one, and only a removal, which moves offsets, encodes them all again.
  if (!m_directory_current) {
    m_directory.clear();
    for (const TZipEntry& entry : m_entries) AppendDirectoryRecord(entry);
    m_directory_current = true;
  }
  const std::vector<std::uint8_t>& directory = m_directory;
  const std::int64_t directory_offset = m_stream->Position();
  m_end_record.signature = zip_format::kEndRecordSignature;
  m_end_record.central_directory_offset = static_cast<std::uint64_t>(directory_offset);
  m_end_record.central_directory_size = directory.size();
  m_end_record.entries_on_disk = m_entries.Count();
  m_end_record.entries_total = m_end_record.entries_on_disk;
  m_end_record.comment_length = static_cast<std::uint16_t>(m_comment.size());
  Write(*m_stream, directory);
  m_end_record_position = m_stream->Position();
  Write(*m_stream, zip_internal::Encode(m_end_record));
  m_comment_position = m_stream->Position();
  Write(*m_stream, m_comment);
  m_stream->SetSize(m_stream->Position());
}

void TZipArchive::RemoveEntry(std::size_t index) {
  RefuseZip64Change();
  m_reader->Drop();
  const auto offset = static_cast<std::int64_t>(m_entries[index].central.relative_offset);
  const std::int64_t size = m_entries[index].LocalSize();
  const auto data_end = static_cast<std::int64_t>(m_end_record.central_directory_offset);
  // Offsets and sizes are what the archive claims: bytes are moved only for
  // an entry that lies wholly before the central directory.
  if (offset + size > data_end) RaiseDataError(m_entries[index]);
  m_entries.Delete(index);
  m_directory_current = false;

  // The entries behind it move forward by its size; the directory is
  // written anew behind them.
  const std::span<std::uint8_t> piece = Piece();
  for (std::int64_t from = offset + size; from < data_end;) {
    m_stream->SetPosition(from);
    const std::size_t got = m_stream->Read(piece.first(static_cast<std::size_t>(
        std::min<std::int64_t>(data_end - from, static_cast<std::int64_t>(kCopyPiece)))));
    if (got == 0) break;
    m_stream->SetPosition(from - size);
    m_stream->WriteBuffer(std::span(piece.data(), got));
    from += static_cast<std::int64_t>(got);
  }
  for (TZipEntry& entry : m_entries) {
    if (static_cast<std::int64_t>(entry.central.relative_offset) > offset) {
      entry.central.relative_offset -= static_cast<std::uint64_t>(size);
    }
  }
  m_stream->SetPosition(data_end - size);
  WriteDirectory();
}

}  // namespace varnock
