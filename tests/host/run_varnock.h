// Runs the built varnock command as a child process in a throwaway profile:
// VARNOCK_USER_PROFILE, VARNOCK_MACHINE_PROFILE, XDG_DATA_HOME, TMPDIR and
// HOME point into a fresh temporary folder that goes when the profile does.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/temp_folder.h"

namespace varnock::test {

// $VARNOCK_BUILD_DIR/bin/varnock.
std::filesystem::path VarnockBinary();

struct Outcome {
  int exit_code = -1;
  std::string out;
  std::string err;
};

class VarnockProfile {
 public:
  VarnockProfile();
  VarnockProfile(const VarnockProfile&) = delete;
  VarnockProfile& operator=(const VarnockProfile&) = delete;

  // The temporary folder everything lives in.
  std::filesystem::path root() const { return m_folder.Path(); }
  // The value the child gets for XDG_DATA_HOME (the local application data).
  std::filesystem::path data_home() const { return root() / "data"; }

  // Sets a variable for the runs that follow.
  void SetVariable(const std::string& name, const std::string& value);

  // This process's environment with the profile's variables over it, as
  // "NAME=value" entries: what the child gets.
  std::vector<std::string> Environment() const;

  // Runs $VARNOCK_BUILD_DIR/bin/varnock with `arguments`, waits for it and
  // returns its exit code and what it wrote.
  Outcome Run(const std::vector<std::string>& arguments) const;
  // The same with standard output opened on `output` (written, never
  // created or truncated) instead of captured: `out` stays empty.
  Outcome Run(const std::vector<std::string>& arguments, const std::filesystem::path& output) const;
  // Starts it so, without waiting: its process id, for the caller to wait for.
  pid_t Start(const std::vector<std::string>& arguments, const std::filesystem::path& output) const;

 private:
  varnock::testing::TempFolder m_folder;
  std::map<std::string, std::string> m_variables;
};

// The test name for a case of a parameterised suite: its `reason` with
// every character that a name cannot hold turned into "_".
struct ReasonName {
  template <typename Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& param_info) const {
    std::string name = param_info.param.reason;
    for (char& c : name) {
      if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
  }
};

}  // namespace varnock::test
