// The three records of a ZIP file: the local file header in front of each
// entry's data, the central directory header of each entry, and the end of
// central directory record. Each has its fixed fields and its variable parts
// as byte strings; lengths are those of the strings when a record is written.
// The order of the fields in the file is written down once, in the .cpp, for
// reading and writing alike.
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
  std::uint32_t compressed_size = 0;
  std::uint32_t uncompressed_size = 0;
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
  std::uint32_t relative_offset = 0;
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
  std::uint16_t entries_on_disk = 0;
  std::uint16_t entries_total = 0;
  std::uint32_t central_directory_size = 0;
  std::uint32_t central_directory_offset = 0;
  std::uint16_t comment_length = 0;
};

namespace zip_internal {

// Each Read reads one record at the stream's position. False when the
// signature is not the record's or the stream ends before the record does;
// the stream's position is then undefined.
bool ReadLocalFile(TStream& stream, TLocalFile& record);
bool ReadCentralDirectoryFile(TStream& stream, TCentralDirectoryFile& record);
bool ReadEndRecord(TStream& stream, TEndRecord& record);
// The fixed part of a local header alone: its name and extra field are not
// read, and `header_size` is the count of bytes from its start to its data.
bool ReadLocalFileFixedPart(TStream& stream, TLocalFile& record, std::int64_t& header_size);

// The record's bytes as they go into the file, with the record's own
// signature. The variable parts longer than 65535 bytes cannot be written;
// callers never build such records.
std::vector<std::uint8_t> Encode(const TLocalFile& record);
std::vector<std::uint8_t> Encode(const TCentralDirectoryFile& record);
std::vector<std::uint8_t> Encode(const TEndRecord& record);

// The central header of an entry of this system's making, whose local
// header is `local`: made by version 2.0 on MS-DOS, no comment, disk 0.
TCentralDirectoryFile CentralHeaderFromLocal(const TLocalFile& local,
                                             std::uint32_t external_attributes,
                                             std::uint32_t relative_offset);

// Reads exactly `count` bytes; false when the stream ends first.
bool ReadExactly(TStream& stream, std::string& bytes, std::size_t count);

}  // namespace zip_internal
}  // namespace varnock
