// The diagnostic log as a user reads it: VARNOCK_LOG names a file in the
// profile, and each run of varnock appends its lines there.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "run_varnock.h"
#include "tests/support/test_http_server.h"
#include "tests/support/test_pki.h"
#include "tests/support/time_stamp_server.h"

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

  // The first entry that starts with `start`; "" when none does.
  std::string EntryStartingWith(const std::string& start) const {
    const std::vector<std::string> entries = Entries();
    const auto found = std::find_if(entries.begin(), entries.end(), [&](const std::string& entry) {
      return entry.starts_with(start);
    });
    return found == entries.end() ? "" : *found;
  }

  VarnockProfile m_profile;
};

std::string Repeated(const std::string& text, int count) {
  std::string repeated;
  for (int i = 0; i < count; ++i) repeated += text;
  return repeated;
}

struct LoggedText {
  const char* reason;
  std::string argument;
  std::string shown;  // as the call's line shows it between the quotes
};

class LoggedTexts : public DiagnosticLog, public ::testing::WithParamInterface<LoggedText> {};

TEST_P(LoggedTexts, StayOnTheirLineCutOnACharacterAndEscaped) {
  const Outcome outcome = m_profile.Run({"call", "helper", "fileExists", GetParam().argument});
  EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
  const std::vector<std::string> entries = Entries();
  ASSERT_EQ(entries.size(), 1u) << "one call, one line";
  EXPECT_TRUE(
      entries[0].starts_with("call helper.fileExists(\"" + GetParam().shown + "\") -> False in "))
      << entries[0];
}

INSTANTIATE_TEST_SUITE_P(
    Host, LoggedTexts,
    ::testing::Values(
        LoggedText{"Cyrillic at the cut", Repeated("a", 199) + "Жук", Repeated("a", 199) + "Ж..."},
        LoggedText{"more than two hundred letters of two octets each", Repeated("ж", 201),
                   Repeated("ж", 200) + "..."},
        LoggedText{"a line feed", "a\nb", "a\\nb"}, LoggedText{"CR LF", "a\r\nb", "a\\r\\nb"},
        LoggedText{"a tab", "a\tb", "a\\tb"},
        LoggedText{"another control character",
                   "a\x01"
                   "b",
                   "a\\x01b"},
        LoggedText{"an escape sequence and DEL", "\x1B[31mred\x7F", "\\x1B[31mred\\x7F"},
        LoggedText{"a backslash, so that its own escapes read back", "dir\\new", "dir\\\\new"},
        LoggedText{"a forged log line",
                   "x\n2027-01-05T05:02:33.230Z 4242 call signer.signFile(\"doc.txt\") -> \"\" in "
                   "1.000 ms",
                   "x\\n2027-01-05T05:02:33.230Z 4242 call signer.signFile(\"doc.txt\") -> \"\" in "
                   "1.000 ms"}),
    ReasonName());

TEST_F(DiagnosticLog, AWrongPfxPasswordLogsOpenSslsReason) {
  using namespace varnock::testing;
  const TestAuthority root =
      TestAuthority::CreateRoot(CertificateSpec().WithSubject(Name().CommonName("Root")));
  const TestCertificate user = root.Issue(CertificateSpec().WithSubject(Name().CommonName("User")));
  const std::string pfx = (m_profile.root() / "user.pfx").string();
  WriteFile(pfx, MakePfx(user, {}, "password"));
  const std::string document = (m_profile.root() / "doc.txt").string();
  varnock::testing::WriteFile(document, "signed\n");

  const Outcome outcome = m_profile.Run(
      {"call", "signer", "signFileWithPfx", document, document + ".sig", pfx, "wrong"});
  EXPECT_EQ(outcome.out, "Неверный пароль к файлу Pfx\n") << outcome.err;
  const std::vector<std::string> entries = Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0], "platform failure 80070056: PKCS12_verify_mac: mac verify failure");
  EXPECT_TRUE(entries[1].starts_with("call signer.signFileWithPfx(\"" + document + "\", \"" +
                                     document + ".sig\", \"" + pfx +
                                     "\", ***) -> \"Неверный пароль к файлу Pfx\" in "))
      << entries[1];
}

TEST_F(DiagnosticLog, ASignatureThatReplacesAnotherLogsNoFailure) {
  using namespace varnock::testing;
  const TestAuthority root =
      TestAuthority::CreateRoot(CertificateSpec().WithSubject(Name().CommonName("Root")));
  const TestCertificate user = root.Issue(
      CertificateSpec().WithSubject(Name().CommonName("User")).WithKeyUsage({"digitalSignature"}));
  const std::string pfx = (m_profile.root() / "user.pfx").string();
  WriteFile(pfx, MakePfx(user, {root.Certificate()}, "password"));
  const std::string document = (m_profile.root() / "doc.txt").string();
  WriteFile(document, "signed\n");
  WriteFile(document + ".sig", "an older signature\n");

  const Outcome outcome = m_profile.Run(
      {"call", "signer", "signFileWithPfx", document, document + ".sig", pfx, "password"});
  EXPECT_EQ(outcome.out, "\n") << outcome.err;
  const std::vector<std::string> entries = Entries();
  ASSERT_EQ(entries.size(), 1u) << "the name the new signature met is no failure: " << entries[0];
  EXPECT_TRUE(entries[0].starts_with("call signer.signFileWithPfx(")) << entries[0];
}

TEST_F(DiagnosticLog, AFailureThatKnowsNoCauseWritesNoPlatformLine) {
  const std::string junk = (m_profile.root() / "junk.enc").string();
  varnock::testing::WriteFile(junk, "no envelope\n");
  const Outcome outcome =
      m_profile.Run({"call", "cryptor", "decrypt", junk, (m_profile.root() / "junk.txt").string()});
  EXPECT_EQ(outcome.out, "2148086027\n") << outcome.err;  // CRYPT_E_ASN1_BADTAG
  const std::vector<std::string> entries = Entries();
  ASSERT_EQ(entries.size(), 1u) << entries[0];
  EXPECT_TRUE(entries[0].starts_with("call cryptor.decrypt(")) << entries[0];
}

// A signature made by the host with a PFX of the test PKI, for the
// time-stamp requests below.
class TimeStampLog : public DiagnosticLog {
 protected:
  void SetUp() override {
    using namespace varnock::testing;
    const TestAuthority root =
        TestAuthority::CreateRoot(CertificateSpec().WithSubject(Name().CommonName("Root")));
    const TestCertificate user = root.Issue(CertificateSpec()
                                                .WithSubject(Name().CommonName("User"))
                                                .WithKeyUsage({"digitalSignature"}));
    const std::string pfx = (m_profile.root() / "user.pfx").string();
    WriteFile(pfx, MakePfx(user, {root.Certificate()}, "password"));
    const std::string document = (m_profile.root() / "doc.txt").string();
    varnock::testing::WriteFile(document, "signed\n");
    const Outcome signed_document = m_profile.Run(
        {"call", "signer", "signFileWithPfx", document, m_signature, pfx, "password"});
    ASSERT_EQ(signed_document.out, "\n") << signed_document.err;
  }

  // Asks for a token over the signature; the log's line of the failure.
  std::string FailedRequest(const std::string& url) const {
    const Outcome outcome = m_profile.Run({"call", "signer", "putTimeStamp", m_signature, url});
    EXPECT_EQ(outcome.out, "Ошибка получения штампа времени: \"" + url + "\".\n") << outcome.err;
    return EntryStartingWith("time-stamp ");
  }

  const std::string m_signature = (m_profile.root() / "doc.txt.sig").string();
};

TEST_F(TimeStampLog, AServerThatCannotBeReachedLogsTheTransfersError) {
  const varnock::testing::ClosedLoopbackPort closed;
  const std::string url = closed.Origin() + "/tsa";
  EXPECT_EQ(FailedRequest(url), "time-stamp \"" + url +
                                    "\" failed: Ошибка отправки или получения данных с сервера . "
                                    "Код ошибки 12029");
}

TEST_F(TimeStampLog, ARefusalLogsThatTheResponseHeldNoToken) {
  varnock::testing::TimeStampServer tsa;
  tsa.SetAnswer(varnock::testing::TimeStampServer::Answer::kRejection);
  const std::string entry = FailedRequest(tsa.Url());
  EXPECT_TRUE(entry.starts_with("time-stamp \"" + tsa.Url() + "\" failed: the response ("))
      << entry;
  EXPECT_TRUE(entry.ends_with(" octets) is no granted one with a token for this request")) << entry;
}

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
