// What an archive without Zip64 records cannot hold is refused before it is
// written, leaving the archive as it was, and compress keeps the archive of
// the files an end record counts; archives with Zip64 records are read
// through them and never changed; and an entry whose claimed offset or
// sizes reach past the central directory is never moved by a removal.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <span>
#include <stdexcept>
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

// One more than a 32-bit field can hold (4,294,967,295). The 64-bit type keeps the shift and the
// sums made with it from overflowing.
constexpr std::int64_t kFourGiB = std::int64_t{1} << 32;

// A source that claims a size it never gives, and counts the reads.
class SizedSource final : public TStream {
 public:
  explicit SizedSource(std::int64_t size) : m_size(size) {}
  // Gives 0 bytes, which a reader takes for the end of the stream, so the counter is the only
  // trace a read leaves.
  std::size_t Read(std::span<std::uint8_t>) override {
    ++reads;
    return 0;
  }
  std::size_t Write(std::span<const std::uint8_t>) override { return 0; }
  // A caller can learn the size by seeking: Seek(0, End) answers m_size, so a source of 4 GiB
  // needs no data behind it. The position is not checked against the size.
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override {
    m_position = origin == SeekOrigin::End       ? m_size + offset
                 : origin == SeekOrigin::Current ? m_position + offset
                                                 : offset;
    return m_position;
  }

  // Public so that a test can require it to be 0 after a refusal.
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
  // Method, CRC-32 and sizes are not set here: zeros there mean a stored entry without data, since
  // the CRC-32 of no bytes is 0.
  TLocalFile local;
  local.signature = zip_format::kLocalFileSignature;
  local.version_needed = zip_format::kVersion20;
  local.file_name = name;
  // The central header is derived from the local one, so the two cannot disagree on the name or
  // the sizes.
  return {Encoded(zip_internal::Encode(local)),
          Encoded(zip_internal::Encode(zip_internal::CentralHeaderFromLocal(local, 0x20, offset)))};
}

// The casts cut without a check, so the caller keeps the values in range: 65,536 entries would be
// written as 0.
std::string EndRecord(std::size_t entries, std::size_t directory_size, std::uint32_t offset) {
  TEndRecord end;
  end.signature = zip_format::kEndRecordSignature;
  // Both counts are the same because the whole archive lies on one disk.
  end.entries_on_disk = end.entries_total = static_cast<std::uint16_t>(entries);
  end.central_directory_size = static_cast<std::uint32_t>(directory_size);
  end.central_directory_offset = offset;
  return Encoded(zip_internal::Encode(end));
}

// Turns an action into the message it raised, for comparison with EXPECT_EQ. Only Exception is
// caught; anything else passes through and fails the test in gtest. If nothing is raised the
// answer is a text that equals no expected message, so the failure shows what happened.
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
  // One byte over 2^32: cut to 32 bits the size would be 1, and the file would pass for a tiny
  // one.
  std::filesystem::resize_file(in + "/b_huge.bin", kFourGiB + 1);  // a hole: no disk space

  // The first run leaves an archive at the very path the second run writes to, so `before` is what
  // the refusal has to preserve.
  ASSERT_EQ(CompressToZip(in, "a_small.txt", folder / "out.zip"), "");
  const auto before = ReadFile(folder / "out.zip");
  // The mask takes both files, yet one that does not fit gives up the whole run. Too many files,
  // tested further down, end differently: there the archive of those that fit is kept.
  EXPECT_EQ(CompressToZip(in, "*", folder / "out.zip"),
            "File too large for a ZIP archive: b_huge.bin");
  // The archive that was there stays, and nothing else is left.
  EXPECT_EQ(ReadFile(folder / "out.zip"), before);
  // Only regular files are counted, so the folder `in` does not matter and out.zip is the one
  // expected. A temporary archive left behind would make it 2.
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
    // The name goes in with a backslash and comes back in the message with a slash, so the message
    // carries the name as the archive would store it.
    EXPECT_EQ(ThrownBy([&] { zip.AddEntryFromStream("dir\\huge.bin", 0x20, 45000, source); }),
              "File too large for a ZIP archive: dir/huge.bin")
        << size;
    // The refusal must rest on the claimed size alone; reading 4 GiB first to find out would be a
    // failure here.
    EXPECT_EQ(source.reads, 0) << size;
  }
  // Adding dir/huge.bin would also bring a folder entry for dir. A count of 1 shows that the size
  // is checked before that entry is added.
  EXPECT_EQ(zip.Entries().Count(), 1u);
  // Closed before the comparison, so that anything written only on closing would show in the bytes
  // too.
  zip.CloseArchive();
  EXPECT_EQ(ReadFile(path), before);
}

TEST(ZipLimits, EntryWhoseDataWouldEndBeyondFourGiBIsRefusedAndTheArchiveRestored) {
  // One stored entry whose data is a hole of nearly 4 GiB, the directory
  // 254 bytes below the last offset a field can hold.
  TempFolder folder;
  const std::string path = folder / "big.zip";
  // Leaves 254 bytes of room: enough for the header and data of a tiny entry, too little for the
  // 300 bytes of noise that follow.
  const std::uint32_t directory_offset = zip_format::kMaxSizeOrOffset - 254;
  {
    TLocalFile local;
    local.signature = zip_format::kLocalFileSignature;
    local.version_needed = zip_format::kVersion20;
    // The data begins behind the fixed header and the 7 bytes of the name big.bin, so this size
    // makes it end exactly where the directory starts.
    local.compressed_size = local.uncompressed_size =
        directory_offset - static_cast<std::uint32_t>(zip_format::kLocalFileHeaderSize + 7);
    local.file_name = "big.bin";
    const std::string central =
        Encoded(zip_internal::Encode(zip_internal::CentralHeaderFromLocal(local, 0x20, 0)));
    std::ofstream out(path, std::ios::binary);
    out << Encoded(zip_internal::Encode(local));
    // Seeking past the end leaves a gap that reads as zeros; where the file system supports holes,
    // it takes no disk space.
    out.seekp(directory_offset);
    out << central << EndRecord(1, central.size(), directory_offset);
  }

  TZipArchive zip;
  zip.OpenArchive(path);
  ASSERT_EQ(zip.Entries().Count(), 1u);
  // A small entry still fits below the limit.
  TMemoryStream abc(std::vector<std::uint8_t>{'a', 'b', 'c'});
  zip.AddEntryFromStream("abc.txt", 0x20, 45000, abc);
  // Size and tail are taken while the archive is still open, so the added entry and its directory
  // must already be in the file. Only the part from the old directory's offset on is read; the gap
  // of nearly 4 GiB below it is left out.
  const auto size = static_cast<std::int64_t>(std::filesystem::file_size(path));
  std::ifstream tail_of_before(path, std::ios::binary);
  tail_of_before.seekg(directory_offset);
  const std::string before((std::istreambuf_iterator<char>(tail_of_before)), {});

  // Noise does not deflate: its data would pass the limit.
  std::vector<std::uint8_t> noise;
  // A fixed seed gives the same bytes on each run. The unsigned product wraps at 2^32 by
  // definition, and the top byte is taken because the low bits of such a generator repeat soon:
  // the first state is 3,429,651,764, which gives 204.
  std::uint32_t state = 7;
  for (int i = 0; i < 300; ++i) {
    state = state * 1103515245 + 12345;
    noise.push_back(static_cast<std::uint8_t>(state >> 24));
  }
  TMemoryStream source(noise);
  // 300 bytes are no size to refuse in themselves; what counts is where the data would end in this
  // archive. The archive must afterwards be as it was with abc.txt in it, not as it was first
  // opened.
  EXPECT_EQ(ThrownBy([&] { zip.AddEntryFromStream("noise.bin", 0x20, 45000, source); }),
            "File too large for a ZIP archive: noise.bin");
  zip.CloseArchive();

  // The size is compared as well as the tail, and on the closed file, so bytes of the refused
  // entry cannot remain behind the directory.
  EXPECT_EQ(std::filesystem::file_size(path), static_cast<std::uintmax_t>(size));
  std::ifstream tail_of_after(path, std::ios::binary);
  tail_of_after.seekg(directory_offset);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(tail_of_after)), {}), before);
  // Listing reads the directory without testing the data: big.bin would mean reading nearly 4 GiB,
  // and its CRC-32 was never worked out.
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
    // The offset is the length of the local headers so far, so it has to be taken before this one
    // is appended: f0 lies at 0 and f1 at 32, behind the 30 bytes of a header and the 2 of a name.
    const auto [local, central] =
        EmptyEntry("f" + std::to_string(i), static_cast<std::uint32_t>(locals.size()));
    locals += local;
    directory += central;
  }
  // The directory follows the last local header directly, so its offset is the length of `locals`.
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

  // unzip reaches each entry through its offset in the directory, so an offset left stale by
  // replacing f0, the first entry, would show here.
  const auto test = RunPeer("unzip -tq " + path);
  EXPECT_EQ(test.exit_status, 0) << test.output;
  zip.OpenArchive(path);
  ASSERT_EQ(zip.Entries().Count(), zip_format::kMaxEntryCount);
  // The replacement stands at the end of the directory and under the new spelling of the name.
  EXPECT_EQ(zip.Entries()[zip_format::kMaxEntryCount - 1].StoredName(), "F0");
}

TEST(ZipLimits, CompressOfMoreFilesThanTheEndRecordCountsKeepsTheArchiveOfThoseItCounts) {
  // The lambda returns a value, where gtest's ASSERT macros cannot be used. It answers with a
  // description of the first thing wrong, or an empty string when all is well.
  const std::string failure = testing::InFastFolder([](const std::string& folder) -> std::string {
    testing::WriteNumberedFiles(folder + "/in", 70000);
    const std::string path = folder + "/out.zip";
    const std::string answer = CompressToZip(folder + "/in", "*", path);
    const std::string refusal = "Too many files for a ZIP archive: ";
    if (!answer.starts_with(refusal)) return "compress answered: " + answer;
    // What follows the fixed text is the name of the file that did not fit. It must be one of the
    // sources, so the user is told a real file.
    const std::string refused = answer.substr(refusal.size());
    if (!std::filesystem::is_regular_file(folder + "/in/" + refused)) return "no source " + refused;

    const auto test = RunPeer("unzip -tq " + path);
    if (test.exit_status != 0) return "unzip -t: " + test.output;
    TZipArchive zip;
    zip.OpenArchive(path);
    // The archive must be filled to the limit: stopping earlier would lose files that still fit.
    if (zip.Entries().Count() != zip_format::kMaxEntryCount) {
      return std::to_string(zip.Entries().Count()) + " entries";
    }
    // The named file must truly be missing, or the message would blame one that was packed.
    for (const TZipEntry& entry : zip.Entries()) {
      if (entry.StoredName() == refused) return "the refused file is in the archive";
    }
    // Nothing but the sources' folder and the archive is left.
    std::size_t items = 0;
    // Folders count here as well: the two items are `in` and out.zip, and a temporary file would
    // be the third.
    for ([[maybe_unused]] const auto& item : std::filesystem::directory_iterator(folder)) ++items;
    return items == 2 ? std::string() : std::to_string(items) + " items beside the sources";
  });
  EXPECT_EQ(failure, "");
}

TEST(ZipLimits, ArchiveCountedInItsZip64EndRecordIsReadThroughIt) {
  struct Case {
    const char* reason;
    int entries;
  };
  // Both archives have 0xFFFF in the end record's 16-bit count. For 65,535 files that is the count
  // itself and Python writes no Zip64 records; for 65,536 it is only the marker. The reader has to
  // tell them apart by whether the Zip64 records are there.
  const Case cases[] = {
      {"the end record's own count, all ones", 65535},
      {"the marker, the count in the Zip64 end record", 65536},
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
    EXPECT_TRUE(zip.IsZipFile()) << c.reason;
    ASSERT_EQ(zip.Entries().Count(), static_cast<std::size_t>(c.entries)) << c.reason;
    // The last name shows that the directory was read to its end and in order, which the count
    // alone does not.
    EXPECT_EQ(zip.Entries()[zip.Entries().Count() - 1].StoredName(),
              "f" + std::to_string(c.entries - 1))
        << c.reason;
  }
}

// What Python writes into the Zip64 archives below.
const std::vector<testing::EntrySource>& Zip64Entries() {
  // Built once, on the first call. The contents must stay equal to the `entries` list in the
  // Python script below, as the extracted files are compared with these: 600 bytes of text, 768 of
  // binary and an empty file.
  static const std::vector<testing::EntrySource> entries = [] {
    std::string alpha;
    for (int i = 0; i < 100; ++i) alpha += "alpha ";
    std::string bytes;
    for (int round = 0; round < 3; ++round) {
      for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
    }
    return std::vector<testing::EntrySource>{{"a.txt", alpha}, {"dir/b.bin", bytes}, {"empty", ""}};
  }();
  return entries;
}

// An archive of Zip64Entries() made by Python with the Zip64 extra field in
// every local header; with `everywhere`, also every size and offset in the
// central headers' Zip64 extra fields and the counts in a Zip64 end record,
// as archives of 4 GiB and more have them.
std::string PythonZip64Archive(const TempFolder& folder, bool everywhere) {
  const std::string path = folder / "zip64.zip";
  // Python uses Zip64 for values above ZIP64_LIMIT, so a limit of 0 marks each size and offset
  // that is not zero. force_zip64 puts the extra field into the local headers in either mode.
  const auto python = RunPython(R"(
import sys, zipfile
if sys.argv[2] == "everywhere":
    zipfile.ZIP64_LIMIT = 0
entries = [("a.txt", b"alpha " * 100), ("dir/b.bin", bytes(range(256)) * 3), ("empty", b"")]
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    for name, data in entries:
        with z.open(name, "w", force_zip64=True) as f:
            f.write(data)
)",
                                path + (everywhere ? " everywhere" : " local"));
  // Thrown because a function that returns a value cannot use ASSERT; the calling test ends here
  // with Python's output as the reason.
  if (python.exit_status != 0) throw std::runtime_error(python.output);
  return path;
}

TEST(ZipLimits, Zip64ArchivesOfPythonExtractToTheSameBytes) {
  struct Case {
    const char* reason;
    bool everywhere;
    bool cut;  // before its central directory, so that the scan reads it
  };
  const Case cases[] = {
      {"Zip64 local headers", false, false},
      {"Zip64 local headers, scanned", false, true},
      {"Zip64 central headers and end record", true, false},
      {"Zip64 central headers and end record, scanned", true, true},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    const std::string path = PythonZip64Archive(folder, c.everywhere);
    if (c.cut) {
      const std::string bytes = *ReadFile(path);
      // Drops the directory and all end records. The sizes can then come only from the Zip64
      // fields of the local headers, which the scan needs to find the next entry.
      WriteFile(path, bytes.substr(0, testing::CentralDirectoryOffset(bytes)));
    }
    const std::string out = folder / "out";
    std::filesystem::create_directory(out);
    ASSERT_EQ(ExtractFromZip(path, "*", out), "") << c.reason;
    // The loop below finds missing or wrong files; the count finds extra ones.
    EXPECT_EQ(testing::RegularFilesBelow(out).size(), Zip64Entries().size()) << c.reason;
    for (const testing::EntrySource& entry : Zip64Entries()) {
      EXPECT_EQ(ReadFile(out + "/" + entry.name), entry.content) << c.reason << ": " << entry.name;
    }
  }
}

TEST(ZipLimits, DamagedZip64RecordsAreAnsweredAndNothingIsWritten) {
  // The order is that of `starts` below, which is indexed by these values; a change to one needs
  // the same change in the other.
  enum class Record { kEndRecord, kLocator, kZip64EndRecord, kCentralDirectory };
  struct Patch {
    Record record;
    std::size_t at;  // in the record; in the directory, in a.txt's header
    int width;       // in bytes
    std::uint64_t value;
  };
  struct Case {
    const char* reason;
    std::vector<Patch> patches;
    bool damaged_archive;  // or the entry a.txt alone
  };
  // a.txt's Zip64 extra field follows its 46-byte header and its name.
  constexpr std::size_t kExtra = 46 + 5;
  // The extra field has its tag at 51, its length at 53 and its first value, the uncompressed
  // size, at 55. In the locator, 8 is where the offset of the Zip64 end record stands; in that
  // record, 24 is an entry count and 48 the directory's offset.
  const Case cases[] = {
      {"locator pointing beyond the file", {{Record::kLocator, 8, 8, 1 << 20}}, true},
      {"locator pointing at no Zip64 end record", {{Record::kLocator, 8, 8, 0}}, true},
      {"locator pointing beyond any file", {{Record::kLocator, 8, 8, ~std::uint64_t{0}}}, true},
      {"directory beyond the file", {{Record::kZip64EndRecord, 48, 8, 1 << 20}}, true},
      {"entry count beyond the directory", {{Record::kZip64EndRecord, 24, 8, 4}}, true},
      {"locator lost, the end record's counts the marker",
       {{Record::kLocator, 0, 4, 0},
        {Record::kEndRecord, 8, 2, 0xFFFF},
        {Record::kEndRecord, 10, 2, 0xFFFF}},
       true},
      {"size beyond any file",
       {{Record::kCentralDirectory, kExtra + 4, 8, std::uint64_t{1} << 62}},
       false},
      // Eight bytes of data hold only one of the two sizes marked.
      {"Zip64 extra field shorter than its values",
       {{Record::kCentralDirectory, kExtra + 2, 2, 8}},
       false},
  };
  TempFolder made;
  const std::string archive = *ReadFile(PythonZip64Archive(made, true));
  // The end record is 22 bytes and the locator 20, directly before it. Counting back from the end
  // works only because Python wrote no archive comment.
  const std::size_t end_record = archive.size() - 22;
  const std::size_t locator = end_record - 20;
  // The locator's offset has 64 bits, but its low half is enough for an archive this small.
  const std::size_t starts[] = {end_record, locator, testing::ReadU32(archive, locator + 8),
                                testing::CentralDirectoryOffset(archive)};
  for (const Case& c : cases) {
    TempFolder folder;
    const std::string path = folder / "zip64.zip";
    std::string bytes = archive;
    for (const Patch& patch : c.patches) {
      const std::size_t at = starts[static_cast<std::size_t>(patch.record)] + patch.at;
      for (int i = 0; i < patch.width; ++i) {
        // Writes the value little-endian, lowest byte first: 8 with a width of 2 becomes 08 00. A
        // patch outside the archive makes at() throw instead of writing elsewhere.
        bytes.at(at + static_cast<std::size_t>(i)) = static_cast<char>(patch.value >> (8 * i));
      }
    }
    WriteFile(path, bytes);
    const std::string message = c.damaged_archive
                                    ? "Cannot read the Zip64 directory of the archive \"" + path +
                                          "\": the archive is damaged"
                                    : "Data error in file: a.txt";
    std::filesystem::create_directory(folder / "out");
    EXPECT_EQ(ExtractFromZip(path, "*", folder / "out"), message) << c.reason;
    // This holds for damage to a.txt alone too: the other two entries are intact, but are not
    // extracted after the failure.
    EXPECT_TRUE(testing::RegularFilesBelow(folder / "out").empty()) << c.reason;
  }
}

TEST(ZipLimits, ArchiveReadThroughZip64ValuesIsNotChanged) {
  TempFolder folder;
  const std::string path = PythonZip64Archive(folder, true);
  const auto before = ReadFile(path);
  TZipArchive zip;
  zip.OpenArchive(path);
  ASSERT_EQ(zip.Entries().Count(), Zip64Entries().size());
  const std::string refusal = "Cannot write to an archive with Zip64 records: " + path;
  TMemoryStream source(std::vector<std::uint8_t>{'x'});
  // Adding, replacing and removing must all be refused, with the same message. In a replacement
  // the refusal has to come before the old entry is taken out.
  EXPECT_EQ(ThrownBy([&] { zip.AddEntryFromStream("new.txt", 0x20, 45000, source); }), refusal);
  EXPECT_EQ(ThrownBy([&] { zip.AddEntryFromStream("a.txt", 0x20, 45000, source); }), refusal);
  EXPECT_EQ(ThrownBy([&] { zip.RemoveEntry(0); }), refusal);
  zip.CloseArchive();
  EXPECT_EQ(ReadFile(path), before);
}

TEST(ZipLimits, EntryClaimingToReachPastTheDirectoryIsNotRemoved) {
  struct Claim {
    const char* reason;
    std::size_t field;  // in the entry's central header
    std::uint32_t value;
  };
  // In a central header the compressed size is at 20 and the local header's offset at 42. The last
  // claim holds no marker: 100 is a believable size, and only adding it to the place of the data
  // shows that it passes the start of the directory.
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
    // Opening accepts these claims; they matter only once bytes are to be cut out or moved.
    ASSERT_EQ(zip.Entries().Count(), 2u) << claim.reason;
    EXPECT_EQ(ThrownBy([&] { zip.RemoveEntry(0); }), "Data error in file: a.txt") << claim.reason;
    TMemoryStream source(std::vector<std::uint8_t>{'x'});
    // A.TXT matches a.txt, so this addition has to remove the old entry first and meets the same
    // check. The message names the entry in the archive, not the new one.
    EXPECT_EQ(ThrownBy([&] { zip.AddEntryFromStream("A.TXT", 0x20, 45000, source); }),
              "Data error in file: a.txt")
        << claim.reason;
    // The entry must stay in the list in memory as well, or closing could write a directory
    // without it.
    EXPECT_EQ(zip.Entries().Count(), 2u) << claim.reason;
    zip.CloseArchive();
    EXPECT_EQ(ReadFile(path), bytes) << claim.reason;
  }
}

}  // namespace
}  // namespace varnock
