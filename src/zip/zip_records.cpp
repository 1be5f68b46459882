// Reading and encoding the records of a ZIP file. Each record's layout is
// one function template that walks its fields in file order; a reading and
// a writing cursor give it its two uses.
#include "zip/zip_records.h"

#include <array>
#include <concepts>
#include <initializer_list>
#include <optional>
#include <type_traits>

#include "zip/le_cursor.h"
#include "zip/zip_format.h"

namespace varnock {

std::int64_t TLocalFile::HeaderSize() const {
  return static_cast<std::int64_t>(zip_format::kLocalFileHeaderSize + file_name.size() +
                                   extra_field.size());
}

std::int64_t TCentralDirectoryFile::RecordSize() const {
  return static_cast<std::int64_t>(zip_format::kCentralDirectoryHeaderSize + file_name.size() +
                                   extra_field.size() + file_comment.size());
}

namespace zip_internal {

namespace {

// Fills a record from its fixed bytes, then, with a stream, its variable
// parts from the stream; without one it only counts their lengths.
class RecordReader {
 public:
  RecordReader(std::span<const std::uint8_t> fixed, TStream* variable_parts)
      : m_fixed(fixed), m_stream(variable_parts) {}

  void Signature(std::uint32_t& field, std::uint32_t expected) {
    field = m_fixed.U32();
    if (field != expected) m_ok = false;
  }
  template <typename Field>
  void U16(Field& field) {
    field = m_fixed.U16();
  }
  template <typename Field>
  void U32(Field& field) {
    field = m_fixed.U32();
  }
  template <typename Field>
  void U64(Field& field) {
    field = m_fixed.U64();
  }
  void Length(const std::string& /*part*/) { m_lengths[m_length_count++] = m_fixed.U16(); }
  void Variable(std::string& part) {
    const std::size_t length = m_lengths[m_variable_count++];
    m_variable_size += length;
    if (!Ok() || m_stream == nullptr) return;
    if (!ReadExactly(*m_stream, part, length)) m_ok = false;
  }

  bool Ok() const { return m_ok && m_fixed.Ok(); }
  std::int64_t VariableSize() const { return static_cast<std::int64_t>(m_variable_size); }

 private:
  LittleEndianReader m_fixed;
  TStream* m_stream;
  std::array<std::size_t, 3> m_lengths{};
  std::size_t m_length_count = 0;
  std::size_t m_variable_count = 0;
  std::size_t m_variable_size = 0;
  bool m_ok = true;
};

class RecordWriter {
 public:
  void Signature(std::uint32_t /*field*/, std::uint32_t expected) { m_bytes.U32(expected); }
  void U16(std::uint64_t field) { m_bytes.U16(static_cast<std::uint16_t>(field)); }
  void U32(std::uint64_t field) { m_bytes.U32(static_cast<std::uint32_t>(field)); }
  void Length(const std::string& part) { m_bytes.U16(static_cast<std::uint16_t>(part.size())); }
  void Variable(const std::string& part) { m_bytes.Text(part); }

  const std::vector<std::uint8_t>& Bytes() const { return m_bytes.Bytes(); }

 private:
  LittleEndianWriter m_bytes;
};

// A record, or a record that is only read: the reader fills a record, the
// writer reads one.
template <typename Record, typename Kind>
concept RecordOf = std::same_as<std::remove_const_t<Record>, Kind>;

template <typename Cursor, typename Fields>
void EntryFieldsLayout(Cursor& cursor, Fields& record) {
  cursor.U16(record.version_needed);
  cursor.U16(record.flag);
  cursor.U16(record.method);
  cursor.U16(record.time);
  cursor.U16(record.date);
  cursor.U32(record.crc32);
  cursor.U32(record.compressed_size);
  cursor.U32(record.uncompressed_size);
}

template <typename Cursor, RecordOf<TLocalFile> Local>
void Layout(Cursor& cursor, Local& record) {
  cursor.Signature(record.signature, zip_format::kLocalFileSignature);
  EntryFieldsLayout(cursor, record);
  cursor.Length(record.file_name);
  cursor.Length(record.extra_field);
  cursor.Variable(record.file_name);
  cursor.Variable(record.extra_field);
}

template <typename Cursor, RecordOf<TCentralDirectoryFile> Central>
void Layout(Cursor& cursor, Central& record) {
  cursor.Signature(record.signature, zip_format::kCentralDirectorySignature);
  cursor.U16(record.version_made_by);
  EntryFieldsLayout(cursor, record);
  cursor.Length(record.file_name);
  cursor.Length(record.extra_field);
  cursor.Length(record.file_comment);
  cursor.U16(record.disk_number_start);
  cursor.U16(record.internal_attributes);
  cursor.U32(record.external_attributes);
  cursor.U32(record.relative_offset);
  cursor.Variable(record.file_name);
  cursor.Variable(record.extra_field);
  cursor.Variable(record.file_comment);
}

template <typename Cursor, RecordOf<TEndRecord> End>
void Layout(Cursor& cursor, End& record) {
  cursor.Signature(record.signature, zip_format::kEndRecordSignature);
  cursor.U16(record.disk_number);
  cursor.U16(record.central_directory_disk);
  cursor.U16(record.entries_on_disk);
  cursor.U16(record.entries_total);
  cursor.U32(record.central_directory_size);
  cursor.U32(record.central_directory_offset);
  cursor.U16(record.comment_length);
}

template <typename Cursor, RecordOf<TZip64EndLocator> Locator>
void Layout(Cursor& cursor, Locator& record) {
  cursor.Signature(record.signature, zip_format::kZip64LocatorSignature);
  cursor.U32(record.end_record_disk);
  cursor.U64(record.end_record_offset);
  cursor.U32(record.total_disks);
}

template <typename Cursor, RecordOf<TZip64EndRecord> End>
void Layout(Cursor& cursor, End& record) {
  cursor.Signature(record.signature, zip_format::kZip64EndRecordSignature);
  cursor.U64(record.record_size);
  cursor.U16(record.version_made_by);
  cursor.U16(record.version_needed);
  cursor.U32(record.disk_number);
  cursor.U32(record.central_directory_disk);
  cursor.U64(record.entries_on_disk);
  cursor.U64(record.entries_total);
  cursor.U64(record.central_directory_size);
  cursor.U64(record.central_directory_offset);
}

// Reads the fixed part of `FixedSize` bytes and lays the record out of it;
// the variable parts come from `variable_parts` when it is given.
template <std::size_t FixedSize, typename Record>
bool ReadRecord(TStream& stream, Record& record, TStream* variable_parts,
                std::int64_t* variable_size = nullptr) {
  std::array<std::uint8_t, FixedSize> fixed{};
  if (stream.Read(fixed) != FixedSize) return false;
  RecordReader reader(fixed, variable_parts);
  Layout(reader, record);
  if (variable_size != nullptr) *variable_size = reader.VariableSize();
  return reader.Ok();
}

// The data of the first extra block of Zip64 extended information.
std::optional<std::span<const std::uint8_t>> Zip64ExtraData(const std::string& extra_field) {
  LittleEndianReader blocks(
      std::span(reinterpret_cast<const std::uint8_t*>(extra_field.data()), extra_field.size()));
  while (blocks.Remaining() != 0) {
    const std::uint16_t id = blocks.U16();
    const auto data = blocks.Bytes(blocks.U16());
    if (!blocks.Ok()) break;
    if (id == zip_format::kZip64ExtraId) return data;
  }
  return std::nullopt;
}

// The fields, in the order of the Zip64 extra field.
Zip64Values TakeZip64Values(const std::string& extra_field,
                            std::initializer_list<std::uint64_t*> fields) {
  const auto data = Zip64ExtraData(extra_field);
  // A marker without the extra field is read as the value it is.
  if (!data) return Zip64Values::kNone;
  LittleEndianReader values(*data);
  Zip64Values taken = Zip64Values::kNone;
  for (std::uint64_t* field : fields) {
    if (*field != zip_format::kZip64Marker32) continue;
    const std::uint64_t value = values.U64();
    if (!values.Ok() || value > zip_format::kMaxZip64Value) return Zip64Values::kDamaged;
    *field = value;
    taken = Zip64Values::kTaken;
  }
  return taken;
}

template <typename Record>
std::vector<std::uint8_t> EncodeRecord(const Record& record) {
  RecordWriter writer;
  Layout(writer, record);
  return writer.Bytes();
}

}  // namespace

bool ReadExactly(TStream& stream, std::string& bytes, std::size_t count) {
  bytes.resize(count);
  const auto span = std::span(reinterpret_cast<std::uint8_t*>(bytes.data()), count);
  return stream.Read(span) == count;
}

bool ReadLocalFile(TStream& stream, TLocalFile& record) {
  return ReadRecord<zip_format::kLocalFileHeaderSize>(stream, record, &stream);
}

bool ReadLocalFileFixedPart(TStream& stream, TLocalFile& record, std::int64_t& header_size) {
  std::int64_t variable_size = 0;
  const bool read =
      ReadRecord<zip_format::kLocalFileHeaderSize>(stream, record, nullptr, &variable_size);
  header_size = static_cast<std::int64_t>(zip_format::kLocalFileHeaderSize) + variable_size;
  return read;
}

bool ReadCentralDirectoryFile(TStream& stream, TCentralDirectoryFile& record) {
  return ReadRecord<zip_format::kCentralDirectoryHeaderSize>(stream, record, &stream);
}

bool ReadEndRecord(TStream& stream, TEndRecord& record) {
  return ReadRecord<zip_format::kEndRecordSize>(stream, record, nullptr);
}

bool ReadZip64EndLocator(TStream& stream, TZip64EndLocator& record) {
  return ReadRecord<zip_format::kZip64LocatorSize>(stream, record, nullptr);
}

bool ReadZip64EndRecord(TStream& stream, TZip64EndRecord& record) {
  return ReadRecord<zip_format::kZip64EndRecordSize>(stream, record, nullptr);
}

Zip64Values TakeZip64Values(TLocalFile& record) {
  return TakeZip64Values(record.extra_field, {&record.uncompressed_size, &record.compressed_size});
}

Zip64Values TakeZip64Values(TCentralDirectoryFile& record) {
  return TakeZip64Values(record.extra_field, {&record.uncompressed_size, &record.compressed_size,
                                              &record.relative_offset});
}

std::vector<std::uint8_t> Encode(const TLocalFile& record) {
  return EncodeRecord(record);
}

std::vector<std::uint8_t> Encode(const TCentralDirectoryFile& record) {
  return EncodeRecord(record);
}

std::vector<std::uint8_t> Encode(const TEndRecord& record) {
  return EncodeRecord(record);
}

TCentralDirectoryFile CentralHeaderFromLocal(const TLocalFile& local,
                                             std::uint32_t external_attributes,
                                             std::uint64_t relative_offset) {
  TCentralDirectoryFile central;
  static_cast<TEntryFields&>(central) = local;
  central.signature = zip_format::kCentralDirectorySignature;
  central.version_made_by = zip_format::kVersion20;
  central.file_name = local.file_name;
  central.extra_field = local.extra_field;
  central.external_attributes = external_attributes;
  central.relative_offset = relative_offset;
  return central;
}

}  // namespace zip_internal
}  // namespace varnock
