// The little-endian cursor and the records read through it.
#include "zip/zip_records.h"

#include <gtest/gtest.h>

#include "zip/le_cursor.h"

namespace varnock {
namespace {

TEST(LittleEndianReader, ReadsFieldsAndFailsPastTheEnd) {
  const std::vector<std::uint8_t> bytes{0x50, 0x4B, 0x05, 0x06, 0x34, 0x12, 0x41};
  zip_internal::LittleEndianReader reader(bytes);
  EXPECT_EQ(reader.U32(), 0x06054B50u);
  EXPECT_EQ(reader.U16(), 0x1234u);
  EXPECT_TRUE(reader.Ok());
  EXPECT_EQ(reader.U16(), 0u);  // one byte left
  EXPECT_FALSE(reader.Ok());
  EXPECT_EQ(reader.U8(), 0u);  // the failure is sticky
  EXPECT_FALSE(reader.Ok());
}

TEST(ZipRecords, CentralHeaderRoundTripsAndShortInputFails) {
  TCentralDirectoryFile header;
  header.signature = 0x02014B50;
  header.method = 8;
  header.crc32 = 0x352441C2;
  header.relative_offset = 77;
  header.file_name = "a/b.txt";
  header.extra_field = "xy";
  header.file_comment = "c";
  const auto bytes = zip_internal::Encode(header);
  ASSERT_EQ(bytes.size(), 46u + 7 + 2 + 1);

  TMemoryStream stream(bytes);
  TCentralDirectoryFile read;
  ASSERT_TRUE(zip_internal::ReadCentralDirectoryFile(stream, read));
  EXPECT_EQ(read.crc32, header.crc32);
  EXPECT_EQ(read.relative_offset, 77u);
  EXPECT_EQ(read.file_name, "a/b.txt");
  EXPECT_EQ(read.extra_field, "xy");
  EXPECT_EQ(read.file_comment, "c");

  TMemoryStream truncated(std::vector<std::uint8_t>(bytes.begin(), bytes.end() - 1));
  EXPECT_FALSE(zip_internal::ReadCentralDirectoryFile(truncated, read));
  TMemoryStream local_bytes(zip_internal::Encode(TLocalFile{}));
  EXPECT_FALSE(zip_internal::ReadCentralDirectoryFile(local_bytes, read));  // wrong signature
}

}  // namespace
}  // namespace varnock
