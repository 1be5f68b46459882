// hashFile: the MD5 of a file followed by a text.
#include "signer/file_hash.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "frame/streams.h"
#include "tests/support/command.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_pki.h"

namespace varnock {
namespace {

using namespace varnock::testing;

TEST(HashFile, Md5OfTheFileAndTheText) {
  TempFolder folder;
  const std::string empty = folder / "empty";
  const std::string data = folder / "data";
  WriteFile(empty, Bytes{});
  Bytes octets(8193 * 2, 'x');  // two whole blocks and an empty last one
  WriteFile(data, octets);
  const struct {
    std::string file;
    std::string info;
    std::string digest;
    const char* why;
  } cases[] = {
      {empty, "", "d41d8cd98f00b204e9800998ecf8427e", "an empty file"},
      {folder / "missing", "abc", "900150983cd24fb0d6963f7d28e17f72", "a missing file is skipped"},
      {"", "abc", "900150983cd24fb0d6963f7d28e17f72", "the text alone"},
      {"", "", "", "both empty"},
      {empty, "abc", "900150983cd24fb0d6963f7d28e17f72", "an empty file and a text"},
      {folder / "missing", "", "d41d8cd98f00b204e9800998ecf8427e", "nothing hashed"},
  };
  for (const auto& test : cases)
    EXPECT_EQ(HashFileMd5(test.file, test.info), test.digest) << test.why;

  const auto peer = RunCommand("md5sum '" + data + "'");
  EXPECT_EQ(HashFileMd5(data, ""), peer.output.substr(0, 32)) << "whole blocks";
}

TEST(HashFile, AFileThatCannotBeOpenedRaises) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  TempFolder folder;
  const std::string locked = folder / "locked";
  WriteFile(locked, Bytes{1, 2, 3});
  ::chmod(locked.c_str(), 0);
  EXPECT_THROW(HashFileMd5(locked, ""), EFOpenError);
}

}  // namespace
}  // namespace varnock
