// The zipfile's extract and compress: their answers, the path-mask search
// and the archives they leave.
#include "zip/zipfile_operations.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "zip/zip_archive.h"
#include "zip_test_support.h"

namespace varnock {
namespace {

using testing::ReadFile;
using testing::TempFolder;
using testing::WriteFile;

namespace fs = std::filesystem;

std::vector<std::string> EntryNames(const std::string& archive) {
  TZipArchive zip;
  zip.OpenArchive(archive);
  std::vector<std::string> names;
  for (const TZipEntry& entry : zip.Entries()) names.push_back(entry.StoredName());
  return names;
}

class Compress : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(m_folder / "in/one");
    fs::create_directories(m_folder / "in/two");
    for (const char* name : {"in/a.xml", "in/b.sig", "in/c.txt", "in/one/d.xml", "in/two/e.xml",
                             "in/two/A.XML", "in/.hidden.xml"}) {
      WriteFile(m_folder / name, name);
    }
  }
  std::string In() const { return m_folder / "in"; }
  TempFolder m_folder;
};

TEST_F(Compress, MasksNameTheirFoldersAndTheArchiveFolderIsCreated) {
  const std::string archive = m_folder / "out/new/x.zip";
  EXPECT_EQ(CompressToZip("", In() + "\\*.xml;" + In() + "\\*.sig", archive), "");
  EXPECT_EQ(EntryNames(archive), (std::vector<std::string>{".hidden.xml", "a.xml", "b.sig"}));
}

TEST_F(Compress, WildcardFolderLevelsAndSameNamesLeaveTheLaterFile) {
  const std::string archive = m_folder / "x.zip";
  EXPECT_EQ(CompressToZip("", In() + "/*/*.xml", archive), "");
  // in/two holds A.XML and e.xml; in/one d.xml. "a.xml" of in/ is not searched.
  EXPECT_EQ(EntryNames(archive), (std::vector<std::string>{"d.xml", "A.XML", "e.xml"}));
  EXPECT_EQ(CompressToZip("", In() + "/*.xml;" + In() + "/two/*.xml", archive), "");
  // a.xml of in/ is replaced by A.XML of in/two, found later.
  EXPECT_EQ(EntryNames(archive), (std::vector<std::string>{".hidden.xml", "A.XML", "e.xml"}));
}

TEST_F(Compress, BareMasksAreSearchedInTheSourceFolder) {
  const std::string archive = m_folder / "x.zip";
  EXPECT_EQ(CompressToZip(In(), "*.sig;c.txt", archive), "");
  EXPECT_EQ(EntryNames(archive), (std::vector<std::string>{"b.sig", "c.txt"}));
  EXPECT_EQ(CompressToZip(m_folder.Path(), "in/one/*", archive), "");
  EXPECT_EQ(EntryNames(archive), (std::vector<std::string>{"d.xml"}));
}

TEST_F(Compress, FieldsStopAtTheFirstEmptyOneAndNothingFoundIsAnEmptyArchive) {
  const std::string archive = m_folder / "x.zip";
  EXPECT_EQ(CompressToZip(In(), "*.sig;;*.txt", archive), "");
  EXPECT_EQ(EntryNames(archive), (std::vector<std::string>{"b.sig"}));
  EXPECT_EQ(CompressToZip(In(), ";*.sig", archive), "");
  EXPECT_EQ(ReadFile(archive)->size(), 22u);
  EXPECT_EQ(CompressToZip(In(), "*.none", archive), "");
  EXPECT_EQ(ReadFile(archive)->size(), 22u);
}

TEST_F(Compress, TheArchiveIsNeverPackedIntoItself) {
  const std::string archive = In() + "/self.zip";
  EXPECT_EQ(CompressToZip(In(), "*.sig", archive), "");
  // Nor under another name of it.
  fs::create_hard_link(archive, In() + "/other-name.zip");
  EXPECT_EQ(CompressToZip(In(), "*", archive), "");
  EXPECT_EQ(EntryNames(archive),
            (std::vector<std::string>{".hidden.xml", "a.xml", "b.sig", "c.txt"}));
}

TEST_F(Compress, ArchiveThatCannotBeCreatedIsAnswered) {
  fs::create_directories(m_folder / "x.zip");
  const std::string res = CompressToZip(In(), "*.sig", m_folder / "x.zip");
  EXPECT_TRUE(res.starts_with("Cannot create file \"" + (m_folder / "x.zip") + "\". ")) << res;
}

TEST(Extract, MissingArchiveAndFolderAreNotFound) {
  TempFolder folder;
  EXPECT_EQ(ExtractFromZip(folder / "none.zip", "*", folder.Path()), "ZIP файл не найден");
  EXPECT_EQ(ExtractFromZip(folder.Path(), "*", folder.Path()), "ZIP файл не найден");
  WriteFile(folder / "plain.txt", "no archive");
  EXPECT_EQ(ExtractFromZip(folder / "plain.txt", "[", folder / "out"), "");
  EXPECT_FALSE(fs::exists(folder / "out"));
}

TEST(Extract, CompressedFilesComeBackAndExistingOnesAreReplaced) {
  TempFolder folder;
  WriteFile(folder / "a.txt", "alpha");
  ASSERT_EQ(CompressToZip(folder.Path(), "a.txt", folder / "a.zip"), "");
  fs::create_directory(folder / "out");
  WriteFile(folder / "out/a.txt", "old content that is longer");
  EXPECT_EQ(ExtractFromZip(folder / "a.zip", "*.TXT", folder / "out"), "");
  EXPECT_EQ(ReadFile(folder / "out/a.txt"), "alpha");
}

}  // namespace
}  // namespace varnock
