// Named temporary files registered for removal: a termination request that
// would end the process removes them first, and the process still ends by
// that signal; a signal the process handles itself is left to it.
#include "platform/sys/removed_on_signal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/sys/replacement_file.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

namespace {

using platform::sys::RemovedOnSignal;
using platform::sys::RemoveTemporaryFilesOnSignal;
using platform::sys::ReplacementFile;
using varnock::testing::RegularFilesBelow;
using varnock::testing::RunInChild;
using varnock::testing::TempFolder;
using varnock::testing::WriteFile;

// In a child: a replacement file under its own name, a registered file and
// one whose registration was dropped, then the signal.
varnock::testing::ChildOutcome SignalledWhileWriting(const TempFolder& folder, int signal) {
  return RunInChild([&]() -> std::string {
    RemoveTemporaryFilesOnSignal();
    const int open = ::open(folder.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    auto file = ReplacementFile::InFolder(open, "target", ReplacementFile::Naming::Own,
                                          ReplacementFile::Permissions::OfNew());
    if (!file) ::_exit(10);
    WriteFile(folder / "registered", "r");
    const RemovedOnSignal registered(AT_FDCWD, folder / "registered");
    WriteFile(folder / "kept", "k");
    RemovedOnSignal dropped(AT_FDCWD, folder / "kept");
    dropped.Reset();
    ::raise(signal);
    return "not ended";
  });
}

TEST(RemovedOnSignal, ATerminationRemovesTheRegisteredFilesAndStillEndsTheProcess) {
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    TempFolder folder;
    const auto outcome = SignalledWhileWriting(folder, signal);
    ASSERT_TRUE(WIFSIGNALED(outcome.status)) << outcome.answer;
    EXPECT_EQ(WTERMSIG(outcome.status), signal);
    EXPECT_EQ(RegularFilesBelow(folder.Path()), std::vector<std::string>{"kept"});
  }
}

void EndQuietly(int) {
  ::_exit(7);
}

TEST(RemovedOnSignal, ASignalTheProcessHandlesItselfIsLeftToIt) {
  TempFolder folder;
  const auto outcome = RunInChild([&]() -> std::string {
    ::signal(SIGTERM, EndQuietly);
    RemoveTemporaryFilesOnSignal();
    WriteFile(folder / "registered", "r");
    const RemovedOnSignal registered(AT_FDCWD, folder / "registered");
    ::raise(SIGTERM);
    return "not ended";
  });
  ASSERT_TRUE(WIFEXITED(outcome.status));
  EXPECT_EQ(WEXITSTATUS(outcome.status), 7) << "the process's own handler ran";
  EXPECT_EQ(RegularFilesBelow(folder.Path()), std::vector<std::string>{"registered"});
}

}  // namespace
