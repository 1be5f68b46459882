// varnock profile export over what else its file's path may hold: a link is
// written through, a device or FIFO in place, a read-only file or a folder
// refused with what was there kept, and nothing is left beside it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>

#include "run_varnock.h"
#include "tests/support/output_targets.h"
#include "tests/support/test_pki.h"

namespace varnock::test {
namespace {

namespace fs = std::filesystem;
using testing::MakeTarget;
using testing::TargetKind;

// Exports one root certificate onto a path prepared as each kind of target, then checks the exit
// code, what the path holds and that no other entry appeared. The fixture makes a fresh profile
// and root for each case, keeps the certificate's DER bytes as the expected content and takes its
// UID from the import's output. The test prepares the target first, lists the folder next and only
// then exports, so that the list before and after can be compared. A file that cannot be opened
// reads as no value, which keeps it apart from an empty one.
std::optional<std::string> Contents(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The temporary stream is closed at the end of the statement, so the bytes are on file before a
// child process reads them.
void Write(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Lists direct entries by path without following links, as a set, because the order of a directory
// listing is not fixed.
std::set<fs::path> Entries(const fs::path& folder) {
  std::set<fs::path> entries;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    entries.insert(entry.path());
  }
  return entries;
}

struct TargetCase {
  TargetKind kind;
  std::string reason;
};

void PrintTo(const TargetCase& test, std::ostream* out) {
  *out << test.reason;
}

class ProfileExport : public ::testing::TestWithParam<TargetCase> {
 protected:
  ProfileExport() {
    using namespace varnock::testing;
    const TestAuthority root =
        TestAuthority::CreateRoot(CertificateSpec().WithSubject(Name().CommonName("Root")));
    const Bytes der = root.Certificate().Der();
    // Copied by range into a string, zero bytes included, so that it compares directly with what
    // Contents() and the pipe give.
    m_der.assign(der.begin(), der.end());
    fs::create_directories(out());
    Write(m_profile.root() / "root.cer", m_der);
    const Outcome imported =
        m_profile.Run({"profile", "import", "ROOT", m_profile.root() / "root.cer"});
    EXPECT_EQ(imported.exit_code, 0) << imported.err;
    // The UID is all that comes before the first tab. A failed import is only recorded by the
    // EXPECT above, as ASSERT cannot be used in a constructor.
    m_uid = imported.out.substr(0, imported.out.find('\t'));
  }

  // A folder apart from the profile's root, where root.cer and the profile's own files would blur
  // the comparison of entries.
  fs::path out() const { return m_profile.root() / "out"; }
  Outcome Export(const fs::path& file) const {
    return m_profile.Run({"profile", "export", "ROOT", m_uid, file});
  }

  VarnockProfile m_profile;
  std::string m_der;
  std::string m_uid;
};

TEST_P(ProfileExport, MeetsWhatThePathHoldsAsTheLibrarysOutputsDo) {
  const fs::path target = out() / "exported.cer";
  const fs::path elsewhere = m_profile.root() / "elsewhere";
  fs::create_directories(elsewhere);
  // A FIFO's reader is there before the export: what it writes waits in the pipe.
  int reader = -1;
  // MakeTarget gives a reason when this kind cannot be made here, and the case is then skipped
  // before any descriptor is opened.
  if (const auto reason = MakeTarget(GetParam().kind, target, elsewhere)) {
    GTEST_SKIP() << *reason;
  }
  if (GetParam().kind == TargetKind::kFifo) {
    // O_NONBLOCK lets the open return though no writer exists yet, and with a reader in place the
    // export's own open does not wait. O_CLOEXEC keeps the descriptor out of the child.
    reader = ::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0) << std::strerror(errno);
  }
  // Taken after the target is made, so the target itself belongs to both lists.
  const std::set<fs::path> before = Entries(out());
  const Outcome outcome = Export(target);
  std::string read;
  if (reader >= 0) {
    char block[4096];
    // The export has ended by now, so once the waiting bytes are read no writer is left and read()
    // returns 0.
    for (ssize_t count; (count = ::read(reader, block, sizeof block)) > 0;) {
      read.append(block, static_cast<std::size_t>(count));
    }
    ::close(reader);
  }
  switch (GetParam().kind) {
    case TargetKind::kLink:
      EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
      EXPECT_TRUE(fs::is_symlink(target));
      // The bytes must arrive in the file the link leads to, while the link itself stays a link.
      EXPECT_EQ(Contents(elsewhere / "linked"), m_der);
      break;
    case TargetKind::kDanglingLink:
      EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
      // symlink_status looks at the path itself. A plain status would follow a link and could not
      // tell a new file from a link to one.
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target))) << "the link is replaced";
      EXPECT_EQ(Contents(target), m_der);
      EXPECT_FALSE(fs::exists(elsewhere / "missing")) << "nothing is made where it led";
      break;
    case TargetKind::kFifo:
      EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
      EXPECT_EQ(read, m_der);
      EXPECT_TRUE(fs::is_fifo(fs::symlink_status(target)));
      break;
    case TargetKind::kDevice:
      EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
      // A device gives nothing to read back, so its kind is what shows that it was not replaced by
      // a file.
      EXPECT_TRUE(fs::is_character_file(fs::symlink_status(target)));
      break;
    case TargetKind::kReadOnly:
      EXPECT_EQ(outcome.exit_code, 1);
      EXPECT_NE(outcome.err.find("cannot write the file \"" + target.string() + "\""),
                std::string::npos)
          << outcome.err;
      EXPECT_NE(outcome.err.find("80070005"), std::string::npos) << outcome.err;
      // "old" is what the file held before, so a refused export must neither empty it nor write
      // part of the certificate.
      EXPECT_EQ(Contents(target), "old");
      break;
    case TargetKind::kFolder:
      EXPECT_EQ(outcome.exit_code, 1);
      EXPECT_NE(outcome.err.find("80070005"), std::string::npos) << outcome.err;
      EXPECT_TRUE(fs::is_directory(fs::symlink_status(target)));
      EXPECT_TRUE(fs::is_empty(target));
      break;
  }
  // Compares names only: the file that replaces a dangling link has the link's name and passes,
  // while a temporary file left behind would not.
  EXPECT_EQ(Entries(out()), before) << "nothing is left beside the file";
  // Only the working link has a file there, "linked". For the dangling one 0 also confirms that
  // "missing" was not created.
  EXPECT_EQ(Entries(elsewhere).size(), GetParam().kind == TargetKind::kLink ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Targets, ProfileExport,
                         ::testing::Values(TargetCase{TargetKind::kLink, "link"},
                                           TargetCase{TargetKind::kDanglingLink, "dangling_link"},
                                           TargetCase{TargetKind::kFifo, "fifo"},
                                           TargetCase{TargetKind::kDevice, "device"},
                                           TargetCase{TargetKind::kReadOnly, "read_only"},
                                           TargetCase{TargetKind::kFolder, "folder"}),
                         ReasonName());

}  // namespace
}  // namespace varnock::test
