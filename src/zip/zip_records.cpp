// Reading and encoding the records of a ZIP file.
#include "zip/zip_records.h"

#include <array>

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

template <std::size_t N>
bool ReadFixed(TStream& stream, std::array<std::uint8_t, N>& bytes) {
  return stream.Read(bytes) == N;
}

std::uint16_t Length(const std::string& part) {
  return static_cast<std::uint16_t>(part.size());
}

// The fields that local and central headers share, in the same order: from
// the version needed to extract to the uncompressed size.
template <typename Header>
void ReadSharedFields(LittleEndianReader& reader, Header& record) {
  record.version_needed = reader.U16();
  record.flag = reader.U16();
  record.method = reader.U16();
  record.time = reader.U16();
  record.date = reader.U16();
  record.crc32 = reader.U32();
  record.compressed_size = reader.U32();
  record.uncompressed_size = reader.U32();
}

template <typename Header>
void WriteSharedFields(LittleEndianWriter& writer, const Header& record) {
  writer.U16(record.version_needed);
  writer.U16(record.flag);
  writer.U16(record.method);
  writer.U16(record.time);
  writer.U16(record.date);
  writer.U32(record.crc32);
  writer.U32(record.compressed_size);
  writer.U32(record.uncompressed_size);
}

}  // namespace

bool ReadExactly(TStream& stream, std::string& bytes, std::size_t count) {
  bytes.resize(count);
  const auto span = std::span(reinterpret_cast<std::uint8_t*>(bytes.data()), count);
  return stream.Read(span) == count;
}

bool ReadLocalFile(TStream& stream, TLocalFile& record) {
  std::array<std::uint8_t, zip_format::kLocalFileHeaderSize> fixed{};
  if (!ReadFixed(stream, fixed)) return false;
  LittleEndianReader reader(fixed);
  record.signature = reader.U32();
  if (record.signature != zip_format::kLocalFileSignature) return false;
  ReadSharedFields(reader, record);
  const std::uint16_t name_length = reader.U16();
  const std::uint16_t extra_length = reader.U16();
  return reader.Ok() && ReadExactly(stream, record.file_name, name_length) &&
         ReadExactly(stream, record.extra_field, extra_length);
}

bool ReadCentralDirectoryFile(TStream& stream, TCentralDirectoryFile& record) {
  std::array<std::uint8_t, zip_format::kCentralDirectoryHeaderSize> fixed{};
  if (!ReadFixed(stream, fixed)) return false;
  LittleEndianReader reader(fixed);
  record.signature = reader.U32();
  if (record.signature != zip_format::kCentralDirectorySignature) return false;
  record.version_made_by = reader.U16();
  ReadSharedFields(reader, record);
  const std::uint16_t name_length = reader.U16();
  const std::uint16_t extra_length = reader.U16();
  const std::uint16_t comment_length = reader.U16();
  record.disk_number_start = reader.U16();
  record.internal_attributes = reader.U16();
  record.external_attributes = reader.U32();
  record.relative_offset = reader.U32();
  return reader.Ok() && ReadExactly(stream, record.file_name, name_length) &&
         ReadExactly(stream, record.extra_field, extra_length) &&
         ReadExactly(stream, record.file_comment, comment_length);
}

bool ReadEndRecord(TStream& stream, TEndRecord& record) {
  std::array<std::uint8_t, zip_format::kEndRecordSize> fixed{};
  if (!ReadFixed(stream, fixed)) return false;
  LittleEndianReader reader(fixed);
  record.signature = reader.U32();
  record.disk_number = reader.U16();
  record.central_directory_disk = reader.U16();
  record.entries_on_disk = reader.U16();
  record.entries_total = reader.U16();
  record.central_directory_size = reader.U32();
  record.central_directory_offset = reader.U32();
  record.comment_length = reader.U16();
  return reader.Ok() && record.signature == zip_format::kEndRecordSignature;
}

std::vector<std::uint8_t> Encode(const TLocalFile& record) {
  LittleEndianWriter writer;
  writer.U32(record.signature);
  WriteSharedFields(writer, record);
  writer.U16(Length(record.file_name));
  writer.U16(Length(record.extra_field));
  writer.Text(record.file_name);
  writer.Text(record.extra_field);
  return writer.Bytes();
}

std::vector<std::uint8_t> Encode(const TCentralDirectoryFile& record) {
  LittleEndianWriter writer;
  writer.U32(record.signature);
  writer.U16(record.version_made_by);
  WriteSharedFields(writer, record);
  writer.U16(Length(record.file_name));
  writer.U16(Length(record.extra_field));
  writer.U16(Length(record.file_comment));
  writer.U16(record.disk_number_start);
  writer.U16(record.internal_attributes);
  writer.U32(record.external_attributes);
  writer.U32(record.relative_offset);
  writer.Text(record.file_name);
  writer.Text(record.extra_field);
  writer.Text(record.file_comment);
  return writer.Bytes();
}

std::vector<std::uint8_t> Encode(const TEndRecord& record) {
  LittleEndianWriter writer;
  writer.U32(record.signature);
  writer.U16(record.disk_number);
  writer.U16(record.central_directory_disk);
  writer.U16(record.entries_on_disk);
  writer.U16(record.entries_total);
  writer.U32(record.central_directory_size);
  writer.U32(record.central_directory_offset);
  writer.U16(record.comment_length);
  return writer.Bytes();
}

TCentralDirectoryFile CentralHeaderFromLocal(const TLocalFile& local,
                                             std::uint32_t external_attributes,
                                             std::uint32_t relative_offset) {
  TCentralDirectoryFile central;
  central.signature = zip_format::kCentralDirectorySignature;
  central.version_made_by = zip_format::kVersion20;
  central.version_needed = local.version_needed;
  central.flag = local.flag;
  central.method = local.method;
  central.time = local.time;
  central.date = local.date;
  central.crc32 = local.crc32;
  central.compressed_size = local.compressed_size;
  central.uncompressed_size = local.uncompressed_size;
  central.file_name = local.file_name;
  central.extra_field = local.extra_field;
  central.external_attributes = external_attributes;
  central.relative_offset = relative_offset;
  return central;
}

}  // namespace zip_internal
}  // namespace varnock
