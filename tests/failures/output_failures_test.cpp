// A write, fsync, rename or read that fails at every point of each output the
// product writes: the call reports the failure (or succeeds whole), the
// target holds its old content or nothing, and no temporary file is left.
// The failures come from a library preloaded into the varnock command.
// The same outputs over what else a path may hold: a link, a dangling link,
// a FIFO, a device and a read-only file; and crypt and decrypt ended by a
// signal midway.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "tests/host/run_varnock.h"
#include "tests/support/output_targets.h"
#include "tests/support/test_http_server.h"
#include "tests/support/test_pki.h"
#include "tests/support/time_stamp_server.h"

namespace varnock::test {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::MakeTarget;
using testing::TargetKind;
using testing::TargetKindName;

// Keeps a missing file (nothing) apart from an empty one (an empty string), so a target that a
// failed call created or truncated does not pass for the old state.
std::optional<std::string> Contents(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Creates the parent folders, then replaces the content. The stream is a temporary, so it is
// flushed and closed by the end of the statement and a command run next sees the whole file.
void Write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Every file below the folder, by path.
std::set<fs::path> FilesBelow(const fs::path& folder) {
  std::set<fs::path> files;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator();
       ++it) {
    // Folders are walked into but not listed, so an empty folder that a failed call leaves does
    // not count as a leftover.
    if (!it->is_directory()) files.insert(it->path());
  }
  return files;
}

// The test PKI's files, made once for every row.
struct Pki {
  std::string pfx;
  std::string pfx_alone;  // the end entity without its chain
  std::string other_certificate;
  Pki() {
    using namespace varnock::testing;
    const TestAuthority root =
        TestAuthority::CreateRoot(CertificateSpec().WithSubject(Name().CommonName("Root")));
    const TestCertificate user =
        root.Issue(CertificateSpec()
                       .WithSubject(Name().CommonName("User"))
                       .WithKeyUsage({"digitalSignature", "keyEncipherment", "dataEncipherment"}));
    const Bytes pfx_octets = MakePfx(user, {root.Certificate()}, "password");
    pfx.assign(pfx_octets.begin(), pfx_octets.end());
    // The same user and key with no chain: importing it touches the key container and "MY" but no
    // store for authorities.
    const Bytes alone = MakePfx(user, {}, "password");
    pfx_alone.assign(alone.begin(), alone.end());
    // The octets are kept in a variable so that begin and end below come from one container.
    const Bytes other = root.Issue(CertificateSpec().WithSubject(Name().CommonName("Other"))).Der();
    other_certificate.assign(other.begin(), other.end());
  }
};

const Pki& ThePki() {
  // Built on first use and then shared, because making keys for every walked failure would be
  // slow. Rows only read it.
  static const Pki pki;
  return pki;
}

class Work {
 public:
  Work() {
    Write(root() / "work/doc.txt", std::string(200000, 'd'));
    Write(root() / "work/password", "password\n");
    Write(root() / "work/user.pfx", ThePki().pfx);
    Write(root() / "work/alone.pfx", ThePki().pfx_alone);
    Write(root() / "work/other.cer", ThePki().other_certificate);
  }
  fs::path root() const { return m_profile.root(); }
  fs::path work() const { return root() / "work"; }
  VarnockProfile& profile() { return m_profile; }

  Outcome Run(const std::vector<std::string>& arguments) { return m_profile.Run(arguments); }
  // Runs a step that must succeed.
  std::string Must(const std::vector<std::string>& arguments) {
    const Outcome outcome = m_profile.Run(arguments);
    if (outcome.exit_code != 0) {
      ADD_FAILURE() << arguments[0] << " " << (arguments.size() > 2 ? arguments[2] : "") << ": "
                    << outcome.err;
    }
    return outcome.out;
  }
  std::string ImportUser() {
    Must({"profile", "import-pfx", "--trust-root", "--password-file", work() / "password",
          work() / "user.pfx"});
    const std::string listed = Must({"profile", "list", "MY"});
    return "#" + listed.substr(0, listed.find('\t'));
  }

 private:
  VarnockProfile m_profile;
};

struct Row {
  std::string name;
  // Makes the inputs and the target's old content.
  std::function<void(Work&)> prepare;
  std::function<std::vector<std::string>(Work&)> command;
  // The output, relative to the temporary folder.
  std::string target;
  // What the output holds, where that is not the file's octets; nothing when
  // it holds nothing.
  std::function<std::optional<std::string>(Work&)> read = {};
  // An input that cannot be read is passed over, as one that is not a
  // certificate is: reads are not walked.
  bool passes_unreadable_inputs_over = false;
  // A refused output is not reported.
  bool fails_silently = false;
};

// Rows are named by their name alone in the test's messages.
void PrintTo(const Row& row, std::ostream* out) {
  *out << row.name;
}

// A time-stamp authority and a web server for every row of this process.
const varnock::testing::TimeStampServer& Tsa() {
  static const varnock::testing::TimeStampServer tsa;
  return tsa;
}

// Served as the body of every reply, so the expected download has a known length of 150000 octets.
const std::string kDownload(150000, 'w');

const varnock::testing::TestHttpServer& WebServer() {
  // The server starts when a row first asks for its address and then lives as long as the process,
  // so its address stays the same for all runs of that row.
  static const varnock::testing::TestHttpServer server([](const varnock::testing::HttpExchange&) {
    return varnock::testing::HttpReply{.body = kDownload};
  });
  return server;
}

constexpr const char* kSettingKey = "Test";

// Finds the identifier of the user that prepare imported. It runs a command itself, which is
// harmless to the counts because RunFailing builds the arguments before it sets the preload.
std::string Uid(Work& work) {
  const std::string listed = work.Must({"profile", "list", "MY"});
  return "#" + listed.substr(0, listed.find('\t'));
}

const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = {
      {"archive", [](Work& w) { Write(w.work() / "out.zip", "old"); },
       [](Work& w) {
         return std::vector<std::string>{"call",   "zipfile", "compress",
                                         w.work(), "doc.txt", w.work() / "out.zip"};
       },
       "work/out.zip"},
      {"extracted_file",
       [](Work& w) {
         w.Must({"call", "zipfile", "compress", w.work(), "doc.txt", w.root() / "in.zip"});
         Write(w.work() / "dest/doc.txt", "old");
       },
       [](Work& w) {
         return std::vector<std::string>{"call", "zipfile",        "extract", w.root() / "in.zip",
                                         "*",    w.work() / "dest"};
       },
       "work/dest/doc.txt"},
      {"signature",
       [](Work& w) {
         w.ImportUser();
         Write(w.work() / "doc.sig", "old");
       },
       [](Work& w) {
         return std::vector<std::string>{
             "call", "signer", "signFile", w.work() / "doc.txt", w.work() / "doc.sig",
             Uid(w), "False"};
       },
       "work/doc.sig"},
      {"merged_signature",
       [](Work& w) {
         const std::string uid = w.ImportUser();
         for (const char* name : {"one.sig", "two.sig"}) {
           w.Must(
               {"call", "signer", "signFile", w.work() / "doc.txt", w.root() / name, uid, "False"});
         }
         Write(w.work() / "merged.sig", "old");
       },
       [](Work& w) {
         return std::vector<std::string>{"call",
                                         "signer",
                                         "mergeDetachedSign",
                                         w.work() / "merged.sig",
                                         w.root() / "one.sig",
                                         w.root() / "two.sig"};
       },
       "work/merged.sig"},
      {"envelope",
       [](Work& w) {
         w.ImportUser();
         Write(w.work() / "doc.enc", "old");
       },
       [](Work& w) {
         return std::vector<std::string>{
             "call", "cryptor", "crypt", w.work() / "doc.txt", w.work() / "doc.enc", Uid(w)};
       },
       "work/doc.enc"},
      {"decrypted_file",
       [](Work& w) {
         w.Must({"call", "cryptor", "crypt", w.work() / "doc.txt", w.root() / "doc.enc",
                 w.ImportUser()});
         Write(w.work() / "doc.dec", "old");
       },
       [](Work& w) {
         return std::vector<std::string>{"call", "cryptor", "decrypt", w.root() / "doc.enc",
                                         w.work() / "doc.dec"};
       },
       "work/doc.dec"},
      {"store", [](Work& w) { w.ImportUser(); },
       [](Work& w) {
         return std::vector<std::string>{"profile", "import", "MY", w.work() / "other.cer"};
       },
       "user/stores/MY.sst"},
      {"key_file", [](Work&) {},
       [](Work& w) {
         // The key's container and the personal store, with no chain for other stores.
         return std::vector<std::string>{"profile", "import-pfx", "--password-file",
                                         w.work() / "password", w.work() / "alone.pfx"};
       },
       "user/stores/MY.sst"},
      {"key_container", [](Work&) {},
       [](Work& w) {
         return std::vector<std::string>{"profile", "import-pfx", "--password-file",
                                         w.work() / "password", w.work() / "alone.pfx"};
       },
       "user/keys",
       [](Work& w) -> std::optional<std::string> {
         // The container's name is new each time: the keys folder's files.
         if (!fs::exists(w.root() / "user/keys")) return std::nullopt;
         std::string held;
         for (const fs::path& path : FilesBelow(w.root() / "user/keys")) {
           held += Contents(path).value_or("");
         }
         if (held.empty()) return std::nullopt;
         return held;
       }},
      {"copied_file", [](Work& w) { Write(w.work() / "copy.txt", "old"); },
       [](Work& w) {
         return std::vector<std::string>{
             "call", "helper", "copyFiles", w.work() / "doc.txt", w.work() / "copy.txt", "False"};
       },
       "work/copy.txt"},
      {"registry",
       [](Work& w) {
         w.Must({"call", "helper", "regSetValue", kSettingKey, "name", "old"});
       },
       [](Work&) {
         return std::vector<std::string>{"call",      "helper", "regSetValue",
                                         kSettingKey, "name",   std::string(200, 'v')};
       },
       "machine/registry.db",
       [](Work& w) -> std::optional<std::string> {
         return w.Must({"call", "helper", "regGetValue", kSettingKey, "name", "none"});
       }},
      {"time_stamped_signature",
       [](Work& w) {
         w.ImportUser();
         Write(w.work() / "doc.sig", "old");
       },
       [](Work& w) {
         return std::vector<std::string>{
             "call", "signer", "signFile", w.work() / "doc.txt", w.work() / "doc.sig",
             Uid(w), "False",  Tsa().Url()};
       },
       "work/doc.sig"},
      {"stamped_signature",
       [](Work& w) {
         w.Must({"call", "signer", "signFile", w.work() / "doc.txt", w.work() / "doc.sig",
                 w.ImportUser(), "False"});
       },
       [](Work& w) {
         return std::vector<std::string>{
             "call", "signer", "putTimeStamp", w.work() / "doc.sig", Tsa().Url(), "False", ""};
       },
       "work/doc.sig"},
      {"transfer_target", [](Work& w) { Write(w.work() / "download.bin", "old"); },
       [](Work& w) {
         return std::vector<std::string>{"call", "helper", "copyURI", WebServer().Origin() + "/doc",
                                         w.work() / "download.bin"};
       },
       "work/download.bin"},
      {"exported_certificate",
       [](Work& w) {
         w.ImportUser();
         Write(w.work() / "exported.cer", "old");
       },
       [](Work& w) {
         return std::vector<std::string>{"profile", "export", "MY", Uid(w).substr(1),
                                         w.work() / "exported.cer"};
       },
       "work/exported.cer"},
      {"text_file", [](Work& w) { Write(w.work() / "text.txt", "old"); },
       [](Work& w) {
         return std::vector<std::string>{"call", "helper", "putString", std::string(5000, 't'),
                                         w.work() / "text.txt"};
       },
       "work/text.txt"},
      {"certificate_file",
       [](Work& w) {
         w.ImportUser();
         Write(w.work() / "member.cer", "old");
       },
       [](Work& w) {
         return std::vector<std::string>{"call", "cryptor", "exportCertificate",
                                         Uid(w), "False",   w.work() / "member.cer"};
       },
       "work/member.cer"},
      {"packed_store",
       [](Work& w) {
         fs::create_directories(w.work() / "certs");
         Write(w.work() / "certs/other.cer", ThePki().other_certificate);
         Write(w.work() / "packed.sst", "old");
       },
       [](Work& w) {
         return std::vector<std::string>{"call", "helper", "packCertsInStorage",
                                         w.work() / "packed.sst", w.work() / "certs/*.cer"};
       },
       "work/packed.sst",
       {},
       true,
       true},
  };
  return rows;
}

struct Counts {
  long write = 0, fsync = 0, rename = 0, read = 0;
};

// VARNOCK_BUILD_DIR has to be set, since a path cannot be made from the null that getenv returns
// otherwise.
std::string Preload() {
  return (fs::path(std::getenv("VARNOCK_BUILD_DIR")) / "lib/libvarnock_write_failures.so").string();
}

// Runs the row's command with the failure ("" for none); `counts`, when
// given, receives how many calls of each kind the command made.
Outcome RunFailing(Work& work, const Row& row, const std::string& failure, Counts* counts) {
  // Must stay ahead of the variables below: some rows run a listing to build their arguments, and
  // with the preload on, that listing would be counted or hit by the failure meant for the
  // command.
  const std::vector<std::string> command = row.command(work);
  work.profile().SetVariable("LD_PRELOAD", Preload());
  // A sanitized command keeps its runtime first without complaint.
  work.profile().SetVariable("ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0");
  // The failure is a kind and a one-based number, such as "rename:2" for the second rename.
  work.profile().SetVariable("VARNOCK_FAIL", failure);
  const fs::path counted = work.root() / "counts";
  work.profile().SetVariable("VARNOCK_FAIL_COUNTS", counted.string());
  const Outcome outcome = work.Run(command);
  // Later runs read the outputs undisturbed.
  work.profile().SetVariable("LD_PRELOAD", "");
  work.profile().SetVariable("VARNOCK_FAIL", "");
  if (counts != nullptr) {
    std::istringstream line(Contents(counted).value_or(""));
    std::string word;
    // The file holds four pairs of a word and a number, and the words are read and dropped. The
    // order write, fsync, rename, read is thus fixed between this line and the preloaded library.
    // If the file is missing, the counts stay zero.
    line >> word >> counts->write >> word >> counts->fsync >> word >> counts->rename >> word >>
        counts->read;
  }
  // Removed after each run so that a later one cannot read these counts as its own.
  fs::remove(counted);
  return outcome;
}

std::optional<std::string> OutputOf(Work& work, const Row& row) {
  return row.read ? row.read(work) : Contents(work.root() / row.target);
}

class OutputFailures : public ::testing::TestWithParam<Row> {};

// Runs the command once undisturbed to learn how many calls of each kind it makes, then once more
// for each of them with that call failing. With 3 writes and 1 rename this means write:1, write:2,
// write:3 and rename:1, each in a new profile.
TEST_P(OutputFailures, EveryFailureLeavesTheOldOutputOrTheWholeNewOne) {
  const Row& row = GetParam();
  Counts counts;
  Outcome success;
  std::string written;
  {
    Work work;
    row.prepare(work);
    success = RunFailing(work, row, "", &counts);
    ASSERT_EQ(success.exit_code, 0) << success.err;
    written = OutputOf(work, row).value_or("");
    // An output that reads as empty would make the comparisons below pass without proving
    // anything, so the row stops here.
    ASSERT_FALSE(written.empty()) << success.out;
  }
  // Zero writes would mean the preload did not count the command's calls, and the loop would then
  // pass without trying a failure.
  ASSERT_GT(counts.write, 0) << success.out << success.err;
  if (row.passes_unreadable_inputs_over) counts.read = 0;
  for (const auto& [kind, total] : {std::pair{"write", counts.write},
                                    {"fsync", counts.fsync},
                                    {"rename", counts.rename},
                                    {"read", counts.read}}) {
    for (long n = 1; n <= total; ++n) {
      const std::string failure = std::string(kind) + ":" + std::to_string(n);
      SCOPED_TRACE(failure);
      Work work;
      row.prepare(work);
      const fs::path target = work.root() / row.target;
      // Both snapshots are taken after prepare and before the failing run, so they hold the old
      // target and the inputs but nothing of the command's.
      const std::optional<std::string> old = OutputOf(work, row);
      const std::set<fs::path> before = FilesBelow(work.root());
      const Outcome outcome = RunFailing(work, row, failure, nullptr);
      // A call may also report its failure as text with exit code 0, so output that differs from
      // the undisturbed run counts as a report.
      const bool reported = outcome.exit_code != 0 || outcome.out != success.out;
      const std::optional<std::string> now = OutputOf(work, row);
      if (reported) {
        EXPECT_TRUE(now == old) << "the output changed (" << (now ? now->size() : 0)
                                << " octets) and the failure was reported as: " << outcome.out
                                << outcome.err;
      } else {
        // New content is compared by length alone, because signatures and encrypted files need not
        // repeat octet for octet from run to run. A truncated output is still caught.
        EXPECT_TRUE(now == old || (now && now->size() == written.size()))
            << "reported success, but the output is " << (now ? now->size() : 0) << " octets";
      }
      // A failed call leaves no file that was not there; a call that
      // succeeded may add what its output needs.
      if (!reported) continue;
      for (const fs::path& path : FilesBelow(work.root())) {
        // A store's lock file stays by design; the command's own output files are the runner's.
        if (path == target || path.parent_path() == work.root() || path.extension() == ".lock") {
          continue;
        }
        EXPECT_TRUE(before.contains(path)) << "left behind: " << path;
      }
    }
  }
}

constexpr TargetKind kTargetKinds[] = {TargetKind::kLink, TargetKind::kDanglingLink,
                                       TargetKind::kFifo, TargetKind::kDevice,
                                       TargetKind::kReadOnly};

// The rows whose output is not one file the caller names and holds as a
// write in place would, with the reason.
const std::map<std::string, std::string>& OtherTargetRules() {
  static const std::map<std::string, std::string> rules = {
      {"extracted_file", "extraction never writes through what its destination folder holds"},
      {"stamped_signature", "its target is its input"},
      {"store", "a profile's file, not a path the caller names"},
      {"key_file", "a profile's file, not a path the caller names"},
      {"key_container", "a profile's file, not a path the caller names"},
      {"registry", "a profile's file, not a path the caller names"},
  };
  return rules;
}

// Reads a FIFO to its end on a thread of its own, so that a writer into it
// never waits. A writer that never opened it is stood in for by Finish.
class FifoReader {
 public:
  explicit FifoReader(fs::path path) : m_path(std::move(path)) {
    m_thread = std::thread([this] {
      const int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) return;
      char block[65536];
      for (ssize_t count; (count = ::read(fd, block, sizeof block)) > 0;) {
        m_read.append(block, static_cast<std::size_t>(count));
      }
      ::close(fd);
    });
  }
  FifoReader(const FifoReader&) = delete;
  FifoReader& operator=(const FifoReader&) = delete;
  ~FifoReader() { Finish(); }

  // What came through, once the writers have gone.
  const std::string& Finish() {
    if (m_thread.joinable()) {
      // A reader still waiting for a writer is let through to its end.
      const int fd = ::open(m_path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) ::close(fd);
      m_thread.join();
    }
    return m_read;
  }

 private:
  fs::path m_path;
  std::string m_read;
  std::thread m_thread;
};

using TargetCase = std::tuple<Row, TargetKind>;

class OutputTargets : public ::testing::TestWithParam<TargetCase> {};

TEST_P(OutputTargets, ALinkIsWrittenThroughADeviceOrFifoInPlaceAndAReadOnlyFileIsKept) {
  const auto& [row, kind] = GetParam();
  if (const auto rule = OtherTargetRules().find(row.name); rule != OtherTargetRules().end()) {
    GTEST_SKIP() << rule->second;
  }
  std::size_t written_size = 0;
  std::string success_out;
  {
    Work work;
    row.prepare(work);
    const Outcome success = work.Run(row.command(work));
    ASSERT_EQ(success.exit_code, 0) << success.err;
    success_out = success.out;
    written_size = Contents(work.root() / row.target).value_or("").size();
    ASSERT_GT(written_size, 0u) << success.out;
  }

  Work work;
  row.prepare(work);
  const fs::path target = work.root() / row.target;
  const fs::path elsewhere = work.root() / "elsewhere";
  fs::create_directories(elsewhere);
  fs::remove(target);
  std::optional<FifoReader> reader;
  if (const auto reason = MakeTarget(kind, target, elsewhere)) GTEST_SKIP() << *reason;
  if (kind == TargetKind::kFifo) reader.emplace(target);
  const std::set<fs::path> before = FilesBelow(work.root());
  const Outcome outcome = work.Run(row.command(work));
  const bool reported = outcome.exit_code != 0 || outcome.out != success_out;
  const std::string said = outcome.out + outcome.err;
  switch (kind) {
    case TargetKind::kLink:
      EXPECT_FALSE(reported) << said;
      EXPECT_TRUE(fs::is_symlink(target));
      EXPECT_EQ(Contents(elsewhere / "linked").value_or("").size(), written_size);
      break;
    case TargetKind::kDanglingLink:
      EXPECT_FALSE(reported) << said;
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target))) << "the link is replaced";
      EXPECT_EQ(Contents(target).value_or("").size(), written_size);
      EXPECT_FALSE(fs::exists(elsewhere / "missing")) << "nothing is made where it led";
      break;
    case TargetKind::kFifo:
      EXPECT_FALSE(reported) << said;
      EXPECT_EQ(reader->Finish().size(), written_size);
      EXPECT_TRUE(fs::is_fifo(fs::symlink_status(target)));
      break;
    case TargetKind::kDevice:
      EXPECT_FALSE(reported) << said;
      EXPECT_TRUE(fs::is_character_file(fs::symlink_status(target)));
      break;
    case TargetKind::kReadOnly:
      EXPECT_TRUE(reported || row.fails_silently) << said;
      EXPECT_EQ(Contents(target), "old");
      break;
    case TargetKind::kFolder:
      FAIL() << "not among kTargetKinds";
  }
  for (const fs::path& path : FilesBelow(work.root())) {
    if (path == target || path.parent_path() == work.root() || path.extension() == ".lock") {
      continue;
    }
    if (kind == TargetKind::kDanglingLink && path == elsewhere / "missing") continue;
    EXPECT_TRUE(before.contains(path)) << "left behind: " << path;
  }
}

// A crypt or decrypt ended by a signal while it writes, its source a FIFO
// fed from here far beyond what the pipe holds, so that it is surely writing
// then: nothing is left beside the output, which keeps its old content.
struct KillCase {
  std::string row;     // "envelope" or "decrypted_file"
  std::string source;  // the row's input, relative to the temporary folder
  int signal;
  bool unnamed_files;  // whether the file system makes files without a name
  std::string reason;
};

const KillCase kKillCases[] = {
    {"envelope", "work/doc.txt", SIGKILL, true, "crypt_killed"},
    {"envelope", "work/doc.txt", SIGTERM, true, "crypt_terminated"},
    {"envelope", "work/doc.txt", SIGTERM, false, "crypt_terminated_writing_a_named_file"},
    {"envelope", "work/doc.txt", SIGINT, false, "crypt_interrupted_writing_a_named_file"},
    {"decrypted_file", "doc.enc", SIGKILL, true, "decrypt_killed"},
    {"decrypted_file", "doc.enc", SIGTERM, true, "decrypt_terminated"},
    {"decrypted_file", "doc.enc", SIGTERM, false, "decrypt_terminated_writing_a_named_file"},
    {"decrypted_file", "doc.enc", SIGINT, false, "decrypt_interrupted_writing_a_named_file"},
};

void PrintTo(const KillCase& test, std::ostream* out) {
  *out << test.reason;
}

constexpr std::size_t kFed = 8u << 20;

const Row& RowNamed(const std::string& name) {
  for (const Row& row : Rows()) {
    if (row.name == name) return row;
  }
  throw std::runtime_error("no row " + name);
}

// The names of the files the process has open in `folder`.
std::vector<std::string> OpenIn(pid_t process, const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(process) + "/fd")) {
    std::error_code error;
    const fs::path open = fs::read_symlink(entry.path(), error);
    if (!error && open.parent_path() == folder) names.push_back(open.filename());
  }
  return names;
}

class StoppedOutputs : public ::testing::TestWithParam<KillCase> {};

TEST_P(StoppedOutputs, LeaveNothingBesideTheOutput) {
  const KillCase& test = GetParam();
  const Row& row = RowNamed(test.row);
  Work work;
  // decrypt's envelope is made of this content by the row.
  std::string content(kFed, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + i / 4093);
  Write(work.work() / "doc.txt", content);
  row.prepare(work);
  const fs::path source = work.root() / test.source;
  const fs::path target = work.root() / row.target;
  const std::string fed = Contents(source).value_or("");
  ASSERT_GE(fed.size(), kFed);
  fs::remove(source);
  ASSERT_EQ(::mkfifo(source.c_str(), 0600), 0) << std::strerror(errno);
  const std::vector<std::string> command = row.command(work);
  if (!test.unnamed_files) {
    work.profile().SetVariable("LD_PRELOAD", Preload());
    work.profile().SetVariable("ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0");
    work.profile().SetVariable("VARNOCK_NO_UNNAMED_FILES", "1");
  }
  const std::set<fs::path> before = FilesBelow(work.root());
  const pid_t child = work.profile().Start(command, "/dev/null");

  // The child opens its source before its output; until then nobody reads.
  int feed = -1;
  while ((feed = ::open(source.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0 && errno == ENXIO) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, WNOHANG), 0) << "the command ended before it read";
    ::sched_yield();
  }
  ASSERT_GE(feed, 0) << std::strerror(errno);
  ::fcntl(feed, F_SETFL, 0);
  // All but the last block: once the pipe has taken it, the child has read
  // and written many blocks and waits for the rest.
  const std::size_t first = fed.size() - 262144;
  for (std::size_t done = 0; done < first;) {
    const ssize_t count = ::write(feed, fed.data() + done, first - done);
    ASSERT_GT(count, 0) << std::strerror(errno);
    done += static_cast<std::size_t>(count);
  }
  if (test.unnamed_files) {
    std::vector<std::string> unnamed;
    for (const std::string& name : OpenIn(child, target.parent_path())) {
      if (name.starts_with("#") && name.ends_with(" (deleted)")) unnamed.push_back(name);
    }
    EXPECT_EQ(unnamed.size(), 1u) << "the output is written to a file without a name";
  } else {
    std::vector<std::string> temporary;
    for (const fs::path& path : FilesBelow(target.parent_path())) {
      if (path.filename().string().starts_with(".varnock-")) temporary.push_back(path.filename());
    }
    ASSERT_EQ(temporary.size(), 1u) << "the output is written to a named file";
    struct stat status {};
    ASSERT_EQ(::stat((target.parent_path() / temporary[0]).c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u) << "a named temporary file is private";
  }

  ASSERT_EQ(::kill(child, test.signal), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::close(feed);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit code " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), test.signal) << "ended as the signal's default action ends it";
  EXPECT_EQ(Contents(target), "old");
  for (const fs::path& path : FilesBelow(work.root())) {
    EXPECT_TRUE(path.parent_path() == work.root() || before.contains(path))
        << "left behind: " << path;
  }
}

// signURI's working files are named, for the signing and the transfers to
// reach them: a termination while it fetches removes them.
TEST(StoppedSignUri, LeavesNoWorkingFile) {
  const varnock::testing::TestHttpServer silent([](const varnock::testing::HttpExchange&) {
    return varnock::testing::HttpReply{.silent = true};
  });
  Work work;
  const pid_t child = work.profile().Start(
      {"call", "signer", "signURI", silent.Origin() + "/doc", work.work() / "doc.sig", "Signer"},
      "/dev/null");
  // The working files are made before the document is fetched.
  while (silent.Requests().empty()) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, WNOHANG), 0) << "the command ended before it fetched";
    ::sched_yield();
  }
  const fs::path working = work.profile().data_home() / "VarnockURI";
  EXPECT_EQ(FilesBelow(working).size(), 2u);
  ASSERT_EQ(::kill(child, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_TRUE(FilesBelow(working).empty());
}

INSTANTIATE_TEST_SUITE_P(Outputs, StoppedOutputs, ::testing::ValuesIn(kKillCases), ReasonName());

// A PFX import that fails midway keeps what it reported on standard output
// (the key with its certificate in "MY", then each certificate of the chain)
// and nothing more: the key is there exactly when "MY" lists its certificate.
TEST(PfxImportFailures, WhatTheImportListedIsWhatItKept) {
  const Row import{"pfx_import", [](Work&) {},
                   [](Work& w) {
                     return std::vector<std::string>{
                         "profile",         "import-pfx",          "--trust-root",
                         "--password-file", w.work() / "password", w.work() / "user.pfx"};
                   },
                   "user/stores"};
  Counts counts;
  {
    Work work;
    ASSERT_EQ(RunFailing(work, import, "", &counts).exit_code, 0);
  }
  ASSERT_GE(counts.write, 3) << "the key, \"MY\" and \"ROOT\" at least";
  for (long n = 1; n <= counts.write; ++n) {
    SCOPED_TRACE("write:" + std::to_string(n));
    Work work;
    const Outcome outcome = RunFailing(work, import, "write:" + std::to_string(n), nullptr);
    const bool keys =
        fs::exists(work.root() / "user/keys") && !FilesBelow(work.root() / "user/keys").empty();
    const std::string personal = work.Must({"profile", "list", "MY"});
    const std::string chain =
        work.Must({"profile", "list", "ROOT"}) + work.Must({"profile", "list", "CA"});
    const bool listed_personal = outcome.out.find("MY\t") != std::string::npos;
    const bool listed_chain = outcome.out.find("ROOT\t") != std::string::npos;
    EXPECT_EQ(keys, listed_personal) << outcome.out << outcome.err;
    EXPECT_EQ(!personal.empty(), listed_personal) << outcome.out << outcome.err;
    EXPECT_EQ(!chain.empty(), listed_chain) << outcome.out << outcome.err;
    if (!listed_chain) {
      EXPECT_NE(outcome.exit_code, 0) << "a chain that was not imported is a failure";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Outputs, OutputFailures, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<Row>& param) {
                           // The row's name becomes part of the test's name, so it must be unique
                           // and made of letters, digits and underscores.
                           return param.param.name;
                         });

INSTANTIATE_TEST_SUITE_P(Outputs, OutputTargets,
                         ::testing::Combine(::testing::ValuesIn(Rows()),
                                            ::testing::ValuesIn(kTargetKinds)),
                         [](const ::testing::TestParamInfo<TargetCase>& param) {
                           return std::get<0>(param.param).name + "_" +
                                  TargetKindName(std::get<1>(param.param));
                         });

}  // namespace
}  // namespace varnock::test
