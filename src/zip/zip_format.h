// The constants of the ZIP format (PKWARE's application note) that this
// component reads and writes, each named once.
#pragma once

#include <cstddef>
#include <cstdint>

namespace varnock::zip_format {

// Record signatures, as little-endian numbers: "PK" followed by two digits.
inline constexpr std::uint32_t kLocalFileSignature = 0x04034B50;         // "PK", 3, 4
inline constexpr std::uint32_t kCentralDirectorySignature = 0x02014B50;  // "PK", 1, 2
inline constexpr std::uint32_t kEndRecordSignature = 0x06054B50;         // "PK", 5, 6

// Fixed parts of the records, before their variable fields.
inline constexpr std::size_t kLocalFileHeaderSize = 30;
inline constexpr std::size_t kCentralDirectoryHeaderSize = 46;
inline constexpr std::size_t kEndRecordSize = 22;
// Signature, CRC-32 and both sizes behind the data of an entry with flag bit 3.
inline constexpr std::size_t kDataDescriptorSize = 16;

// General purpose bit flag.
inline constexpr std::uint16_t kFlagEncrypted = 0x0001;
inline constexpr std::uint16_t kFlagDeflateOptions = 0x0006;  // bits 1 and 2
inline constexpr std::uint16_t kFlagDataDescriptor = 0x0008;
inline constexpr std::uint16_t kFlagUtf8 = 0x0800;  // name and comment in UTF-8

// Compression methods.
inline constexpr std::uint16_t kMethodStored = 0;
inline constexpr std::uint16_t kMethodDeflated = 8;
inline constexpr std::uint16_t kMethodDeflate64 = 9;

// Version 2.0 on host 0 (MS-DOS): "made by" and "needed" of what we write.
inline constexpr std::uint16_t kVersion20 = 20;
// The upper byte of "version made by" names the host that wrote the entry;
// Unix hosts write their names in the bytes the file system holds.
inline constexpr std::uint8_t kHostUnix = 3;
constexpr std::uint8_t HostOf(std::uint16_t version_made_by) {
  return static_cast<std::uint8_t>(version_made_by >> 8);
}

// The Info-ZIP Unicode Path Extra Field: header ID, its version, and the
// bytes of its data before the UTF-8 name (version, CRC-32 of the name).
inline constexpr std::uint16_t kUnicodePathExtraId = 0x7075;
inline constexpr std::uint8_t kUnicodePathVersion = 1;
inline constexpr std::size_t kUnicodePathPrefixSize = 5;

// A field of all ones is the Zip64 marker: the value is in the Zip64
// records, the end record's in the Zip64 end record that a locator just
// before the end record points to, an entry's sizes and local header offset
// in the Zip64 extended information extra field of its header. This
// component reads them and never writes them.
inline constexpr std::uint16_t kZip64Marker16 = 0xFFFF;
inline constexpr std::uint32_t kZip64Marker32 = 0xFFFFFFFF;
inline constexpr std::uint32_t kZip64LocatorSignature = 0x07064B50;    // "PK", 6, 7
inline constexpr std::uint32_t kZip64EndRecordSignature = 0x06064B50;  // "PK", 6, 6
inline constexpr std::size_t kZip64LocatorSize = 20;
// The fixed part of the Zip64 end record; its extensible data is not read.
inline constexpr std::size_t kZip64EndRecordSize = 56;
inline constexpr std::uint16_t kZip64ExtraId = 0x0001;
// No file is this large: a Zip64 size or offset beyond it is damage, and
// a sum of a few such values stays within a signed 64-bit number.
inline constexpr std::uint64_t kMaxZip64Value = std::uint64_t{1} << 60;
// The largest size or offset, and the largest entry count, that an archive
// without Zip64 records holds.
inline constexpr std::uint32_t kMaxSizeOrOffset = kZip64Marker32 - 1;
inline constexpr std::size_t kMaxEntryCount = kZip64Marker16 - 1;

// Windows attribute bits kept in the low byte of the external attributes.
inline constexpr std::uint32_t kAttributeDirectory = 0x10;
inline constexpr std::uint32_t kAttributeArchive = 0x20;

}  // namespace varnock::zip_format
