// A write that fails (here: a file-size limit) raises "Stream write error"
// and leaves the file that was there: the archive that compress replaces,
// the file that an extracted entry replaces.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "zip/zipfile_operations.h"
#include "zip_test_support.h"

namespace varnock {
namespace {

using testing::RunPeer;
using testing::TempFolder;
using testing::WriteFile;

namespace fs = std::filesystem;

// Answers `action` in a child that may write no file beyond `limit` bytes.
std::string AnswerUnderFileSizeLimit(rlim_t limit, const std::function<std::string()>& action) {
  return testing::RunInChild([&] {
           ::signal(SIGXFSZ, SIG_IGN);
           const rlimit rl{limit, limit};
           ::setrlimit(RLIMIT_FSIZE, &rl);
           return action();
         })
      .answer;
}

std::string Noise(std::size_t size) {
  std::string noise;
  std::uint32_t state = 7;
  for (std::size_t i = 0; i < size; ++i) {
    state = state * 1103515245 + 12345;
    noise.push_back(static_cast<char>(state >> 24));
  }
  return noise;
}

std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(folder)) {
    names.push_back(item.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ZipWriteFailure, CompressThatCannotWriteKeepsTheOldArchive) {
  TempFolder folder;
  const std::string in = folder / "in";
  const std::string out = folder / "out";
  fs::create_directory(in);
  fs::create_directory(out);
  WriteFile(in + "/old.txt", "the old archive's file");
  ASSERT_EQ(CompressToZip(in, "old.txt", out + "/limited.zip"), "");
  const auto before = testing::ReadFile(out + "/limited.zip");
  fs::remove(in + "/old.txt");
  WriteFile(in + "/a_small.txt", "small file");
  // A file deflated whole, then one deflated in blocks on several threads
  // whose write fails while they run.
  struct Case {
    std::size_t size;
    rlim_t limit;
  };
  for (const Case& row : {Case{300000, 100000}, Case{9 << 20, 4 << 20}}) {
    WriteFile(in + "/b_large.bin", Noise(row.size));
    EXPECT_EQ(AnswerUnderFileSizeLimit(
                  row.limit, [&] { return CompressToZip(in, "*", out + "/limited.zip"); }),
              "Stream write error")
        << row.size;
    EXPECT_EQ(testing::ReadFile(out + "/limited.zip"), before) << row.size;
    // no working file left
    EXPECT_EQ(NamesIn(out), std::vector<std::string>{"limited.zip"}) << row.size;
    const auto unzip = RunPeer("unzip -t " + out + "/limited.zip");
    EXPECT_EQ(unzip.exit_status, 0) << unzip.output;
  }
}

TEST(ZipWriteFailure, ExtractionThatCannotWriteKeepsTheOldFile) {
  TempFolder folder;
  testing::BuildArchive(folder / "big.zip", {{"big.bin", Noise(300000)}});
  const std::string dest = folder / "dest";
  fs::create_directory(dest);
  WriteFile(dest + "/big.bin", "the old big.bin");

  EXPECT_EQ(AnswerUnderFileSizeLimit(100000,
                                     [&] { return ExtractFromZip(folder / "big.zip", "*", dest); }),
            "Stream write error");
  EXPECT_EQ(testing::ReadFile(dest + "/big.bin"), "the old big.bin");
  EXPECT_EQ(NamesIn(dest), std::vector<std::string>{"big.bin"});
}

}  // namespace
}  // namespace varnock
