// Real peers judge our archives, and we read theirs: unzip -t, Python's
// zipfile and Info-ZIP zip, Zip64 records included.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "zip/block_deflate.h"
#include "zip/zipfile_operations.h"
#include "zip_test_support.h"

namespace varnock {
namespace {

using testing::ReadFile;
using testing::RunPeer;
using testing::RunPython;
using testing::TempFolder;
using testing::WriteFile;

namespace fs = std::filesystem;

// Text and bytes that compress differently, in a few files.
void WriteSources(const std::string& folder) {
  fs::create_directories(folder);
  std::string text;
  // Repetitive text that deflates well, against the noise below that does not shrink.
  for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i) + " of the report\n";
  std::string binary;
  std::uint32_t state = 12345;
  // 70,000 bytes are more than the 65,535 one stored deflate block can hold, so incompressible
  // data has to span several blocks.
  for (int i = 0; i < 70000; ++i) {
    state = state * 1103515245 + 12345;
    binary.push_back(static_cast<char>(state >> 24));
  }
  WriteFile(folder + "/report.txt", text);
  WriteFile(folder + "/noise.bin", binary);
  WriteFile(folder + "/empty.dat", "");
  // A name outside ASCII, the case for which an archive needs more than the plain name field.
  WriteFile(folder + "/отчёт.txt", "кириллица");
}

TEST(ZipPeers, OurArchivesPassUnzipAndPython) {
  TempFolder folder;
  WriteSources(folder / "in");
  ASSERT_EQ(CompressToZip(folder / "in", "*", folder / "out.zip"), "");

  const auto unzip = RunPeer("unzip -t " + (folder / "out.zip"));
  EXPECT_EQ(unzip.exit_status, 0) << unzip.output;
  EXPECT_NE(unzip.output.find("No errors detected"), std::string::npos) << unzip.output;

  // Python decodes a name without the UTF-8 flag as cp437, so encoding it back gives the stored
  // bytes, which are then checked to be cp866. In the extra field the name runs from byte 9 to 4 +
  // size: for report.txt the size is 1 + 4 + 10 = 15, so bytes 9 to 18. The CRC-32 in the field
  // has to be that of the stored bytes, since a reader ignores the Unicode name when they differ.
  const auto python = RunPython(R"(
import sys, zipfile, zlib, struct, os
z = zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None
for info in z.infolist():
    data = z.read(info)
    raw = info.orig_filename
    # The Unicode path field: header 0x7075, version 1, CRC of the stored name.
    extra = info.extra
    tag, size = struct.unpack("<HH", extra[:4])
    assert tag == 0x7075 and extra[4] == 1, extra
    name = extra[9:4 + size].decode("utf-8")
    stored = raw.encode("cp437")
    assert struct.unpack("<I", extra[5:9])[0] == zlib.crc32(stored)
    assert stored.decode("cp866") == name, (stored, name)
    with open(os.path.join(sys.argv[2], name), "rb") as f:
        assert f.read() == data, name
    print(name)
)",
                                (folder / "out.zip") + " " + (folder / "in"));
  EXPECT_EQ(python.exit_status, 0) << python.output;
  // The script prints each name it has checked. An archive without entries would pass its loop, so
  // the output must show that the Cyrillic name was reached.
  EXPECT_NE(python.output.find("отчёт.txt"), std::string::npos) << python.output;
}

// The 7-Zip command of this machine: Debian's 7zip gives 7zz, p7zip 7z.
std::string SevenZip() {
  // The first command that the shell finds is used; an empty answer tells the caller that there is
  // none.
  for (const char* command : {"7zz", "7z", "7za"}) {
    if (RunPeer("command -v " + std::string(command)).exit_status == 0) return command;
  }
  return "";
}

TEST(ZipPeers, OurArchivesPass7Zip) {
  const std::string seven = SevenZip();
  // Ends the test as skipped, not as passed, so the report shows that this peer judged nothing.
  if (seven.empty()) GTEST_SKIP() << "no 7-Zip command here";
  TempFolder folder;
  WriteSources(folder / "in");
  ASSERT_EQ(CompressToZip(folder / "in", "*", folder / "out.zip"), "");
  // The mask matches no source. That is no error: an archive with no entries is written, and it
  // has to be valid too.
  ASSERT_EQ(CompressToZip(folder / "in", "*.none", folder / "empty.zip"), "");
  // Folder entries too, as the component adds them for relative names.
  testing::BuildArchive(folder / "tree.zip", {{"dir\\sub\\a.txt", "a"}, {"dir\\b.txt", ""}});
  for (const char* name : {"out.zip", "empty.zip", "tree.zip"}) {
    const auto test = RunPeer(seven + " t " + (folder / name));
    EXPECT_EQ(test.exit_status, 0) << name << test.output;
    EXPECT_NE(test.output.find("Everything is Ok"), std::string::npos) << name << test.output;
  }
  // unzip answers an archive without entries with a warning and a status other than 0, so
  // empty.zip is left to 7-Zip and Python.
  const auto unzip = RunPeer("unzip -t " + (folder / "tree.zip"));
  EXPECT_EQ(unzip.exit_status, 0) << unzip.output;
  const auto python = RunPython(R"(
import sys, zipfile
for path in sys.argv[1:]:
    with zipfile.ZipFile(path) as z:
        assert z.testzip() is None, path
)",
                                (folder / "empty.zip") + " " + (folder / "tree.zip"));
  EXPECT_EQ(python.exit_status, 0) << python.output;
}

// Files past the size deflated in one call are deflated in blocks on
// several threads: the sizes are those that end a block, or just pass one.
TEST(ZipPeers, LargeFilesDeflatedInBlocksMakeAnArchiveThePeersAccept) {
  TempFolder folder;
  fs::create_directories(folder / "in");
  std::string mixed;
  std::uint32_t state = 99;
  // Compressible rows and noise take turns. The loop runs to at least 9 MiB + 1, the longest piece
  // cut below, so each substr gets its full size.
  for (int block = 0; mixed.size() < (9u << 20) + 1; ++block) {
    for (int i = 0; i < 2000; ++i) mixed += "row " + std::to_string(block * 2000 + i) + " ok\n";
    for (int i = 0; i < 30000; ++i) {
      state = state * 1103515245 + 12345;
      mixed.push_back(static_cast<char>(state >> 24));
    }
  }
  // The division rounds down, so the product is the last end of a block at or below 9 MiB.
  constexpr std::size_t kBlocks = (9u << 20) / zip_internal::kDeflateBlockSize;
  // Guards the test against a new block size: with blocks of 5 MiB, only one would fit and the
  // sizes around its end would fall below 8 MiB, where the file is not split.
  static_assert(kBlocks * zip_internal::kDeflateBlockSize > (8u << 20));
  // One byte short of a block's end leaves the last block not quite full, the exact end must not
  // lose or add a block, and one byte more leaves a last block of a single byte.
  const std::vector<std::size_t> sizes{
      (8u << 20) + 1, kBlocks * zip_internal::kDeflateBlockSize - 1,
      kBlocks * zip_internal::kDeflateBlockSize, kBlocks * zip_internal::kDeflateBlockSize + 1};
  std::string files;
  for (const std::size_t size : sizes) {
    const std::string name = "large" + std::to_string(size) + ".bin";
    WriteFile(folder / "in/" + name, mixed.substr(0, size));
    // Each name brings its own leading space, so the list can be appended to the command as it is.
    files += " " + name;
  }
  ASSERT_EQ(CompressToZip(folder / "in", "*", folder / "out.zip"), "");

  const auto unzip = RunPeer("unzip -t " + (folder / "out.zip"));
  EXPECT_NE(unzip.output.find("No errors detected"), std::string::npos) << unzip.output;
  // Comparing with the sources finds blocks joined in the wrong order even if the archive's own
  // CRC-32 agreed with them.
  const auto python = RunPython(R"(
import os, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    for name in sys.argv[3:]:
        with open(os.path.join(sys.argv[2], name), "rb") as f:
            assert z.read(name) == f.read(), name
)",
                                (folder / "out.zip") + " " + (folder / "in") + files);
  EXPECT_EQ(python.exit_status, 0) << python.output;
  const std::string seven = SevenZip();
  // A plain return, not a skip: unzip and Python have already judged the archive, and the test
  // counts as passed.
  if (seven.empty()) return;
  const auto test = RunPeer(seven + " t " + (folder / "out.zip"));
  EXPECT_NE(test.output.find("Everything is Ok"), std::string::npos) << test.output;
}

TEST(ZipPeers, ArchivesOfInfoZipExtractToTheSameBytes) {
  TempFolder folder;
  WriteSources(folder / "in");
  fs::remove(folder / "in/отчёт.txt");  // Info-ZIP stores such names unflagged
  fs::create_directories(folder / "in/sub");
  WriteFile(folder / "in/sub/deep.txt", "deep");
  // Run from inside the folder so that the stored names are relative to it. With -r the subfolder
  // gets an entry of its own, which the extraction must handle beside the files.
  const auto zipped =
      RunPeer("cd " + (folder / "in") + " && zip -q -r -9 " + (folder / "iz.zip") + " .");
  ASSERT_EQ(zipped.exit_status, 0) << zipped.output;
  fs::create_directory(folder / "out");  // root entries need their destination
  ASSERT_EQ(ExtractFromZip(folder / "iz.zip", "*", folder / "out"), "");
  for (const char* name : {"report.txt", "noise.bin", "empty.dat", "sub/deep.txt"}) {
    EXPECT_EQ(ReadFile(folder / "out/" + name), ReadFile(folder / "in/" + name)) << name;
  }
}

TEST(ZipPeers, ArchiveOfInfoZipWithZip64RecordsExtractsWhole) {
  // Above 65,534 entries Info-ZIP counts them in a Zip64 end record only.
  const std::string failure = testing::InFastFolder([](const std::string& folder) -> std::string {
    constexpr std::size_t kFiles = 70000;
    testing::WriteNumberedFiles(folder + "/in", kFiles);
    const auto zipped = RunPeer("cd " + folder + "/in && zip -q -r " + folder + "/iz.zip .");
    if (zipped.exit_status != 0) return "zip: " + zipped.output;
    fs::create_directory(folder + "/out");
    const std::string answer = ExtractFromZip(folder + "/iz.zip", "*", folder + "/out");
    if (!answer.empty()) return "extract answered: " + answer;
    // The count is checked before the contents, because the loop below goes over the extracted
    // files and would not notice a missing one.
    const std::vector<std::string> files = testing::RegularFilesBelow(folder + "/out");
    if (files.size() != kFiles) return std::to_string(files.size()) + " files extracted";
    for (const std::string& name : files) {
      if (ReadFile(folder + "/out/" + name) != ReadFile(folder + "/in/" + name)) {
        return name + " differs";
      }
    }
    return std::string();
  });
  EXPECT_EQ(failure, "");
}

TEST(ZipPeers, ArchivesOfPythonExtractToTheSameBytes) {
  TempFolder folder;
  WriteSources(folder / "in");
  // noise.bin is stored and the others are deflated, so both methods are read back. The Cyrillic
  // folder makes Python set the UTF-8 flag on each name. The comment is the longest its 16-bit
  // length allows, which puts the end record 65,557 bytes before the end of the file, the farthest
  // a search for it has to go.
  const auto made = RunPython(R"(
import sys, zipfile, os
src = sys.argv[1]
with zipfile.ZipFile(sys.argv[2], "w") as z:
    for name in sorted(os.listdir(src)):
        method = zipfile.ZIP_STORED if name.startswith("n") else zipfile.ZIP_DEFLATED
        z.write(os.path.join(src, name), "папка/" + name, compress_type=method)
    z.comment = b"c" * 65535
)",
                              (folder / "in") + " " + (folder / "py.zip"));
  ASSERT_EQ(made.exit_status, 0) << made.output;
  // Unlike the Info-ZIP test above, this one does not create `out` beforehand: the extraction has
  // to make it, along with the folder in the names.
  ASSERT_EQ(ExtractFromZip(folder / "py.zip", "*", folder / "out"), "");
  for (const char* name : {"report.txt", "noise.bin", "empty.dat", "отчёт.txt"}) {
    EXPECT_EQ(ReadFile(folder / "out/папка/" + name), ReadFile(folder / "in/" + name)) << name;
  }
}

TEST(ZipPeers, DataDescriptorEntriesReadThroughTheDirectoryOnly) {
  TempFolder folder;
  // Written to a stream that cannot seek, Python puts sizes and CRC-32 in a
  // data descriptor behind each entry's data (flag bit 3).
  const auto made = RunPython(R"(
import io, sys, zipfile
class Unseekable(io.RawIOBase):
    def __init__(self, f): self.f = f
    def writable(self): return True
    def write(self, b): return self.f.write(b)
with open(sys.argv[1], "wb") as raw:
    with zipfile.ZipFile(Unseekable(raw), "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("a.txt", b"hello " * 100)
        z.writestr("b.txt", b"world")
with zipfile.ZipFile(sys.argv[1]) as z:
    assert all(info.flag_bits & 8 for info in z.infolist())
)",
                              folder / "dd.zip");
  ASSERT_EQ(made.exit_status, 0) << made.output;
  // The local headers of such entries do not give the sizes, so a correct result shows that they
  // were taken from the central directory.
  ASSERT_EQ(ExtractFromZip(folder / "dd.zip", "*", folder.Path()), "");
  std::string hello;
  for (int i = 0; i < 100; ++i) hello += "hello ";
  EXPECT_EQ(ReadFile(folder / "a.txt"), hello);
  EXPECT_EQ(ReadFile(folder / "b.txt"), "world");

  // Without its directory the scan cannot step over such an entry.
  const std::string bytes = *ReadFile(folder / "dd.zip");
  WriteFile(folder / "cut.zip", bytes.substr(0, testing::CentralDirectoryOffset(bytes)));
  TZipArchive zip;
  zip.OpenArchive(folder / "cut.zip");
  // The scan must give up without an error and without an entry: to list a.txt with the sizes from
  // its local header would be to offer an empty file.
  EXPECT_FALSE(zip.IsZipFile());
  EXPECT_EQ(zip.Entries().Count(), 0u);
}

}  // namespace
}  // namespace varnock
