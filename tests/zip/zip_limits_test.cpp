// What an archive without Zip64 records cannot hold is refused before it is
// written, leaving the archive as it was; an archive whose end record sends
// readers to its Zip64 records is not read short; and an entry whose
// claimed offset or sizes reach past the central directory is never moved
// by a removal.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <span>
#include <utility>

#include "zip/zip_format.h"
#include "zip/zip_records.h"
#include "zip/zipfile_operations.h"
#include "zip_test_support.h"

namespace varnock {
namespace {

using testing::BuildArchive;
using testing::ReadFile;
using testing::RunPeer;
using testing::RunPython;
using testing::TempFolder;
using testing::WriteFile;

constexpr std::int64_t kFourGiB = std::int64_t{1} << 32;

// A source that claims a size it never gives, and counts the reads.
class SizedSource final : public TStream {
 public:
  explicit SizedSource(std::int64_t size) : m_size(size) {}
  std::size_t Read(std::span<std::uint8_t>) override {
    ++reads;
    return 0;
  }
  std::size_t Write(std::span<const std::uint8_t>) override { return 0; }
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override {
    m_position = origin == SeekOrigin::End       ? m_size + offset
                 : origin == SeekOrigin::Current ? m_position + offset
                                                 : offset;
    return m_position;
  }

  int reads = 0;

 private:
  std::int64_t m_size;
  std::int64_t m_position = 0;
};

std::string Encoded(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// An empty stored entry's local header and its central header at `offset`.
std::pair<std::string, std::string> EmptyEntry(const std::string& name, std::uint32_t offset) {
  TLocalFile local;
  local.signature = zip_format::kLocalFileSignature;
  local.version_needed = zip_format::kVersion20;
  local.file_name = name;
  return {Encoded(zip_internal::Encode(local)),
          Encoded(zip_internal::Encode(zip_internal::CentralHeaderFromLocal(local, 0x20, offset)))};
}

std::string EndRecord(std::size_t entries, std::size_t directory_size, std::uint32_t offset) {
  TEndRecord end;
  end.signature = zip_format::kEndRecordSignature;
  end.entries_on_disk = end.entries_total = static_cast<std::uint16_t>(entries);
  end.central_directory_size = static_cast<std::uint32_t>(directory_size);
  end.central_directory_offset = offset;
  return Encoded(zip_internal::Encode(end));
}

std::string ThrownBy(const std::function<void()>& action) {
  try {
    action();
  } catch (const Exception& error) {
    return error.Message();
  }
  return "(nothing raised)";
}

TEST(ZipLimits, SparseSourceOfFourGiBAndOneByteIsRefusedAndTheArchiveStaysReadable) {
  TempFolder folder;
  const std::string in = folder / "in";
  std::filesystem::create_directory(in);
  WriteFile(in + "/a_small.txt", "small file");
  WriteFile(in + "/b_huge.bin", "");
  std::filesystem::resize_file(in + "/b_huge.bin", kFourGiB + 1);  // a hole: no disk space

  ASSERT_EQ(CompressToZip(in, "a_small.txt", folder / "out.zip"), "");
  const auto before = ReadFile(folder / "out.zip");
  EXPECT_EQ(CompressToZip(in, "*", folder / "out.zip"),
            "File too large for a ZIP archive: b_huge.bin");
  // The archive that was there stays, and nothing else is left.
  EXPECT_EQ(ReadFile(folder / "out.zip"), before);
  std::size_t files = 0;
  for (const auto& item : std::filesystem::directory_iterator(folder.Path())) {
    files += item.is_regular_file() ? 1 : 0;
  }
  EXPECT_EQ(files, 1u);
  const auto unzip = RunPeer("unzip -t " + (folder / "out.zip"));
  EXPECT_EQ(unzip.exit_status, 0) << unzip.output;
  EXPECT_NE(unzip.output.find("a_small.txt"), std::string::npos) << unzip.output;
}

TEST(ZipLimits, OversizedSourceIsRefusedBeforeItIsReadOrItsFoldersAreAdded) {
  TempFolder folder;
  const std::string path = folder / "a.zip";
  BuildArchive(path, {{"a.txt", "first"}});
  const auto before = ReadFile(path);
  TZipArchive zip;
  zip.OpenArchive(path);
  // 4 GiB - 1 fits the field but is the Zip64 marker.
  for (const std::int64_t size : {kFourGiB + 1, kFourGiB, kFourGiB - 1}) {
    SizedSource source(size);
    EXPECT_EQ(ThrownBy([&] { zip.AddEntryFromStream("dir\\huge.bin", 0x20, 45000, source); }),
              "File too large for a ZIP archive: dir/huge.bin")
        << size;
    EXPECT_EQ(source.reads, 0) << size;
  }
  EXPECT_EQ(zip.Entries().Count(), 1u);
  zip.CloseArchive();
  EXPECT_EQ(ReadFile(path), before);
}

TEST(ZipLimits, EntryWhoseDataWouldEndBeyondFourGiBIsRefusedAndTheArchiveRestored) {
  // One stored entry whose data is a hole of nearly 4 GiB, the directory
  // 254 bytes below the last offset a field can hold.
  TempFolder folder;
  const std::string path = folder / "big.zip";
  const std::uint32_t directory_offset = zip_format::kMaxSizeOrOffset - 254;
  {
    TLocalFile local;
    local.signature = zip_format::kLocalFileSignature;
    local.version_needed = zip_format::kVersion20;
    local.compressed_size = local.uncompressed_size =
        directory_offset - static_cast<std::uint32_t>(zip_format::kLocalFileHeaderSize + 7);
    local.file_name = "big.bin";
    const std::string central =
        Encoded(zip_internal::Encode(zip_internal::CentralHeaderFromLocal(local, 0x20, 0)));
    std::ofstream out(path, std::ios::binary);
    out << Encoded(zip_internal::Encode(local));
    out.seekp(directory_offset);
    out << central << EndRecord(1, central.size(), directory_offset);
  }

  TZipArchive zip;
  zip.OpenArchive(path);
  ASSERT_EQ(zip.Entries().Count(), 1u);
  // A small entry still fits below the limit.
  TMemoryStream abc(std::vector<std::uint8_t>{'a', 'b', 'c'});
  zip.AddEntryFromStream("abc.txt", 0x20, 45000, abc);
  const auto size = static_cast<std::int64_t>(std::filesystem::file_size(path));
  std::ifstream tail_of_before(path, std::ios::binary);
  tail_of_before.seekg(directory_offset);
  const std::string before((std::istreambuf_iterator<char>(tail_of_before)), {});

  // Noise does not deflate: its data would pass the limit.
  std::vector<std::uint8_t> noise;
  std::uint32_t state = 7;
  for (int i = 0; i < 300; ++i) {
    state = state * 1103515245 + 12345;
    noise.push_back(static_cast<std::uint8_t>(state >> 24));
  }
  TMemoryStream source(noise);
  EXPECT_EQ(ThrownBy([&] { zip.AddEntryFromStream("noise.bin", 0x20, 45000, source); }),
            "File too large for a ZIP archive: noise.bin");
  zip.CloseArchive();

  EXPECT_EQ(std::filesystem::file_size(path), static_cast<std::uintmax_t>(size));
  std::ifstream tail_of_after(path, std::ios::binary);
  tail_of_after.seekg(directory_offset);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(tail_of_after)), {}), before);
  const auto listing = RunPeer("unzip -l " + path);
  EXPECT_EQ(listing.exit_status, 0) << listing.output;
  EXPECT_NE(listing.output.find("abc.txt"), std::string::npos) << listing.output;
  EXPECT_EQ(listing.output.find("noise.bin"), std::string::npos) << listing.output;
}

TEST(ZipLimits, EntryTheEndRecordCannotCountIsRefused) {
  // The largest archive the end record counts without its Zip64 marker.
  TempFolder folder;
  const std::string path = folder / "many.zip";
  std::string locals;
  std::string directory;
  for (std::size_t i = 0; i < zip_format::kMaxEntryCount; ++i) {
    const auto [local, central] =
        EmptyEntry("f" + std::to_string(i), static_cast<std::uint32_t>(locals.size()));
    locals += local;
    directory += central;
  }
  WriteFile(path, locals + directory +
                      EndRecord(zip_format::kMaxEntryCount, directory.size(),
                                static_cast<std::uint32_t>(locals.size())));

  TZipArchive zip;
  zip.OpenArchive(path);
  ASSERT_EQ(zip.Entries().Count(), zip_format::kMaxEntryCount);
  TMemoryStream source(std::vector<std::uint8_t>{'x'});
  EXPECT_EQ(ThrownBy([&] { zip.AddEntryFromStream("extra.txt", 0x20, 45000, source); }),
            "Too many files for a ZIP archive: extra.txt");
  // A replacement does not add to the count.
  zip.AddEntryFromStream("F0", 0x20, 45000, source);
  zip.CloseArchive();

  const auto test = RunPeer("unzip -tq " + path);
  EXPECT_EQ(test.exit_status, 0) << test.output;
  zip.OpenArchive(path);
  ASSERT_EQ(zip.Entries().Count(), zip_format::kMaxEntryCount);
  EXPECT_EQ(zip.Entries()[zip_format::kMaxEntryCount - 1].StoredName(), "F0");
}

TEST(ZipLimits, CompressOfMoreFilesThanTheEndRecordCountsKeepsTheArchiveOfThoseItCounts) {
  TempFolder folder;
  testing::WriteNumberedFiles(folder / "in", 70000);
  const std::string path = folder / "out.zip";

  const std::string answer = CompressToZip(folder / "in", "*", path);
  const std::string refusal = "Too many files for a ZIP archive: ";
  ASSERT_EQ(answer.substr(0, refusal.size()), refusal) << answer;
  const std::string refused = answer.substr(refusal.size());
  EXPECT_TRUE(std::filesystem::is_regular_file(folder / ("in/" + refused))) << answer;

  const auto test = RunPeer("unzip -tq " + path);
  EXPECT_EQ(test.exit_status, 0) << test.output;
  TZipArchive zip;
  zip.OpenArchive(path);
  ASSERT_EQ(zip.Entries().Count(), zip_format::kMaxEntryCount);
  for (const TZipEntry& entry : zip.Entries()) {
    ASSERT_NE(entry.StoredName(), refused);
  }
  // Nothing but the archive is left beside it.
  std::size_t items = 0;
  for ([[maybe_unused]] const auto& item : std::filesystem::directory_iterator(folder.Path())) {
    ++items;
  }
  EXPECT_EQ(items, 2u);  // the sources' folder and the archive
}

TEST(ZipLimits, ArchiveCountedInItsZip64EndRecordOpensAsNoArchive) {
  struct Case {
    const char* reason;
    int entries;
    std::size_t read;
  };
  const Case cases[] = {
      {"the end record's own count, all ones", 65535, 65535},
      {"the marker, the count in the Zip64 end record", 65536, 0},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    const std::string path = folder / "python.zip";
    const auto python = RunPython(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    for i in range(int(sys.argv[2])):
        z.writestr("f%d" % i, b"")
)",
                                  path + " " + std::to_string(c.entries));
    ASSERT_EQ(python.exit_status, 0) << python.output;
    TZipArchive zip;
    zip.OpenArchive(path);
    EXPECT_EQ(zip.IsZipFile(), c.read != 0) << c.reason;
    EXPECT_EQ(zip.Entries().Count(), c.read) << c.reason;
  }
}

TEST(ZipLimits, EntryClaimingToReachPastTheDirectoryIsNotRemoved) {
  struct Claim {
    const char* reason;
    std::size_t field;  // in the entry's central header
    std::uint32_t value;
  };
  const Claim claims[] = {
      {"compressed size of the Zip64 marker", 20, 0xFFFFFFFF},
      {"local header offset of the Zip64 marker", 42, 0xFFFFFFFF},
      {"data running into the directory", 20, 100},
  };
  for (const Claim& claim : claims) {
    TempFolder folder;
    const std::string path = folder / "c.zip";
    BuildArchive(path, {{"a.txt", "first"}, {"b.txt", "second"}});
    std::string bytes = *ReadFile(path);
    testing::PatchU32(bytes, testing::CentralDirectoryOffset(bytes) + claim.field, claim.value);
    WriteFile(path, bytes);

    TZipArchive zip;
    zip.OpenArchive(path);
    ASSERT_EQ(zip.Entries().Count(), 2u) << claim.reason;
    EXPECT_EQ(ThrownBy([&] { zip.RemoveEntry(0); }), "Data error in file: a.txt") << claim.reason;
    TMemoryStream source(std::vector<std::uint8_t>{'x'});
    EXPECT_EQ(ThrownBy([&] { zip.AddEntryFromStream("A.TXT", 0x20, 45000, source); }),
              "Data error in file: a.txt")
        << claim.reason;
    EXPECT_EQ(zip.Entries().Count(), 2u) << claim.reason;
    zip.CloseArchive();
    EXPECT_EQ(ReadFile(path), bytes) << claim.reason;
  }
}

}  // namespace
}  // namespace varnock
