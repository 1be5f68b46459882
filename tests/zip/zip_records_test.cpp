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

TEST(LittleEndianReader, ReadsSixtyFourBitFieldsAndBytes) {
  const std::vector<std::uint8_t> bytes{1, 2, 3, 4, 5, 6, 7, 0x88, 0xAA, 0xBB};
  zip_internal::LittleEndianReader reader(bytes);
  EXPECT_EQ(reader.U64(), 0x8807060504030201u);
  const auto rest = reader.Bytes(2);
  ASSERT_EQ(rest.size(), 2u);
  EXPECT_EQ(rest[1], 0xBB);
  EXPECT_TRUE(reader.Ok());
  EXPECT_EQ(reader.U64(), 0u);
  EXPECT_FALSE(reader.Ok());
}

// A Zip64 extended information extra field holding `values`, behind a
// Unicode path field as Info-ZIP writes one.
std::string Zip64Extra(const std::vector<std::uint64_t>& values) {
  std::string extra = {'\x75', '\x70', 1, 0, 'n'};
  extra += {1, 0, static_cast<char>(8 * values.size()), 0};
  for (std::uint64_t value : values) {
    for (int i = 0; i < 8; ++i) extra.push_back(static_cast<char>(value >> (8 * i)));
  }
  return extra;
}

TEST(ZipRecords, Zip64ValuesGoToTheFieldsThatHoldTheMarker) {
  constexpr std::uint32_t kMarker = 0xFFFFFFFF;
  constexpr std::uint64_t kBig = std::uint64_t{5} << 32;
  struct Case {
    const char* reason;
    std::uint64_t uncompressed, compressed, offset;  // as the header has them
    std::vector<std::uint64_t> values;               // in the extra field; none: no field
    zip_internal::Zip64Values result;
    std::uint64_t want_uncompressed, want_compressed, want_offset;
  };
  using enum zip_internal::Zip64Values;
  const Case cases[] = {
      {"all three", kMarker, kMarker, kMarker, {kBig, 7, kBig + 1}, kTaken, kBig, 7, kBig + 1},
      {"the offset alone", 3, 2, kMarker, {kBig}, kTaken, 3, 2, kBig},
      {"the sizes alone", kMarker, kMarker, 9, {kBig, kBig}, kTaken, kBig, kBig, 9},
      {"no marker, the field ignored", 3, 2, 9, {kBig}, kNone, 3, 2, 9},
      {"a marker without the field is its value", kMarker, 2, 9, {}, kNone, kMarker, 2, 9},
      {"fewer values than markers", kMarker, kMarker, 9, {kBig}, kDamaged, kBig, kMarker, 9},
      {"a value beyond any file", kMarker, 2, 9, {std::uint64_t{1} << 62}, kDamaged, kMarker, 2, 9},
  };
  for (const Case& c : cases) {
    TCentralDirectoryFile header;
    header.uncompressed_size = c.uncompressed;
    header.compressed_size = c.compressed;
    header.relative_offset = c.offset;
    if (!c.values.empty()) header.extra_field = Zip64Extra(c.values);
    EXPECT_EQ(zip_internal::TakeZip64Values(header), c.result) << c.reason;
    EXPECT_EQ(header.uncompressed_size, c.want_uncompressed) << c.reason;
    EXPECT_EQ(header.compressed_size, c.want_compressed) << c.reason;
    EXPECT_EQ(header.relative_offset, c.want_offset) << c.reason;
  }
  // A local header's field holds the sizes alone.
  TLocalFile local;
  local.uncompressed_size = local.compressed_size = kMarker;
  local.extra_field = Zip64Extra({kBig, 7, kBig + 1});
  EXPECT_EQ(zip_internal::TakeZip64Values(local), kTaken);
  EXPECT_EQ(local.uncompressed_size, kBig);
  EXPECT_EQ(local.compressed_size, 7u);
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
