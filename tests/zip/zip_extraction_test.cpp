// Extraction: masks, folders, stored and unsupported entries, damaged
// entries, and the safety of the destination folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "zip/zip_archive.h"
#include "zip_test_support.h"

namespace varnock {
namespace {

using testing::BuildArchive;
using testing::ReadFile;
using testing::RegularFilesBelow;
using testing::TempFolder;
using testing::WriteFile;

namespace fs = std::filesystem;

// The entries of the archive that the mask tests extract from.
std::vector<testing::EntrySource> Tree() {
  return {
      {"a.xml", "<a/>"}, {"dir/b.xml", "<b/>"}, {"dir/sub/c.txt", "c"}, {"other/d.xml", "<d/>"}};
}

// Opens, marks and extracts in one go and returns the message of the error raised, or an empty
// string when all went well. Overwriting is switched on, which the link test needs, as its
// destination already holds some of the names.
std::string ExtractMessage(const std::string& archive, const std::string& mask,
                           const std::string& destination) {
  TZipArchive zip;
  zip.SetOverwriteAction(oaOverwriteAll);
  try {
    zip.OpenArchive(archive);
    zip.MarkMatching(mask);
    zip.ExtractMarked(destination);
  } catch (const Exception& error) {
    return error.Message();
  }
  return "";
}

struct MaskCase {
  const char* mask;
  std::vector<std::string> files;
};

class ExtractByMask : public ::testing::TestWithParam<MaskCase> {};

TEST_P(ExtractByMask, ExtractsTheMatchingEntries) {
  TempFolder folder;
  BuildArchive(folder / "t.zip", Tree());
  // Needed because a.xml lies at the root of the archive, and a root entry does not create the
  // destination.
  fs::create_directory(folder / "out");
  EXPECT_EQ(ExtractMessage(folder / "t.zip", GetParam().mask, folder / "out"), "");
  EXPECT_EQ(RegularFilesBelow(folder / "out"), GetParam().files);
}

INSTANTIATE_TEST_SUITE_P(
    Masks, ExtractByMask,
    ::testing::Values(MaskCase{"*", {"a.xml", "dir/b.xml", "dir/sub/c.txt", "other/d.xml"}},
                      MaskCase{"*.xml", {"a.xml", "dir/b.xml", "other/d.xml"}},
                      MaskCase{"dir\\*", {"dir/b.xml", "dir/sub/c.txt"}},
                      MaskCase{"dir/*", {"dir/b.xml", "dir/sub/c.txt"}},
                      MaskCase{"dir/sub/?.txt", {"dir/sub/c.txt"}}, MaskCase{"", {}}),
    [](const auto& param_info) { return std::to_string(param_info.index); });

TEST(Extraction, InvalidMaskIsRaisedWhenEntriesExist) {
  TempFolder folder;
  BuildArchive(folder / "t.zip", Tree());
  // The set is never closed, so the position is one past the two characters of the mask.
  EXPECT_EQ(ExtractMessage(folder / "t.zip", "[a", folder.Path()),
            "'[a' is an invalid mask at (3)");
}

TEST(Extraction, RootEntryNeedsTheDestinationAndFolderEntriesCreateIt) {
  TempFolder folder;
  BuildArchive(folder / "root.zip", {{"a.txt", "a"}});
  const std::string missing = folder / "missing";
  const std::string message = ExtractMessage(folder / "root.zip", "*", missing);
  // Only the start is compared; the rest of the message is left open.
  EXPECT_TRUE(message.starts_with("Cannot create file \"" + missing + "/a.txt\". ")) << message;
  EXPECT_FALSE(fs::exists(missing));

  // Neither "new" nor "new/dest" exists before this extraction.
  BuildArchive(folder / "deep.zip", {{"d/e/a.txt", "a"}, {"d/empty", ""}});
  EXPECT_EQ(ExtractMessage(folder / "deep.zip", "*", folder / "new/dest"), "");
  EXPECT_EQ(ReadFile(folder / "new/dest/d/e/a.txt"), "a");
  EXPECT_TRUE(fs::is_directory(folder / "new/dest/d/e"));  // the folder entries
  EXPECT_EQ(ReadFile(folder / "new/dest/d/empty"), "");    // a stored empty entry
}

TEST(Extraction, FolderNamesWithoutTheFolderAttributeMakeFolders) {
  // As bsdtar, Java and .NET write them: a name ending in a separator, and
  // external attributes that say nothing of a folder.
  TempFolder folder;
  const auto made = testing::RunPython(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    for name, data in [("plain/", b""), ("back\\", b""), ("plain/a.txt", b"a")]:
        info = zipfile.ZipInfo(name)
        info.external_attr = 0
        z.writestr(info, data)
)",
                                       folder / "f.zip");
  ASSERT_EQ(made.exit_status, 0) << made.output;
  const std::string dest = folder / "out";
  fs::create_directory(dest);
  EXPECT_EQ(ExtractMessage(folder / "f.zip", "*", dest), "");
  EXPECT_TRUE(fs::is_directory(dest + "/plain"));
  EXPECT_TRUE(fs::is_directory(dest + "/back"));
  EXPECT_EQ(ReadFile(dest + "/plain/a.txt"), "a");
}

// Changes the compression method of a finished archive to 9 and expects extraction to refuse the
// entry by name.
TEST(Extraction, MethodNineIsNotProcessed) {
  TempFolder folder;
  const std::string path = folder / "m9.zip";
  BuildArchive(path, {{"big.bin", "data"}});
  std::string bytes = *ReadFile(path);
  // The method is at offset 8 of the local header, which starts the file as there is one entry,
  // and at offset 10 of the central header. Both are changed so that they agree.
  testing::PatchU16(bytes, 8, 9);
  testing::PatchU16(bytes, testing::CentralDirectoryOffset(bytes) + 10, 9);
  WriteFile(path, bytes);
  EXPECT_EQ(ExtractMessage(path, "*", folder.Path()), "Cannot process this file: big.bin ");
}

struct DamageCase {
  const char* reason;
  // Fields of the entry's central header set to new values; none for the
  // data, whose third byte is flipped.
  std::vector<std::pair<std::size_t, std::uint32_t>> central_fields;
  const char* message;
};

class DamagedEntry : public ::testing::TestWithParam<DamageCase> {};

// The good entry comes before the damaged one, so the test also shows that files extracted before
// the error stay, while the damaged entry leaves nothing behind.
TEST_P(DamagedEntry, RaisesAndLeavesNoFile) {
  TempFolder folder;
  const std::string path = folder / "bad.zip";
  BuildArchive(path, {{"ok.txt", "fine"}, {"bad.txt", std::string(3000, 'x') + "tail"}});
  std::string bytes = *ReadFile(path);
  const std::size_t central = testing::CentralDirectoryOffset(bytes);
  // The first central header takes 46 fixed bytes, 6 for the name and 15 that follow the name in
  // these archives: 67 in all. A change to the extra data that BuildArchive produces would move
  // this.
  const std::size_t second = central + 46 + 6 + 15;  // after ok.txt's header
  if (GetParam().central_fields.empty()) {
    // Offset 42 of the central header holds the position of the local header. The data starts 53
    // bytes after that: 30 fixed bytes, 7 for "bad.txt" and 16 of extra data.
    const std::size_t data = testing::ReadU32(bytes, second + 42) + 30 + 7 + 16;
    bytes[data + 2] = static_cast<char>(bytes[data + 2] ^ 0x5A);
  }
  for (const auto& [field, value] : GetParam().central_fields) {
    // The method is a 16-bit field; a 32-bit write would also overwrite the time stored behind it.
    // The other fields used here are 32 bits wide: 16 is the CRC, 20 the compressed size and 24
    // the uncompressed size.
    if (field == 10) {
      testing::PatchU16(bytes, second + field, static_cast<std::uint16_t>(value));
    } else {
      testing::PatchU32(bytes, second + field, value);
    }
  }
  WriteFile(path, bytes);
  EXPECT_EQ(ExtractMessage(path, "*", folder.Path()), GetParam().message) << GetParam().reason;
  EXPECT_EQ(ReadFile(folder / "ok.txt"), "fine");
  EXPECT_FALSE(fs::exists(folder / "bad.txt"));
}

TEST(Extraction, DataBeyondTheDeclaredSizeStopsAtThatSize) {
  TempFolder folder;
  const std::string path = folder / "bomb.zip";
  BuildArchive(path, {{"bomb.txt", std::string(1 << 20, 'z')}});
  std::string bytes = *ReadFile(path);
  // The entry now claims 10 bytes while its data inflates to 1048576.
  testing::PatchU32(bytes, testing::CentralDirectoryOffset(bytes) + 24, 10);
  WriteFile(path, bytes);

  TZipArchive zip;
  zip.OpenArchive(path);
  ASSERT_EQ(zip.Entries().Count(), 1u);
  TMemoryStream output;
  try {
    zip.ExtractEntryToStream(zip.Entries()[0], output);
    ADD_FAILURE() << "no error raised";
  } catch (const Exception& error) {
    EXPECT_EQ(error.Message(), "Data error in file: bomb.txt");
  }
  // The limit must hold while inflating: checking the size only at the end would already have
  // filled the stream with the whole megabyte.
  EXPECT_LE(output.Size(), 10);
}

// bad.txt really has 3004 bytes, so 5000 promises too much. The last row turns the entry into a
// stored one with 10 bytes of data and a size of 11, so the read of the eleventh byte fails.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedEntry,
    ::testing::Values(DamageCase{"CRC-32", {{16, 0x12345678}}, "Data error in file: bad.txt"},
                      DamageCase{"uncompressed size", {{24, 5000}}, "Data error in file: bad.txt"},
                      DamageCase{"compressed size beyond the file",
                                 {{20, 900000}},
                                 "Data error in file: bad.txt"},
                      DamageCase{"corrupt deflate data", {}, "Error"},
                      DamageCase{"stored, less data than its size",
                                 {{10, 0}, {20, 10}, {24, 11}},
                                 "Stream read error"}),
    [](const auto& param_info) { return std::to_string(param_info.index); });

TEST(ExtractionSafety, NoEntryIsWrittenOutsideTheDestination) {
  TempFolder folder;
  const std::string dest = folder / "dest";
  fs::create_directory(dest);
  // The last two names contain zero bytes, so their lengths (16 and 21) are given; without them
  // the string would end at the first zero.
  const std::vector<testing::EntrySource> hostile{
      {"../escape1.txt", "1"},
      {"a/../../escape2.txt", "2"},
      {"/abs.txt", "3"},
      {"C:\\drive.txt", "4"},
      {"\\\\srv\\share\\unc.txt", "5"},
      {"..\\escape3.txt", "6"},
      {"ok/../../../escape4", "7"},
      {std::string("..\0x/escape5.txt", 16), "8"},
      {std::string("a/..\0/..\0/escape6.txt", 21), "9"}};
  TZipArchive writer;
  writer.CreateEmptyArchive(folder / "h.zip");
  writer.OpenArchive(folder / "h.zip");
  writer.SetStoreFolders(false);
  for (const auto& entry : hostile) {
    TMemoryStream source(std::vector<std::uint8_t>(entry.content.begin(), entry.content.end()));
    writer.AddEntryFromStream(entry.name, 0x20, 45000, source);
  }
  writer.CloseArchive();
  EXPECT_EQ(ExtractMessage(folder / "h.zip", "*", dest), "");
  // The walk covers the parent of the destination too, where a name with one ".." too many would
  // land. The archive is the only file allowed there.
  for (const auto& item : fs::recursive_directory_iterator(folder.Path())) {
    const std::string path = item.path().string();
    if (item.is_regular_file() && path != folder / "h.zip") {
      EXPECT_TRUE(path.starts_with(dest + "/")) << path;
    }
  }
  // An absolute path would land outside the folder walked above, so these two are looked for where
  // they belong: without the leading slash and without the drive.
  EXPECT_EQ(ReadFile(dest + "/abs.txt"), "3");
  EXPECT_EQ(ReadFile(dest + "/drive.txt"), "4");
}

TEST(ExtractionSafety, RawHostileNamesStayInside) {
  TempFolder folder;
  const std::string dest = folder / "dest";
  fs::create_directory(dest);
  // Python writes the names exactly as given.
  const auto made = testing::RunPython(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    for name in ["../up.txt", "/etc/abs.txt", "C:/win/drive.txt", "//server/share/unc.txt",
                 "a\\..\\..\\back.txt", "x/../../y.txt"]:
        z.writestr(zipfile.ZipInfo(name), b"data")
)",
                                       folder / "raw.zip");
  ASSERT_EQ(made.exit_status, 0) << made.output;
  EXPECT_EQ(ExtractMessage(folder / "raw.zip", "*", dest), "");
  for (const auto& item : fs::recursive_directory_iterator(folder.Path())) {
    const std::string path = item.path().string();
    if (item.is_regular_file() && path != folder / "raw.zip") {
      EXPECT_TRUE(path.starts_with(dest + "/")) << path;
    }
  }
  // Only the root or the drive is dropped; the folders after it are kept below the destination.
  EXPECT_EQ(ReadFile(dest + "/etc/abs.txt"), "data");
  EXPECT_EQ(ReadFile(dest + "/win/drive.txt"), "data");
}

// Three kinds of link wait in the destination: to a folder, to an existing file and to a file that
// does not exist. Entries with the same names must not reach through them, and the extraction
// still ends without an error.
TEST(ExtractionSafety, LinksInTheDestinationAreNotFollowedOut) {
  TempFolder folder;
  const std::string dest = folder / "dest";
  const std::string outside = folder / "outside";
  fs::create_directory(dest);
  fs::create_directory(outside);
  WriteFile(outside + "/victim.txt", "keep");
  fs::create_directory_symlink(outside, dest + "/linkdir");
  fs::create_symlink(outside + "/victim.txt", dest + "/victim.txt");
  // An existence check follows links and reports this one as missing, yet opening the name to
  // create a file would make it outside.
  fs::create_symlink(outside + "/dangling.txt", dest + "/dangling.txt");
  BuildArchive(folder / "l.zip", {{"linkdir/new.txt", "new"},
                                  {"victim.txt", "overwritten?"},
                                  {"dangling.txt", "created?"},
                                  {"inside.txt", "fine"}});
  EXPECT_EQ(ExtractMessage(folder / "l.zip", "*", dest), "");
  EXPECT_FALSE(fs::exists(outside + "/new.txt"));
  EXPECT_EQ(ReadFile(outside + "/victim.txt"), "keep");
  EXPECT_FALSE(fs::exists(outside + "/dangling.txt"));
  EXPECT_EQ(ReadFile(dest + "/inside.txt"), "fine");
  // The dangling link was replaced by the entry's file.
  EXPECT_EQ(ReadFile(dest + "/dangling.txt"), "created?");
}

}  // namespace
}  // namespace varnock
