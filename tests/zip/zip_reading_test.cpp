// Opening archives: the end record search and its windows, the scan of
// local headers, and files that are no archive.
#include <gtest/gtest.h>

#include "zip/zip_archive.h"
#include "zip_test_support.h"

namespace varnock {
namespace {

using testing::BuildArchive;
using testing::ReadFile;
using testing::TempFolder;
using testing::WriteFile;

// An archive of one entry whose end record is followed by `tail` bytes of
// comment (the comment length field says so when `declared`).
std::string ArchiveWithTail(const TempFolder& folder, std::size_t tail, bool declared) {
  std::string path = folder / "t.zip";
  BuildArchive(path, {{"a.txt", "hello"}});
  std::string bytes = *ReadFile(path);
  if (declared) testing::PatchU16(bytes, bytes.size() - 2, static_cast<std::uint16_t>(tail));
  WriteFile(path, bytes + std::string(tail, 'c'));
  return path;
}

TEST(ZipReading, CommentOfTheLargestSizeIsFound) {
  TempFolder folder;
  const std::string path = ArchiveWithTail(folder, 65535, true);
  TZipArchive zip;
  zip.OpenArchive(path);
  EXPECT_TRUE(zip.IsZipFile());
  ASSERT_EQ(zip.Entries().Count(), 1u);
  EXPECT_EQ(zip.Comment().size(), 65535u);
}

TEST(ZipReading, SmallFileWithEndRecordFarFromItsEndIsScanned) {
  // Under 1024 bytes, an end record more than 278 bytes before the end is
  // not looked for; the local headers are scanned instead.
  TempFolder folder;
  const std::string path = ArchiveWithTail(folder, 400, false);
  ASSERT_LT(ReadFile(path)->size(), 1024u);
  TZipArchive zip;
  zip.OpenArchive(path);
  EXPECT_TRUE(zip.IsZipFile());
  EXPECT_TRUE(zip.HasEntriesWithoutDirectory());
  EXPECT_EQ(zip.Entries().ScannedLocalHeaders(), 1u);
}

TEST(ZipReading, TruncatedArchiveIsScannedByLocalHeaders) {
  TempFolder folder;
  const std::string path = folder / "cut.zip";
  BuildArchive(path, {{"a.txt", "first"}, {"dir/b.txt", "second"}});
  std::string bytes = *ReadFile(path);
  WriteFile(path, bytes.substr(0, testing::CentralDirectoryOffset(bytes)));

  TZipArchive zip;
  zip.OpenArchive(path);
  ASSERT_TRUE(zip.IsZipFile());
  ASSERT_EQ(zip.Entries().Count(), 3u);
  EXPECT_EQ(zip.Entries()[0].StoredName(), "a.txt");
  EXPECT_EQ(zip.Entries()[1].StoredName(), "dir/");
  EXPECT_TRUE(zip.Entries()[1].folder);
  EXPECT_EQ(zip.Entries()[2].central.external_attributes, 0x20u);
  TMemoryStream out;
  zip.ExtractEntryToStream(zip.Entries()[2], out);
  EXPECT_EQ(std::string(out.Bytes().begin(), out.Bytes().end()), "second");
}

TEST(ZipReading, FileThatIsNoArchiveOpensEmptyAndClosed) {
  TempFolder folder;
  WriteFile(folder / "plain.txt", std::string(5000, 'P'));
  TZipArchive zip;
  zip.OpenArchive(folder / "plain.txt");
  EXPECT_FALSE(zip.IsZipFile());
  EXPECT_EQ(zip.Entries().Count(), 0u);
  EXPECT_EQ(zip.FileName(), folder / "plain.txt");
  zip.MarkMatching("[");  // no entry to test the mask with
  zip.ExtractMarked(folder / "out");
}

TEST(ZipReading, MissingFileIsReported) {
  TempFolder folder;
  TZipArchive zip;
  try {
    zip.OpenArchive(folder / "none.zip");
    FAIL();
  } catch (const Exception& error) {
    EXPECT_EQ(error.Message(), "File \"" + (folder / "none.zip") + "\" not found!");
  }
}

TEST(ZipReading, NamesOfAnEntry) {
  TCentralDirectoryFile header;
  header.file_name = "C:/dir/\x8F.txt";  // "П" in CP866
  TZipEntry entry(header);
  EXPECT_EQ(entry.DecodedName(), "C:/dir/П.txt");
  EXPECT_EQ(entry.MatchingName(), "dir\\П.txt");
  EXPECT_EQ(entry.ExtractionPath(), "dir\\П.txt");

  header.file_name = "//server/share/a/b.txt";
  header.flag = 0x0800;
  TZipEntry network(header);
  EXPECT_EQ(network.MatchingName(), "a\\b.txt");
  EXPECT_EQ(network.ExtractionPath(), "\\server\\share\\a\\b.txt");
  EXPECT_EQ(network.compression_type, ctUnknown);
  header.method = 8;
  header.flag = 0x2;
  EXPECT_EQ(TZipEntry(header).compression_type, ctMaximum);
}

struct HostNameCase {
  const char* reason;
  std::uint16_t version_made_by;
  std::uint16_t flag;
  const char* stored;
  const char* decoded;
};

TEST(ZipReading, UnixNamesThatAreUtf8ReadAsUtf8) {
  const HostNameCase cases[] = {
      {"Unix host, UTF-8 without the flag", 0x031E, 0, "отчёт.txt", "отчёт.txt"},
      {"Unix host, no UTF-8: OEM", 0x031E, 0, "\x8F.txt", "П.txt"},
      {"MS-DOS host: OEM", 0x0014, 0, "\x8F.txt", "П.txt"},
      {"NTFS host, UTF-8 bytes still OEM", 0x0A14, 0, "\xD0\x9F", "╨Я"},
      {"MS-DOS host with the flag", 0x0014, 0x0800, "отчёт.txt", "отчёт.txt"},
  };
  for (const HostNameCase& c : cases) {
    TCentralDirectoryFile header;
    header.version_made_by = c.version_made_by;
    header.flag = c.flag;
    header.file_name = c.stored;
    EXPECT_EQ(TZipEntry(header).DecodedName(), c.decoded) << c.reason;
  }
}

TEST(ZipReading, NameEndingWithASeparatorIsAFolder) {
  const char* const names[] = {"dir/", "dir\\", "a/b/"};
  for (const char* name : names) {
    TCentralDirectoryFile header;
    header.file_name = name;
    EXPECT_TRUE(TZipEntry(header).folder) << name;
  }
  TCentralDirectoryFile file;
  file.file_name = "dir/a";
  EXPECT_FALSE(TZipEntry(file).folder);
}

}  // namespace
}  // namespace varnock
