// Hostile archives, built here byte by byte: entries that share bytes, data
// that runs into the directory, many records over one large local header,
// archives that unpack to more than there is room for, and links swapped
// into the destination while it is written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <stdio.h>
#include <zlib.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "tests/support/private_tmpfs.h"
#include "zip/zip_format.h"
#include "zip/zip_records.h"
#include "zip/zipfile_operations.h"
#include "zip_test_support.h"

namespace varnock {
namespace {

using testing::ReadFile;
using testing::TempFolder;
using testing::WriteFile;

namespace fs = std::filesystem;

// Lets encoded headers be joined to strings; zero bytes are kept, since the length comes from the
// iterators.
std::string Text(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Negative window bits give a bare deflate stream without zlib's header and checksum, which is the
// form a zip entry holds. The buffer has the size of deflateBound, so one call with Z_FINISH
// completes it. Empty input still gives a few bytes, not none.
std::string RawDeflate(const std::string& data) {
  z_stream stream{};
  deflateInit2(&stream, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::string output(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(output.data());
  stream.avail_out = static_cast<uInt>(output.size());
  deflate(&stream, Z_FINISH);
  output.resize(stream.total_out);
  deflateEnd(&stream);
  return output;
}

// An archive being put together: local headers and data, then directory.
class RawArchive {
 public:
  // Appends an entry's local header and data; returns its central header.
  TCentralDirectoryFile Add(const std::string& name, const std::string& data, bool deflate,
                            const std::string& extra = "") {
    TLocalFile local;
    local.signature = zip_format::kLocalFileSignature;
    local.version_needed = zip_format::kVersion20;
    local.method = deflate ? zip_format::kMethodDeflated : zip_format::kMethodStored;
    // The checksum and the uncompressed size describe the data before compression, and only
    // compressed_size follows the stored form.
    local.crc32 = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
    const std::string stored = deflate ? RawDeflate(data) : data;
    local.compressed_size = static_cast<std::uint32_t>(stored.size());
    local.uncompressed_size = static_cast<std::uint32_t>(data.size());
    local.file_name = name;
    local.extra_field = extra;
    // The offset is the length so far, so the central header has to be made before the entry is
    // appended below.
    TCentralDirectoryFile central = zip_internal::CentralHeaderFromLocal(
        local, 0x20, static_cast<std::uint32_t>(m_bytes.size()));
    // An extra field passed to Add thus stays in the local header only and doesn't swell the
    // directory.
    central.extra_field.clear();
    m_bytes += Text(zip_internal::Encode(local)) + stored;
    return central;
  }
  std::size_t Size() const { return m_bytes.size(); }

  // The bytes with the directory of `centrals` and the end record.
  std::string Finish(const std::vector<TCentralDirectoryFile>& centrals) const {
    // The central headers are the caller's choice: they may be repeated, altered or left out, and
    // no check is made against the entries added. The directory offset is the end of the entry
    // data.
    std::string directory;
    for (const auto& central : centrals) directory += Text(zip_internal::Encode(central));
    TEndRecord end;
    end.signature = zip_format::kEndRecordSignature;
    end.entries_on_disk = end.entries_total = static_cast<std::uint16_t>(centrals.size());
    end.central_directory_size = static_cast<std::uint32_t>(directory.size());
    end.central_directory_offset = static_cast<std::uint32_t>(m_bytes.size());
    return m_bytes + directory + Text(zip_internal::Encode(end));
  }

 private:
  std::string m_bytes;
};

// The archive is built only when its case runs. The message is what ExtractFromZip must return,
// and an empty one marks an archive that has to unpack.
struct HostileCase {
  const char* reason;
  std::function<std::string()> archive;
  const char* message;
};

std::vector<HostileCase> HostileCases() {
  return {
      {"two central records at one local header",
       [] {
         // The copy keeps the offset of "a.txt" and changes only the name, so both records claim
         // the same bytes. The error names the first of them.
         RawArchive raw;
         const auto a = raw.Add("a.txt", "shared", false);
         auto b = a;
         b.file_name = "b.txt";
         return raw.Finish({a, b});
       },
       "Data error in file: a.txt"},
      {"fifty records over one deflated entry, a bomb of overlaps",
       [] {
         // The mebibyte of one letter is stored once and shrinks to a small fraction, yet the
         // fifty records together claim 50 MiB of output.
         RawArchive raw;
         const auto one = raw.Add("z0", std::string(1 << 20, 'z'), true);
         std::vector<TCentralDirectoryFile> centrals;
         for (int i = 0; i < 50; ++i) {
           centrals.push_back(one);
           centrals.back().file_name = "z" + std::to_string(i);
         }
         return raw.Finish(centrals);
       },
       "Data error in file: z0"},
      {"a local header inside another entry's data",
       [] {
         RawArchive inner;
         const auto hidden = inner.Add("inner.txt", "hidden", false);
         // Finish with no records adds just an end record, and cutting at Size() drops it again,
         // leaving the bare local header and its data.
         const std::string inner_bytes = inner.Finish({}).substr(0, inner.Size());
         RawArchive raw;
         const auto outer = raw.Add("outer.bin", "head" + inner_bytes + "tail", false);
         auto nested = hidden;
         // 30 bytes of fixed local header, 9 of the name "outer.bin" and 4 of "head": the outer
         // entry starts at 0, so the hidden header is at 43.
         nested.relative_offset = outer.relative_offset + 30 + 9 + 4;
         return raw.Finish({outer, nested});
       },
       "Data error in file: outer.bin"},
      {"data claimed to run into the central directory",
       [] {
         RawArchive raw;
         auto a = raw.Add("a.txt", "abc abc abc", true);
         a.compressed_size += 20;  // the deflate data ends before, so it would inflate
         return raw.Finish({a});
       },
       "Data error in file: a.txt"},
      {"deflated, no data, a size",
       [] {
         // Added as stored, because RawDeflate gives some bytes even for empty data. Changing the
         // method afterwards, in the central header alone, leaves a deflated entry of zero bytes.
         RawArchive raw;
         auto a = raw.Add("a.txt", "", false);
         a.method = zip_format::kMethodDeflated;
         a.uncompressed_size = 5;
         return raw.Finish({a});
       },
       "Error"},
      {"deflated, no data at all",
       [] {
         // Here both sizes are zero and agree, but an empty input is still no valid deflate
         // stream, so the entry is refused.
         RawArchive raw;
         auto a = raw.Add("a.txt", "", false);
         a.method = zip_format::kMethodDeflated;
         return raw.Finish({a});
       },
       "Error"},
      {"deflated, no data at all, found by the scan of a file without its directory",
       [] {
         // The file is a lone local header, without directory or end record, so the entry can only
         // be found by scanning.
         TLocalFile local;
         local.signature = zip_format::kLocalFileSignature;
         local.version_needed = zip_format::kVersion20;
         local.method = zip_format::kMethodDeflated;
         local.file_name = "a.txt";
         return Text(zip_internal::Encode(local));
       },
       "Error"},
      {"neighbours that only touch are whole",
       [] {
         // The counterpart to the overlaps: the second entry starts at the very byte where the
         // first ends, which must not count as sharing.
         RawArchive raw;
         const auto a = raw.Add("a.txt", "first", true);
         const auto b = raw.Add("b.txt", "second", false);
         return raw.Finish({a, b});
       },
       ""},
  };
}

TEST(ZipHostile, EntriesThatShareBytesOrRunPastTheDirectoryAreDamaged) {
  for (const HostileCase& c : HostileCases()) {
    TempFolder folder;
    WriteFile(folder / "h.zip", c.archive());
    // A folder of its own, so that the archive isn't counted among the extracted files.
    const std::string dest = folder / "dest";
    fs::create_directory(dest);
    EXPECT_EQ(ExtractFromZip(folder / "h.zip", "*", dest), c.message) << c.reason;
    std::size_t files = 0;
    std::uintmax_t written = 0;
    for (const auto& item : fs::recursive_directory_iterator(dest)) {
      if (!item.is_regular_file()) continue;
      ++files;
      written += item.file_size();
    }
    // A damaged archive must leave no file at all, not even from a record that looked whole. The
    // good case leaves two files, "first" and "second", 5 + 6 = 11 bytes.
    EXPECT_EQ(files, *c.message == '\0' ? 2u : 0u) << c.reason;
    EXPECT_EQ(written, *c.message == '\0' ? 11u : 0u) << c.reason;
  }
}

// Large blocks are mapped on their own and don't show in uordblks, so hblkhd is added to count
// them too.
std::size_t HeapInUse() {
  const struct mallinfo2 info = ::mallinfo2();
  return info.uordblks + info.hblkhd;
}

TEST(ZipHostile, ManyRecordsOverOneLargeLocalHeaderTakeLittleMemory) {
  TempFolder folder;
  RawArchive raw;
  // 65535 is the most that the 16-bit length of an extra field can state. Every record below
  // points to this one local header.
  const auto one = raw.Add("a", "", false, std::string(65535, 'x'));
  const std::vector<TCentralDirectoryFile> centrals(zip_format::kMaxEntryCount, one);
  const std::string bytes = raw.Finish(centrals);
  WriteFile(folder / "many.zip", bytes);

  // Measured after the records and the archive's bytes were built, so that only what opening the
  // archive takes is counted.
  const std::size_t before = HeapInUse();
  {
    TZipArchive zip;
    zip.OpenArchive(folder / "many.zip");
    ASSERT_EQ(zip.Entries().Count(), centrals.size());
    // The entries with their names, not a copy of the extra field each.
    EXPECT_LT(HeapInUse() - before, 16 * bytes.size());
    // The only name is "a", so nothing matches and the extraction has nothing to write; it must
    // cope with an empty selection.
    zip.MarkMatching("*.none");
    zip.ExtractMarked(folder.Path());
  }
  // Once the entries are really wanted, the shared local header is found and the extraction fails
  // at the first one.
  EXPECT_EQ(ExtractFromZip(folder / "many.zip", "*", folder.Path()), "Data error in file: a");
}

TEST(ZipHostile, ExtractionStopsBeforeItPassesTheFreeSpace) {
  TempFolder folder;
  // Each file is 600 KiB, or 614400 bytes. One fits into the 1 MiB below; both together, 1228800
  // bytes, don't.
  testing::BuildArchive(folder / "zeros.zip", {{"zero1.bin", std::string(600 << 10, '\0')},
                                               {"zero2.bin", std::string(600 << 10, '\0')}});
  const std::string small = folder / "small";
  fs::create_directory(small);
  // A file system of 1 MiB of its own, mounted where only the child sees it.
  const auto res = testing::InPrivateTmpfs(small, "1m", false, [&] {
    std::string answer = ExtractFromZip(folder / "zeros.zip", "*", small);
    for (const auto& item : fs::directory_iterator(small)) {
      answer += "|" + item.path().filename().string() + " " + std::to_string(item.file_size());
    }
    return answer;
  });
  if (!res) GTEST_SKIP() << "no private mount namespace here";
  // The first file stays at its full size, and no part of the second is left behind.
  EXPECT_EQ(*res,
            "Extraction stopped: the archive unpacks to more than 1032 times its size or more "
            "than the free space, at file: zero2.bin|zero1.bin 614400");
}

TEST(ZipHostile, LinksSwappedIntoTheDestinationAreNeverFollowed) {
  TempFolder folder;
  const std::string dest = folder / "dest";
  const std::string outside = folder / "outside";
  fs::create_directories(dest + "/d");
  fs::create_directory(outside);
  // "swap" is the link that later trades places with the real folder "d"; whatever is written
  // through it lands in "outside".
  fs::create_directory_symlink(outside, dest + "/swap");
  std::vector<testing::EntrySource> entries;
  // Many small entries below "d" mean many opened paths, and so many chances for a swap to fall
  // between a check and a write.
  for (int i = 0; i < 300; ++i) entries.push_back({"d/f" + std::to_string(i), "x"});
  testing::BuildArchive(folder / "many.zip", entries);

  // "d" turns into a link out of the destination and back, as fast as it can,
  // while the entries below it are written.
  std::atomic<bool> done{false};
  std::atomic<int> swaps{0};
  std::thread swapper([&] {
    for (int i = 0; i < 1000000 && !done; ++i) {
      // RENAME_EXCHANGE trades the two names in one step, so "d" exists at each moment, either as
      // the folder or as the link.
      if (::renameat2(AT_FDCWD, (dest + "/d").c_str(), AT_FDCWD, (dest + "/swap").c_str(),
                      RENAME_EXCHANGE) == 0) {
        ++swaps;
      }
    }
  });
  while (swaps == 0) std::this_thread::yield();
  // The loop above waits for the first swap, so extraction runs against a changing folder. The
  // returned messages are ignored: a round may fail when it meets the link, and what counts is
  // where the files went.
  for (int round = 0; round < 20; ++round) ExtractFromZip(folder / "many.zip", "*", dest);
  // Set before the join, or the thread would go on through its remaining rounds.
  done = true;
  swapper.join();
  EXPECT_TRUE(fs::is_empty(outside));
}

}  // namespace
}  // namespace varnock
