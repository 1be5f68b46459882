// What varnock does when its standard output cannot be written: /dev/full
// takes no octet, so every write or flush there fails with ENOSPC.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "run_varnock.h"

namespace varnock::test {
namespace {

// Runs commands with standard output opened on a device that refuses data and checks the exit code
// and the error text. A table gives each command line, and one test body runs it through the Run
// overload that takes an output path. The cases part commands that lose output, which must fail,
// from a command that has none to lose and one that has already failed.
constexpr const char* kFull = "/dev/full";
// Stands for a text file in the profile larger than stdio's buffer.
constexpr const char* kLargeFile = "<large file>";

struct OutputCase {
  const char* reason;
  std::vector<std::string> arguments;
  int exit_code;
  const char* err;
};

class FullOutput : public ::testing::TestWithParam<OutputCase> {};

// The device is checked first because a system without it would fail the run for another reason.
TEST_P(FullOutput, FailsWhenAnythingWrittenIsLost) {
  struct stat device {};
  if (stat(kFull, &device) != 0 || !S_ISCHR(device.st_mode)) GTEST_SKIP() << "no /dev/full";
  const VarnockProfile profile;
  const std::filesystem::path large = profile.root() / "large.txt";
  // At 256 KiB the result overflows the buffer, so the first failing write comes while the text is
  // still being printed and not at the final flush.
  varnock::testing::WriteFile(large.string(), std::string(256 * 1024, 'x'));
  std::vector<std::string> arguments = GetParam().arguments;
  // The table is built before any profile exists, so it holds a placeholder that is exchanged for
  // the real path here, in a copy of the arguments.
  for (std::string& argument : arguments) {
    if (argument == kLargeFile) argument = large.string();
  }
  const Outcome outcome = profile.Run(arguments, kFull);
  EXPECT_EQ(outcome.exit_code, GetParam().exit_code);
  EXPECT_EQ(outcome.err, GetParam().err);
}

// The put succeeds with 0 since an empty output loses nothing. The unknown member keeps its own
// report, with no second message about the output after it.
INSTANTIATE_TEST_SUITE_P(
    Host, FullOutput,
    ::testing::Values(OutputCase{"a short result flushed at the end",
                                 {"call", "helper", "tempFolder"},
                                 1,
                                 "varnock: cannot write the output: No space left on device\n"},
                      OutputCase{"a result longer than the buffer",
                                 {"call", "helper", "getString", kLargeFile},
                                 1,
                                 "varnock: cannot write the output: No space left on device\n"},
                      OutputCase{"the usage text",
                                 {"help"},
                                 1,
                                 "varnock: cannot write the output: No space left on device\n"},
                      OutputCase{"a property put writes nothing",
                                 {"call", "checker", "tslFilePath=", "t.xml"},
                                 0,
                                 ""},
                      OutputCase{"a failed call keeps its report alone",
                                 {"call", "helper", "noSuchMember"},
                                 1,
                                 "description: Unknown name.\nerror 80020006\n"}),
    ReasonName());

}  // namespace
}  // namespace varnock::test
