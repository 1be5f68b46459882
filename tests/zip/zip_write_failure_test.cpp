// A write that fails (here: a file-size limit) raises "Stream write error",
// and the archive as it was before the failed addition stays readable.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "zip/zipfile_operations.h"
#include "zip_test_support.h"

namespace varnock {
namespace {

using testing::RunPeer;
using testing::TempFolder;
using testing::WriteFile;

TEST(ZipWriteFailure, FileSizeLimitGivesStreamWriteErrorAndAReadableArchive) {
  TempFolder folder;
  const std::string in = folder / "in";
  std::filesystem::create_directory(in);
  WriteFile(in + "/a_small.txt", "small file");
  std::string noise;
  std::uint32_t state = 7;
  for (int i = 0; i < 300000; ++i) {
    state = state * 1103515245 + 12345;
    noise.push_back(static_cast<char>(state >> 24));
  }
  WriteFile(in + "/b_large.bin", noise);

  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipe_fds[0]);
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{100000, 100000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const std::string res = CompressToZip(in, "*", folder / "limited.zip");
    (void)!::write(pipe_fds[1], res.data(), res.size());
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string res;
  char buffer[256];
  ssize_t got = 0;
  while ((got = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0) {
    res.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(res, "Stream write error");

  const auto unzip = RunPeer("unzip -t " + (folder / "limited.zip"));
  EXPECT_EQ(unzip.exit_status, 0) << unzip.output;
  EXPECT_NE(unzip.output.find("a_small.txt"), std::string::npos) << unzip.output;
  EXPECT_EQ(unzip.output.find("b_large.bin"), std::string::npos) << unzip.output;
}

}  // namespace
}  // namespace varnock
