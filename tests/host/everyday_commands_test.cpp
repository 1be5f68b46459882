// The everyday commands run as a child process: each command's exit codes
// over good and bad inputs (a tampered file, the wrong recipient, a revoked
// signer, no such file, bad usage), and --version against the project's.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "tests/host/run_varnock.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_pki.h"
#include "tests/support/time_stamp_server.h"

namespace varnock {
namespace {

using namespace varnock::testing;
using test::Outcome;
using test::VarnockProfile;
namespace fs = std::filesystem;

// Builds a small certificate chain in memory, sets up profiles from it through the program's own
// import commands, then runs commands there and compares exit codes, printed text and files. The
// chain is a root, an intermediate and users issued by the intermediate, with the root,
// intermediate and main signer kept for the whole process so that certificates, CRLs and profiles
// agree. Table rows pick a setup, have their placeholders expanded to real paths and check one
// exit code. The separate tests look at output as well. Most of them share the valid profile, so
// whatever one test leaves there is seen by later ones; tests that add a signing certificate make
// a profile of their own.
const TestAuthority& Root() {
  static const TestAuthority root =
      TestAuthority::CreateRoot(CertificateSpec().WithSubject(Name().CommonName("Everyday Root")));
  return root;
}

const TestAuthority& Intermediate() {
  // Calling Root() inside the initializer makes the root exist first, whichever test asks first.
  // The reference to the static is handed out so that CRLs and user certificates come from the
  // same issuer.
  static const TestAuthority intermediate = Root().IssueAuthority(
      CertificateSpec().WithSubject(Name().CommonName("Everyday Intermediate")));
  return intermediate;
}

// Issues a new certificate at each call, so a caller that needs the same one twice must keep it.
// Both key usages are set because the same certificate signs documents and receives envelopes.
TestCertificate MakeUser(const std::string& common_name) {
  return Intermediate().Issue(CertificateSpec()
                                  .WithSubject(Name().CommonName(common_name))
                                  .WithKeyUsage({"digitalSignature", "keyEncipherment"}));
}

const TestCertificate& Signer() {
  // Kept once per process: the certificate packed into each PFX must be the very one that the
  // revoking CRL lists, or kRevoked would revoke something else.
  static const TestCertificate signer = MakeUser("Everyday Signer");
  return signer;
}

// Copies the stream buffer whole, in binary mode, so line ends and zero bytes stay as they are. A
// file that cannot be opened gives an empty string, so check first that the file was made.
std::string ReadText(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

void WriteText(const fs::path& path, const std::string& text) {
  WriteFile(path.string(), Bytes(text.begin(), text.end()));
}

// How a profile is set up: the signer's key and certificate from a PFX,
// with its intermediate, always; the root trusted in "ROOT" (in "CA" only for
// kUntrustedRoot); the CRLs of both authorities but for kNoCrls, the
// intermediate's listing the signer for kRevoked. doc.txt and its signature
// doc.sig, made with whatever validation the setup allows (the signer's
// certificate alone for kUntrustedRoot).
enum class Setup { kValid, kRevoked, kNoCrls, kUntrustedRoot };

class SigningProfile {
 public:
  explicit SigningProfile(Setup setup) {
    // Read once, so both CRLs get the same period: from an hour before now to 30 * 86400 = 2592000
    // seconds after it.
    const std::time_t now = std::time(nullptr);
    WriteText(Path("root.pem"), Root().Certificate().Pem());
    WriteFile(Path("signer.pfx"), MakePfx(Signer(), {Intermediate().Certificate()}, "secret"));
    // The PFX is sealed with "secret" while the file ends in a newline; the import below must
    // still exit 0, so the line end is not part of the password.
    WriteText(Path("password"), "secret\n");
    const bool revoked = setup == Setup::kRevoked;
    // Both CRL files are written in every setup. Only the imports further down decide whether the
    // profile knows them.
    WriteFile(Path("root.crl"), Root().IssueCrl({}, now - 3600, now + 30 * 86400));
    // Both branches of the conditional need one type: std::vector{Signer()} deduces a vector of
    // one TestCertificate, and the other branch spells out the empty vector.
    WriteFile(
        Path("intermediate.crl"),
        Intermediate().IssueCrl(revoked ? std::vector{Signer()} : std::vector<TestCertificate>(),
                                now - 3600, now + 30 * 86400));
    Expect({"profile", "import", setup == Setup::kUntrustedRoot ? "CA" : "ROOT", Path("root.pem")});
    const Outcome imported =
        Expect({"profile", "import-pfx", "--password-file", Path("password"), Path("signer.pfx")});
    // Skips the three characters of "MY" and the tab, then takes the 32 of the UID. The "#" in
    // front makes it a selector that --cert and --to accept, so m_uid can be passed on as it is.
    m_uid = "#" + imported.out.substr(3, 32);  // "MY\t" UID TAB subject
    if (setup != Setup::kNoCrls) {
      Expect({"profile", "import-crl", Path("root.crl")});
      Expect({"profile", "import-crl", Path("intermediate.crl")});
    }
    WriteText(Path("doc.txt"), "A document to sign.\n");
    std::vector<std::string> sign = {"sign",   Path("doc.txt"),
                                     "-o",     Path("doc.sig"),
                                     "--cert", (setup == Setup::kUntrustedRoot ? "!" : "") + m_uid};
    // Plain signing fails in these setups: the table below expects 1 for the revoked signer, 3
    // without CRLs and 1 for the untrusted root. The constructor needs doc.sig in all of them, so
    // validation is turned off.
    if (setup != Setup::kValid) sign.push_back("--no-validate");
    Expect(sign);
  }

  // Only joins the name to the profile's folder and does not look whether the file exists, which
  // lets the cases name missing files the same way.
  std::string Path(const std::string& name) const { return (m_profile.root() / name).string(); }
  const std::string& uid() const { return m_uid; }
  VarnockProfile& profile() { return m_profile; }
  Outcome Run(const std::vector<std::string>& arguments) const { return m_profile.Run(arguments); }
  // For steps that must succeed. It uses EXPECT_EQ since the ASSERT macros need a function
  // returning void, so after a failure the caller goes on with whatever output there was.
  Outcome Expect(const std::vector<std::string>& arguments) const {
    Outcome outcome = m_profile.Run(arguments);
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    return outcome;
  }

 private:
  VarnockProfile m_profile;
  // Holds the leading "#" too, unlike the bare UID that the import prints.
  std::string m_uid;
};

// Shared by the fixture, the kValid rows and most single tests. It must keep exactly one signing
// certificate with its key: several cases sign without --cert and would exit 2 if there were a
// second.
SigningProfile& Good() {
  static SigningProfile profile(Setup::kValid);
  return profile;
}

// The profile of a setup, made once per test process.
SigningProfile& ProfileOf(Setup setup) {
  // The valid setup is Good() itself and not a second profile, since SetUpTestSuite puts
  // tampered.txt, doc.enc and other.enc only there.
  if (setup == Setup::kValid) return Good();
  static std::map<Setup, SigningProfile> profiles;
  // The first argument is the key, the second goes to the SigningProfile constructor. The profile
  // is built in place and only if the key is new, and a map never moves its elements, so the
  // returned reference stays good as other setups are added.
  return profiles.try_emplace(setup, setup).first->second;
}

// The files the cases work on, made once in the good profile: a tampered
// copy of the document, an envelope for the signer and one for a
// certificate whose key is not here.
class EverydayCommands : public ::testing::Test {
 protected:
  // GoogleTest calls this before the first test of each suite using the fixture, EverydayCommands
  // as well as ExitCodes. When both run in one process, the second call writes the files again and
  // issues a new "Everyday Other".
  static void SetUpTestSuite() {
    SigningProfile& good = Good();
    // Same length as doc.txt, with only the full stop changed to an exclamation mark, so a check
    // of the size alone would not notice.
    WriteText(good.Path("tampered.txt"), "A document to sign!\n");
    good.Expect({"encrypt", good.Path("doc.txt"), "--to", good.uid(), "-o", good.Path("doc.enc")});
    // Only the certificate's PEM reaches the profile. Its private key is never written out, which
    // is why other.enc cannot be opened there.
    const TestCertificate other = MakeUser("Everyday Other");
    WriteText(good.Path("other.pem"), other.Pem());
    const Outcome imported =
        good.Expect({"profile", "import", "TrustedPeople", good.Path("other.pem")});
    // For a plain certificate the UID starts the line, so the cut is at 0 and not at 3 as after
    // the PFX import.
    good.Expect({"encrypt", good.Path("doc.txt"), "--to", "#" + imported.out.substr(0, 32), "-o",
                 good.Path("other.enc")});
  }
};

struct Case {
  const char* reason;
  Setup setup;
  // "{NAME}" stands for the profile's file NAME, "{good:NAME}" for that of
  // the valid setup's profile, "{uid}" for the signer.
  std::vector<std::string> arguments;
  // Across the table, 0 means done or valid, and 1 a verdict against the input, such as a tampered
  // file, a revoked signer or the wrong recipient. 2 is bad usage, and 3 means that something
  // needed was not there or could not be used, such as a file, a certificate or a CRL.
  int exit_code;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// Without it a failing row would be shown as raw bytes.
void PrintTo(const Case& row, std::ostream* out) {
  *out << row.reason;
}

// Works on its own copy of the words, so the table's rows stay unchanged. Only a whole argument is
// replaced; a placeholder inside a longer word is passed on literally.
std::vector<std::string> Expanded(const SigningProfile& profile, std::vector<std::string> words) {
  for (std::string& word : words) {
    // Both special forms must be tested before the general one, which would otherwise take "{uid}"
    // for a file named "uid".
    if (word == "{uid}") {
      word = profile.uid();
    } else if (word.starts_with("{good:")) {
      // Drops the 6 characters of "{good:" and the closing brace: "{good:doc.txt}" has 14
      // characters, so substr(6, 7) gives "doc.txt".
      word = Good().Path(word.substr(6, word.size() - 7));
    } else if (word.starts_with('{') && word.ends_with('}')) {
      word = profile.Path(word.substr(1, word.size() - 2));
    }
  }
  return words;
}

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test beside the one EverydayCommands already has.
class ExitCodes : public EverydayCommands, public ::testing::WithParamInterface<Case> {};

TEST_P(ExitCodes, TellTheVerdictFromAFailure) {
  // Rows with the same setup run in the same profile, so an output written by one row is still
  // there for the next. Both output streams go into the failure message, as a verdict may be on
  // either.
  SigningProfile& profile = ProfileOf(GetParam().setup);
  const Outcome outcome = profile.Run(Expanded(profile, GetParam().arguments));
  EXPECT_EQ(outcome.exit_code, GetParam().exit_code) << outcome.out << outcome.err;
}

// Many rows come in pairs that differ in one thing, so that the code can be traced to it. A
// revoked signer gives 1 and missing CRLs give 3, yet both turn to 0 once validation or revocation
// checking is off. The two "{good:...}" rows verify the same signature with the same options: 1
// where the root is only in "CA", 0 where it is in "ROOT". When adding a kValid row, leave
// doc.txt, doc.sig and the envelopes unchanged, as other rows and tests read them.
INSTANTIATE_TEST_SUITE_P(
    Commands, ExitCodes,
    ::testing::Values(
        Case{"sign with the only certificate",
             Setup::kValid,
             {"sign", "{doc.txt}", "-o", "{a.sig}"},
             0},
        Case{"sign with the options after the file",
             Setup::kValid,
             {"sign", "{doc.txt}", "--cert", "{uid}", "-o", "{b.sig}"},
             0},
        Case{"sign several files in one batch",
             Setup::kValid,
             {"sign", "--cert", "{uid}", "{doc.txt}", "{tampered.txt}"},
             0},
        Case{"sign a missing file", Setup::kValid, {"sign", "{missing.txt}"}, 3},
        Case{"sign an unknown certificate",
             Setup::kValid,
             {"sign", "{doc.txt}", "--cert", "#00"},
             3},
        Case{"sign with a revoked signer",
             Setup::kRevoked,
             {"sign", "{doc.txt}", "-o", "{r.sig}"},
             1},
        Case{"sign revoked without validation",
             Setup::kRevoked,
             {"sign", "--no-validate", "{doc.txt}", "-o", "{revoked.sig}"},
             0},
        Case{"sign without files", Setup::kValid, {"sign", "--cert", "{uid}"}, 2},
        Case{"sign two files into one signature",
             Setup::kValid,
             {"sign", "{doc.txt}", "{tampered.txt}", "-o", "{x.sig}"},
             2},
        Case{"sign with an unknown option", Setup::kValid, {"sign", "{doc.txt}", "--fast"}, 2},
        Case{"sign with a PFX",
             Setup::kValid,
             {"sign", "{doc.txt}", "--pfx", "{signer.pfx}", "--password-file", "{password}", "-o",
              "{pfx.sig}"},
             0},
        Case{"sign with a PFX and no password file",
             Setup::kValid,
             {"sign", "{doc.txt}", "--pfx", "{signer.pfx}", "--password-file", "{none}"},
             3},
        Case{"sign without CRLs", Setup::kNoCrls, {"sign", "{doc.txt}", "-o", "{n.sig}"}, 3},
        Case{"sign without CRLs nor validation",
             Setup::kNoCrls,
             {"sign", "--no-validate", "{doc.txt}", "-o", "{n.sig}"},
             0},
        Case{"sign with an untrusted root",
             Setup::kUntrustedRoot,
             {"sign", "{doc.txt}", "-o", "{u.sig}"},
             1},
        Case{"verify a good signature", Setup::kValid, {"verify", "{doc.txt}", "{doc.sig}"}, 0},
        Case{"verify options first",
             Setup::kValid,
             {"verify", "--root-check", "--json", "{doc.txt}", "{doc.sig}"},
             0},
        Case{"verify a tampered file", Setup::kValid, {"verify", "{tampered.txt}", "{doc.sig}"}, 1},
        Case{"verify a file as its own signature",
             Setup::kValid,
             {"verify", "{doc.txt}", "{doc.txt}"},
             1},
        Case{"verify a missing signature",
             Setup::kValid,
             {"verify", "{doc.txt}", "{missing.sig}"},
             3},
        Case{"verify files after the end of the options",
             Setup::kValid,
             {"verify", "--root-check", "--", "{doc.txt}", "{doc.sig}"},
             0},
        Case{"verify with a value for a flag",
             Setup::kValid,
             {"verify", "--json=yes", "{doc.txt}", "{doc.sig}"},
             2},
        Case{"verify with an option given twice",
             Setup::kValid,
             {"verify", "--json", "--json", "{doc.txt}", "{doc.sig}"},
             2},
        Case{"verify with one file", Setup::kValid, {"verify", "{doc.txt}"}, 2},
        Case{"verify a revoked signer", Setup::kRevoked, {"verify", "{doc.txt}", "{doc.sig}"}, 1},
        Case{"verify a revoked signer without revocation",
             Setup::kRevoked,
             {"verify", "{doc.txt}", "{doc.sig}", "--no-revocation"},
             0},
        Case{"verify without CRLs", Setup::kNoCrls, {"verify", "{doc.txt}", "{doc.sig}"}, 3},
        Case{"verify without CRLs nor revocation",
             Setup::kNoCrls,
             {"verify", "--no-revocation", "{doc.txt}", "{doc.sig}"},
             0},
        Case{"verify a signature without its root",
             Setup::kUntrustedRoot,
             {"verify", "--no-revocation", "{doc.txt}", "{doc.sig}"},
             1},
        Case{"verify a root that is not trusted",
             Setup::kUntrustedRoot,
             {"verify", "--root-check", "--no-revocation", "{good:doc.txt}", "{good:doc.sig}"},
             1},
        Case{"verify the same root trusted",
             Setup::kValid,
             {"verify", "--root-check", "--no-revocation", "{good:doc.txt}", "{good:doc.sig}"},
             0},
        Case{"encrypt for nobody known",
             Setup::kValid,
             {"encrypt", "{doc.txt}", "--to", "#00", "-o", "{nobody.enc}"},
             3},
        Case{"encrypt without recipient",
             Setup::kValid,
             {"encrypt", "{doc.txt}", "-o", "{x.enc}"},
             2},
        Case{"encrypt without output", Setup::kValid, {"encrypt", "{doc.txt}", "--to", "{uid}"}, 2},
        Case{"decrypt for the signer",
             Setup::kValid,
             {"decrypt", "{doc.enc}", "-o", "{doc.out}"},
             0},
        Case{"decrypt for the wrong recipient",
             Setup::kValid,
             {"decrypt", "{other.enc}", "-o", "{other.out}"},
             1},
        Case{"decrypt what is no envelope",
             Setup::kValid,
             {"decrypt", "{doc.txt}", "-o", "{x.out}"},
             1},
        Case{"decrypt a missing file",
             Setup::kValid,
             {"decrypt", "{missing.enc}", "-o", "{x.out}"},
             3},
        Case{"decrypt without output", Setup::kValid, {"decrypt", "{doc.enc}"}, 2},
        Case{"stamp without a server", Setup::kValid, {"stamp", "{doc.sig}"}, 2},
        Case{"stamp a missing signature",
             Setup::kValid,
             {"stamp", "{missing.sig}", "--tsa", "http://127.0.0.1:9/tsa"},
             3},
        Case{"request with a bad key length",
             Setup::kValid,
             {"request", "CN=Somebody", "--bits", "many"},
             2},
        Case{"install a missing file", Setup::kValid, {"install", "{missing.pem}"}, 3},
        Case{"install what is no certificate", Setup::kValid, {"install", "{doc.txt}"}, 3}),
    test::ReasonName());

TEST_F(EverydayCommands, SignPrintsEachSignatureAndVerifyAcceptsThem) {
  SigningProfile& profile = Good();
  WriteText(profile.Path("one.txt"), "one\n");
  WriteText(profile.Path("two.txt"), "two\n");
  // No -o and no --cert: each signature goes beside its file with ".sig" added, and the profile's
  // single signing certificate is picked.
  const Outcome signed_both =
      profile.Run({"sign", profile.Path("one.txt"), profile.Path("two.txt")});
  ASSERT_EQ(signed_both.exit_code, 0) << signed_both.err;
  // One path per line and in the order of the arguments, compared exactly so that extra text on
  // standard output also fails.
  EXPECT_EQ(signed_both.out,
            profile.Path("one.txt") + ".sig\n" + profile.Path("two.txt") + ".sig\n");
  for (const char* name : {"one.txt", "two.txt"}) {
    const Outcome verified =
        profile.Run({"verify", profile.Path(name), profile.Path(name) + ".sig"});
    EXPECT_EQ(verified.exit_code, 0) << verified.err;
    EXPECT_EQ(verified.out, "valid\n");
  }
}

// The verdict goes to standard error and standard output stays empty, so a script that looks for
// "valid" there finds nothing.
TEST_F(EverydayCommands, VerifyPrintsTheMembersMessage) {
  SigningProfile& profile = Good();
  const Outcome outcome =
      profile.Run({"verify", profile.Path("tampered.txt"), profile.Path("doc.sig")});
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_EQ(outcome.out, "");
  // The Russian text says that the electronic signature does not match the file.
  EXPECT_EQ(outcome.err, "ЭП не соответствует файлу.\n");
}

TEST_F(EverydayCommands, DecryptGivesBackTheDocument) {
  SigningProfile& profile = Good();
  const Outcome outcome =
      profile.Run({"decrypt", profile.Path("doc.enc"), "-o", profile.Path("plain.txt")});
  // Must stop here on failure: without plain.txt the comparison below would read an empty string
  // and hide the real cause.
  ASSERT_EQ(outcome.exit_code, 0) << outcome.err;
  EXPECT_EQ(ReadText(profile.Path("plain.txt")), ReadText(profile.Path("doc.txt")));
}

TEST_F(EverydayCommands, StampAddsATokenThatTheReportShows) {
  SigningProfile& profile = Good();
  TimeStampServer server;
  // The stamped signature goes to a file of its own, so doc.sig stays unstamped for the other
  // tests. The server object has to live until this run has ended.
  const Outcome stamped = profile.Run(
      {"stamp", profile.Path("doc.sig"), "--tsa", server.Url(), "-o", profile.Path("stamped.sig")});
  ASSERT_EQ(stamped.exit_code, 0) << stamped.err;
  const Outcome report =
      profile.Run({"verify", "--json", profile.Path("doc.txt"), profile.Path("stamped.sig")});
  ASSERT_EQ(report.exit_code, 0) << report.err;
  // Only the start of the time is fixed, since the stamp's moment changes with each run; the "20"
  // fits any year from 2000 to 2099.
  EXPECT_NE(report.out.find("\"timeStamp\":{\"time\":\"20"), std::string::npos) << report.out;
}

TEST_F(EverydayCommands, StampThatReachesNoServerIsAFailure) {
  SigningProfile& profile = Good();
  TimeStampServer server;
  // The server here is running but set to answer with a rejection. That counts as a failure, 3,
  // and not as a verdict on the signature.
  server.SetAnswer(TimeStampServer::Answer::kRejection);
  const Outcome outcome = profile.Run(
      {"stamp", profile.Path("doc.sig"), "--tsa", server.Url(), "-o", profile.Path("no.sig")});
  EXPECT_EQ(outcome.exit_code, 3);
  // The Russian text says that getting the time stamp failed, and quotes the server's URL exactly
  // as it was given.
  EXPECT_EQ(outcome.err, "Ошибка получения штампа времени: \"" + server.Url() + "\".\n");
}

TEST_F(EverydayCommands, SignWithoutACertificateToChooseNamesTheListing) {
  // A profile with nothing imported. The document is still written, so that the missing
  // certificate is the only thing wrong. The result is 2, as --cert was left out, whereas a --cert
  // that matches nothing gives 3.
  VarnockProfile empty;
  WriteText(empty.root() / "doc.txt", "text\n");
  const Outcome outcome = empty.Run({"sign", (empty.root() / "doc.txt").string()});
  EXPECT_EQ(outcome.exit_code, 2);
  EXPECT_NE(outcome.err.find("no signing certificate with its key; name one with --cert"),
            std::string::npos)
      << outcome.err;
}

TEST(SignCommand, WithSeveralCertificatesSignsWithTheOneNamed) {
  // Builds its own profile because it adds a second signing certificate, which would make signing
  // without --cert ambiguous in the shared one.
  SigningProfile profile(Setup::kValid);
  WriteFile(profile.Path("second.pfx"), MakePfx(MakeUser("Everyday Second"), {}, "secret"));
  profile.Expect({"profile", "import-pfx", "--password-file", profile.Path("password"),
                  profile.Path("second.pfx")});
  const Outcome named = profile.Run({"sign", profile.Path("doc.txt"), "--cert", profile.uid()});
  EXPECT_EQ(named.exit_code, 0) << named.err;
  // The signer and "Everyday Second" make the 2 in the message. The command refuses to choose
  // between them, although the same call with --cert has just succeeded.
  const Outcome unnamed = profile.Run({"sign", profile.Path("doc.txt")});
  EXPECT_EQ(unnamed.exit_code, 2);
  EXPECT_NE(unnamed.err.find("the profile holds 2 signing certificates; name one with --cert"),
            std::string::npos)
      << unnamed.err;
}

TEST_F(EverydayCommands, RequestPrintsTheRequest) {
  SigningProfile& profile = Good();
  const Outcome outcome = profile.Run({"request", "CN=Everyday Requester", "--bits", "1024"});
  ASSERT_EQ(outcome.exit_code, 0) << outcome.err;
  EXPECT_TRUE(outcome.out.starts_with("-----BEGIN NEW CERTIFICATE REQUEST-----")) << outcome.out;
}

TEST(VerifyReport, EscapesQuotesAndControlCharacters) {
  VarnockProfile profile;
  const fs::path root = profile.root();
  // The name holds quotes, a tab, the control character 7 and a final backslash. The \x07 escape
  // ends before the "r" because that is no hexadecimal digit.
  const TestCertificate odd =
      Intermediate().Issue(CertificateSpec()
                               .WithSubject(Name().CommonName("Say \"hi\"\tand\x07ring\\"))
                               .WithKeyUsage({"digitalSignature"}));
  WriteFile((root / "odd.pfx").string(), MakePfx(odd, {Intermediate().Certificate()}, "secret"));
  WriteText(root / "root.pem", Root().Certificate().Pem());
  ASSERT_EQ(profile.Run({"profile", "import", "ROOT", (root / "root.pem").string()}).exit_code, 0);
  WriteText(root / "password", "secret\n");
  WriteText(root / "doc.txt", "text\n");
  ASSERT_EQ(profile
                .Run({"profile", "import-pfx", "--password-file", (root / "password").string(),
                      (root / "odd.pfx").string()})
                .exit_code,
            0);
  // No CRL is imported in this profile, so signing needs --no-validate and the verification below
  // --no-revocation; without CRLs both would otherwise exit 3.
  ASSERT_EQ(profile.Run({"sign", "--no-validate", (root / "doc.txt").string()}).exit_code, 0);
  const Outcome report =
      profile.Run({"verify", "--json", "--no-revocation", (root / "doc.txt").string(),
                   (root / "doc.txt.sig").string()});
  EXPECT_EQ(report.exit_code, 0) << report.err;
  EXPECT_NE(report.out.find(R"("subject":"\"Say \"\"hi\"\"\tand\u0007ring\\\"")"),
            std::string::npos)
      << report.out;
}

TEST(VersionCommand, IsTheProjectVersion) {
  VarnockProfile profile;
  const Outcome outcome = profile.Run({"--version"});
  EXPECT_EQ(outcome.exit_code, 0);
  // The macro is a string literal that the compiler joins with its neighbours, so it has to be
  // defined with its quotes.
  EXPECT_EQ(outcome.out, "varnock " VARNOCK_PROJECT_VERSION "\n");
  // The line break before and the space after pin the whole version: 1.2 would not be found in a
  // text that says 1.25.
  EXPECT_NE(profile.Run({"help"}).out.find("\nThis is varnock " VARNOCK_PROJECT_VERSION " "),
            std::string::npos);
}

}  // namespace
}  // namespace varnock
