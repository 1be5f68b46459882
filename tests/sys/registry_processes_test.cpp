// Several processes writing into one hive at once.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/base/error_codes.h"
#include "platform/sys/registry.h"
#include "tests/support/registry_fixtures.h"

namespace {

using namespace platform::sys;
using varnock::testing::Query;
using varnock::testing::SetBytes;
using varnock::testing::TempProfiles;

constexpr int kWriters = 2;
constexpr int kValuesPerWriter = 1000;

std::string ValueName(int writer, int index) {
  return "w" + std::to_string(writer) + "-" + std::to_string(index);
}

// One writer's work: every value through its own create, set and close, the
// way independent callers use the hive. The exit status is the number of
// calls that failed, capped.
[[noreturn]] void WriteValues(int writer, int start_signal) {
  char go = 0;
  const bool started = ::read(start_signal, &go, 1) == 1;
  int failures = started ? 0 : 1;
  for (int i = 0; i < kValuesPerWriter; ++i) {
    HKEY key = nullptr;
    // Both writers share the key; odd values also go to a key of their own.
    const std::string path =
        i % 2 == 0 ? "Software\\Shared" : "Software\\W" + std::to_string(writer);
    if (RegCreateKeyEx(HKEY_CURRENT_USER, path, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) {
      ++failures;
      continue;
    }
    const std::string name = ValueName(writer, i);
    if (SetBytes(key, name, REG_SZ, name) != ERROR_SUCCESS) ++failures;
    RegCloseKey(key);
  }
  ::_exit(failures > 100 ? 100 : failures);
}

TEST(RegistryProcesses, TwoWritersAtOnceLoseNoValue) {
  TempProfiles profiles;
  int start[2];
  ASSERT_EQ(::pipe(start), 0);
  pid_t children[kWriters];
  for (int writer = 0; writer < kWriters; ++writer) {
    children[writer] = ::fork();
    ASSERT_GE(children[writer], 0);
    if (children[writer] == 0) {
      ::close(start[1]);
      WriteValues(writer, start[0]);
    }
  }
  ::close(start[0]);
  // Both children are waiting: let them go together.
  const char go[kWriters] = {};
  ASSERT_EQ(::write(start[1], go, kWriters), kWriters);
  ::close(start[1]);
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "failed calls in a writer";
  }

  int found = 0;
  for (int writer = 0; writer < kWriters; ++writer) {
    for (int i = 0; i < kValuesPerWriter; ++i) {
      UniqueKey key;
      const std::string path =
          i % 2 == 0 ? "Software\\Shared" : "Software\\W" + std::to_string(writer);
      ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, path, KEY_READ, key.Receive()), ERROR_SUCCESS);
      const std::string name = ValueName(writer, i);
      const auto value = Query(key.Get(), name);
      if (value && value->data == name) ++found;
    }
  }
  EXPECT_EQ(found, kWriters * kValuesPerWriter);
}

}  // namespace
