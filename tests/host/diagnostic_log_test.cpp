// The diagnostic log as a user reads it: VARNOCK_LOG names a file in the
// profile, and each run of varnock appends its lines there.
#include <gtest/gtest.h>

#include <sstream>

#include "run_varnock.h"

namespace varnock::test {
namespace {

// A profile whose runs log to "varnock.log" in it.
class DiagnosticLog : public ::testing::Test {
 protected:
  DiagnosticLog() { m_profile.SetVariable("VARNOCK_LOG", LogPath().string()); }

  std::filesystem::path LogPath() const { return m_profile.root() / "varnock.log"; }

  // The log's lines without their time and process: "call ..." and the like.
  std::vector<std::string> Entries() const {
    std::istringstream log(varnock::testing::ReadFile(LogPath().string()).value_or(""));
    std::vector<std::string> entries;
    for (std::string line; std::getline(log, line);) {
      const std::size_t time_end = line.find(' ');
      const std::size_t process_end = line.find(' ', time_end + 1);
      entries.push_back(process_end == std::string::npos ? line : line.substr(process_end + 1));
    }
    return entries;
  }

  VarnockProfile m_profile;
};

TEST_F(DiagnosticLog, ASelectionWithoutAnyDialogProgramSaysWhy) {
  // A desktop session whose PATH holds no zenity.
  const std::filesystem::path programs = m_profile.root() / "bin";
  std::filesystem::create_directory(programs);
  m_profile.SetVariable("PATH", programs.string());
  m_profile.SetVariable("DISPLAY", ":99");
  m_profile.SetVariable("VARNOCK_UI", "");
  const Outcome outcome = m_profile.Run({"call", "signer", "selectCertificate"});
  EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
  EXPECT_EQ(outcome.out, "\n") << "answered as a cancelled selection";
  const std::string notice =
      "no dialog program found (zenity); install the package zenity, or set VARNOCK_UI=tty";
  EXPECT_EQ(outcome.err, "varnock: " + notice + "\n");
  const std::vector<std::string> entries = Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0], notice);
  EXPECT_TRUE(entries[1].starts_with("call signer.selectCertificate() -> \"\" in ")) << entries[1];
}

}  // namespace
}  // namespace varnock::test
