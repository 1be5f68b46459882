// The bytes the component writes: the empty archive, a deflated entry with
// its Unicode path field, an empty stored entry, replacement and comments.
#include <gtest/gtest.h>
#include <zlib.h>

#include "zip/zip_archive.h"
#include "zip_test_support.h"

namespace varnock {
namespace {

using testing::BuildArchive;
using testing::ReadFile;
using testing::ReadU16;
using testing::ReadU32;
using testing::TempFolder;

std::uint32_t Crc(const std::string& text) {
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
}

TEST(ZipWriting, EmptyArchiveIsTheEndRecordAlone) {
  TempFolder folder;
  TZipArchive zip;
  zip.CreateEmptyArchive(folder / "new.zip");
  std::string expected("PK\x05\x06", 4);
  expected.append(18, '\0');
  EXPECT_EQ(ReadFile(folder / "new.zip"), expected);
}

TEST(ZipWriting, ThreeByteEntryHasTheDocumentedFields) {
  TempFolder folder;
  BuildArchive(folder / "abc.zip", {{"abc.txt", "abc"}});
  const std::string bytes = *ReadFile(folder / "abc.zip");

  EXPECT_EQ(ReadU32(bytes, 0), 0x04034B50u);
  EXPECT_EQ(ReadU16(bytes, 4), 20);  // version needed
  EXPECT_EQ(ReadU16(bytes, 6), 0);   // flag
  EXPECT_EQ(ReadU16(bytes, 8), 8);   // deflated
  EXPECT_EQ(ReadU32(bytes, 14), 0x352441C2u);
  const std::uint32_t compressed = ReadU32(bytes, 18);
  EXPECT_EQ(ReadU32(bytes, 22), 3u);
  EXPECT_EQ(ReadU16(bytes, 26), 7);
  EXPECT_EQ(ReadU16(bytes, 28), 9 + 7);
  EXPECT_EQ(bytes.substr(30, 7), "abc.txt");
  EXPECT_EQ(ReadU16(bytes, 37), 0x7075);
  EXPECT_EQ(ReadU16(bytes, 39), 12);
  EXPECT_EQ(bytes[41], 1);
  EXPECT_EQ(ReadU32(bytes, 42), Crc("abc.txt"));
  EXPECT_EQ(bytes.substr(46, 7), "abc.txt");

  // The raw deflate data is what zlib makes of "abc" at level 9.
  z_stream stream{};
  ASSERT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string input = "abc";
  std::string output(64, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(input.data());
  stream.avail_in = 3;
  stream.next_out = reinterpret_cast<Bytef*>(output.data());
  stream.avail_out = 64;
  ASSERT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  output.resize(stream.total_out);
  deflateEnd(&stream);
  EXPECT_EQ(bytes.substr(53, compressed), output);

  const std::size_t central = 53 + compressed;
  EXPECT_EQ(ReadU32(bytes, central), 0x02014B50u);
  EXPECT_EQ(ReadU16(bytes, central + 4), 20);      // made by
  EXPECT_EQ(ReadU32(bytes, central + 38), 0x20u);  // external attributes
  EXPECT_EQ(ReadU32(bytes, central + 42), 0u);     // local header offset
  EXPECT_EQ(bytes.substr(central + 46, 7 + 16), bytes.substr(30, 7 + 16));
  const std::size_t end = central + 46 + 7 + 16;
  EXPECT_EQ(ReadU32(bytes, end), 0x06054B50u);
  EXPECT_EQ(ReadU16(bytes, end + 8), 1);
  EXPECT_EQ(ReadU16(bytes, end + 10), 1);
  EXPECT_EQ(ReadU32(bytes, end + 12), 46u + 7 + 16);
  EXPECT_EQ(ReadU32(bytes, end + 16), central);
  EXPECT_EQ(bytes.size(), end + 22);
}

TEST(ZipWriting, EmptySourceIsAStoredEntryWithoutData) {
  TempFolder folder;
  BuildArchive(folder / "e.zip", {{"empty.txt", ""}});
  const std::string bytes = *ReadFile(folder / "e.zip");
  EXPECT_EQ(ReadU16(bytes, 8), 0);  // stored
  EXPECT_EQ(ReadU32(bytes, 14), 0u);
  EXPECT_EQ(ReadU32(bytes, 18), 0u);
  EXPECT_EQ(ReadU32(bytes, 22), 0u);
  // The central directory follows the header, name and extra field at once.
  EXPECT_EQ(ReadU32(bytes, 30 + 9 + 18), 0x02014B50u);
}

TEST(ZipWriting, SameNameInAnotherCaseReplacesTheEntry) {
  TempFolder folder;
  BuildArchive(folder / "r.zip", {{"Report.TXT", "first"}, {"report.txt", "second one"}});
  TZipArchive zip;
  zip.OpenArchive(folder / "r.zip");
  ASSERT_EQ(zip.Entries().Count(), 1u);
  EXPECT_EQ(zip.Entries()[0].StoredName(), "report.txt");
  EXPECT_EQ(zip.Entries()[0].central.relative_offset, 0u);
  EXPECT_EQ(zip.Entries()[0].central.uncompressed_size, 10u);
  TMemoryStream out;
  zip.ExtractEntryToStream(zip.Entries()[0], out);
  EXPECT_EQ(std::string(out.Bytes().begin(), out.Bytes().end()), "second one");
}

TEST(ZipWriting, FolderLevelsBecomeFolderEntriesAndCyrillicNamesAreOem) {
  TempFolder folder;
  BuildArchive(folder / "f.zip", {{"C:\\docs\\отчёт.txt", "x"}});
  TZipArchive zip;
  zip.OpenArchive(folder / "f.zip");
  ASSERT_EQ(zip.Entries().Count(), 2u);
  EXPECT_EQ(zip.Entries()[0].StoredName(), "docs/");
  EXPECT_TRUE(zip.Entries()[0].folder);
  EXPECT_EQ(zip.Entries()[0].central.method, 0);
  // CP866: о=0xAE т=0xE2 ч=0xE7 ё=0xF1
  EXPECT_EQ(zip.Entries()[1].StoredName(), "docs/\xAE\xE2\xE7\xF1\xE2.txt");
  EXPECT_EQ(zip.Entries()[1].DecodedName(), "docs/отчёт.txt");
  EXPECT_EQ(zip.Entries()[1].central.extra_field.substr(9), "docs/отчёт.txt");
}

TEST(ZipWriting, CommentSurvivesAdditionsAndRemovals) {
  TempFolder folder;
  const std::string path = folder / "c.zip";
  BuildArchive(path, {{"a.txt", "aaaa"}});
  // Give the archive a comment by hand.
  std::string bytes = *ReadFile(path);
  testing::PatchU16(bytes, bytes.size() - 2, 7);
  testing::WriteFile(path, bytes + "comment");

  TZipArchive zip;
  zip.OpenArchive(path);
  EXPECT_EQ(zip.Comment(), "comment");
  TMemoryStream b(std::vector<std::uint8_t>{'b', 'b'});
  zip.AddEntryFromStream("b.txt", 0x20, 45000, b);
  zip.RemoveEntry(0);
  zip.CloseArchive();

  const std::string after = *ReadFile(path);
  EXPECT_TRUE(after.ends_with(std::string("\0\0\x07\0comment", 11))) << after.size();
  zip.OpenArchive(path);
  ASSERT_EQ(zip.Entries().Count(), 1u);
  EXPECT_EQ(zip.Entries()[0].StoredName(), "b.txt");
  EXPECT_EQ(zip.Entries()[0].central.relative_offset, 0u);
  EXPECT_EQ(zip.Comment(), "comment");
  zip.RemoveEntry(0);
  zip.CloseArchive();
  std::string only_end("PK\x05\x06", 4);
  only_end.append(16, '\0');
  EXPECT_EQ(ReadFile(path), only_end + std::string("\x07\0comment", 9));
}

TEST(ZipWriting, CompressionTypeGivesTheDeflateLevel) {
  TempFolder folder;
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "row " + std::to_string(i % 97) + ";";
  const std::vector<std::uint8_t> bytes(text.begin(), text.end());
  TZipArchive zip;
  EXPECT_EQ(zip.CompressionType(), ctMaximum);
  zip.SetCompressionType(ctUnknown);
  EXPECT_EQ(zip.CompressionType(), ctNormal);
  zip.CreateEmptyArchive(folder / "l.zip");
  zip.OpenArchive(folder / "l.zip");
  std::vector<std::uint32_t> sizes;
  for (TZipCompressionType type : {ctNone, ctFast, ctMaximum}) {
    zip.SetCompressionType(type);
    TMemoryStream source(bytes);
    sizes.push_back(
        zip.AddEntryFromStream(std::to_string(type), 0x20, 45000, source).central.compressed_size);
  }
  EXPECT_GT(sizes[0], text.size());  // level 0: stored deflate blocks
  EXPECT_LT(sizes[1], text.size() / 4);
  EXPECT_LE(sizes[2], sizes[1]);
  EXPECT_EQ(zip.Entries()[0].compression_type, ctNormal);  // flag 0 reads as normal
}

}  // namespace
}  // namespace varnock
