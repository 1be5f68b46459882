// The records of a ZIP file: the local file header in front of each entry's
// data, the central directory header of each entry, the end of central
// directory record, and the Zip64 end record and its locator that archives
// too large for the end record's fields have. Each has its fixed fields and
// its variable parts as byte strings; lengths are those of the strings when
// a record is written. Sizes, offsets and counts are held in full, whatever
// the width of their field in the file. The order and width of the fields
// in the file are written down once, in the .cpp, for reading and writing
// alike.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frame/streams.h"

namespace varnock {

// The fields that local and central headers share, in the same order: from
// the version needed to extract to the uncompressed size.
struct TEntryFields {
  std::uint16_t version_needed = 0;
  std::uint16_t flag = 0;
  std::uint16_t method = 0;
  std::uint16_t time = 0;  // DOS format
  std::uint16_t date = 0;  // DOS format
  std::uint32_t crc32 = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
};

struct TLocalFile : TEntryFields {
  std::uint32_t signature = 0;  // 0 when no local header was found
  std::string file_name;
  std::string extra_field;

  // Bytes from the header's start to its data.
  std::int64_t HeaderSize() const;
};

struct TCentralDirectoryFile : TEntryFields {
  std::uint32_t signature = 0;
  std::uint16_t version_made_by = 0;
  std::uint16_t disk_number_start = 0;
  std::uint16_t internal_attributes = 0;
  std::uint32_t external_attributes = 0;
  std::uint64_t relative_offset = 0;
  std::string file_name;
  std::string extra_field;
  std::string file_comment;

  // Bytes of the record in the central directory.
  std::int64_t RecordSize() const;
};

struct TEndRecord {
  std::uint32_t signature = 0;
  std::uint16_t disk_number = 0;
  std::uint16_t central_directory_disk = 0;
  std::uint64_t entries_on_disk = 0;
  std::uint64_t entries_total = 0;
  std::uint64_t central_directory_size = 0;
  std::uint64_t central_directory_offset = 0;
  std::uint16_t comment_length = 0;
};

// Just before the end record of an archive with Zip64 records: where its
// Zip64 end record is.
struct TZip64EndLocator {
  std::uint32_t signature = 0;
  std::uint32_t end_record_disk = 0;
  std::uint64_t end_record_offset = 0;
  std::uint32_t total_disks = 0;
};

// The fixed part of the Zip64 end record: the end record's counts, size and
// offset in 64-bit fields.
struct TZip64EndRecord {
  std::uint32_t signature = 0;
  std::uint64_t record_size = 0;  // of the record behind this field
  std::uint16_t version_made_by = 0;
  std::uint16_t version_needed = 0;
  std::uint32_t disk_number = 0;
  std::uint32_t central_directory_disk = 0;
  std::uint64_t entries_on_disk = 0;
  std::uint64_t entries_total = 0;
  std::uint64_t central_directory_size = 0;
  std::uint64_t central_directory_offset = 0;
};

namespace zip_internal {

// Each Read reads one record at the stream's position. False when the
// signature is not the record's or the stream ends before the record does;
// the stream's position is then undefined.
bool ReadLocalFile(TStream& stream, TLocalFile& record);
bool ReadCentralDirectoryFile(TStream& stream, TCentralDirectoryFile& record);
bool ReadEndRecord(TStream& stream, TEndRecord& record);
bool ReadZip64EndLocator(TStream& stream, TZip64EndLocator& record);
bool ReadZip64EndRecord(TStream& stream, TZip64EndRecord& record);
// The fixed part of a local header alone: its name and extra field are not
// read, and `header_size` is the count of bytes from its start to its data.
bool ReadLocalFileFixedPart(TStream& stream, TLocalFile& record, std::int64_t& header_size);

// What the Zip64 extended information extra field of a header gave.
enum class Zip64Values {
  kNone,     // no field of the header defers to it, or there is none
  kTaken,    // the fields that hold the marker have their values
  kDamaged,  // a value that a field defers to is missing, or beyond any file
};
// Gives each field of the header that holds the Zip64 marker its value from
// the header's Zip64 extra field, which holds them in this order: the
// uncompressed size, the compressed size and, of a central header, the local
// header's offset.
Zip64Values TakeZip64Values(TLocalFile& record);
Zip64Values TakeZip64Values(TCentralDirectoryFile& record);

// The record's bytes as they go into the file, with the record's own
// signature. Variable parts longer than 65535 bytes, and values that pass
// their fields, cannot be written; callers never build such records.
std::vector<std::uint8_t> Encode(const TLocalFile& record);
std::vector<std::uint8_t> Encode(const TCentralDirectoryFile& record);
std::vector<std::uint8_t> Encode(const TEndRecord& record);

// The central header of an entry of this system's making, whose local
// header is `local`: made by version 2.0 on MS-DOS, no comment, disk 0.
TCentralDirectoryFile CentralHeaderFromLocal(const TLocalFile& local,
                                             std::uint32_t external_attributes,
                                             std::uint64_t relative_offset);

// Reads exactly `count` bytes; false when the stream ends first.
bool ReadExactly(TStream& stream, std::string& bytes, std::size_t count);

}  // namespace zip_internal
}  // namespace varnock
