// varnock profile, run as a child process: certificate, CRL and PFX import
// into both profiles, listing, export and removal, and a PFX made by the
// openssl command then listed by the signer.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "certs/cert_description.h"
#include "platform/crypt/cert_store.h"
#include "tests/host/run_varnock.h"
#include "tests/support/command.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_pki.h"

namespace varnock {
namespace {

using namespace varnock::testing;
using test::Outcome;
using test::VarnockProfile;
namespace crypt = platform::crypt;
namespace fs = std::filesystem;

const TestAuthority& Root() {
  static const TestAuthority root =
      TestAuthority::CreateRoot(CertificateSpec().WithSubject(Name().CommonName("Profile Root")));
  return root;
}

const TestAuthority& Intermediate() {
  static const TestAuthority intermediate = Root().IssueAuthority(
      CertificateSpec().WithSubject(Name().CommonName("Profile Intermediate")));
  return intermediate;
}

TestCertificate Signer(const std::string& common_name) {
  return Intermediate().Issue(CertificateSpec()
                                  .WithSubject(Name().CommonName(common_name))
                                  .WithKeyUsage({"digitalSignature"}));
}

std::string Text(const Bytes& octets) {
  return std::string(octets.begin(), octets.end());
}

std::string Line(const TestCertificate& cert) {
  return CertField(cert.Context(), "uid") + "\t" + CertField(cert.Context(), "subject");
}

// Points this process at the child's profiles, to look into its stores.
class SameProfiles {
 public:
  explicit SameProfiles(const VarnockProfile& profile)
      : m_user("VARNOCK_USER_PROFILE", (profile.root() / "user").string()),
        m_machine("VARNOCK_MACHINE_PROFILE", (profile.root() / "machine").string()) {}

 private:
  ScopedEnvironment m_user;
  ScopedEnvironment m_machine;
};

TEST(ProfileCommand, CertificateImportListExportRemove) {
  VarnockProfile profile;
  const TestCertificate der_cert = Signer("Der Signer");
  const TestCertificate pem_cert = Signer("Pem Signer");
  WriteFile((profile.root() / "a.cer").string(), der_cert.Der());
  const std::string pem = pem_cert.Pem();
  WriteFile((profile.root() / "b.pem").string(), Bytes(pem.begin(), pem.end()));

  for (const char* location : {"", "--machine"}) {
    SCOPED_TRACE(location);
    auto with_location = [&](std::vector<std::string> words) {
      if (*location != '\0') words.insert(words.begin() + 2, location);
      return words;
    };
    Outcome outcome = profile.Run(
        with_location({"profile", "import", "TrustedPeople", (profile.root() / "a.cer").string()}));
    ASSERT_EQ(outcome.exit_code, 0) << outcome.err;
    EXPECT_EQ(outcome.out, Line(der_cert) + "\n");
    outcome = profile.Run(
        with_location({"profile", "import", "TrustedPeople", (profile.root() / "b.pem").string()}));
    ASSERT_EQ(outcome.exit_code, 0) << outcome.err;

    outcome = profile.Run(with_location({"profile", "list", "trustedpeople"}));
    EXPECT_EQ(outcome.out, Line(der_cert) + "\n" + Line(pem_cert) + "\n");

    const std::string uid = CertField(pem_cert.Context(), "uid");
    outcome = profile.Run(with_location({"profile", "export", "TrustedPeople", uid}));
    EXPECT_EQ(outcome.out, pem);
    const std::string exported = (profile.root() / "exported.cer").string();
    outcome = profile.Run(with_location({"profile", "export", "TrustedPeople", uid, exported}));
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    std::ifstream in(exported, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), Text(pem_cert.Der()));

    outcome = profile.Run(with_location({"profile", "remove", "TrustedPeople", uid}));
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    outcome = profile.Run(with_location({"profile", "list", "TrustedPeople"}));
    EXPECT_EQ(outcome.out, Line(der_cert) + "\n");
    outcome = profile.Run(with_location({"profile", "remove", "TrustedPeople", uid}));
    EXPECT_EQ(outcome.exit_code, 1);
    EXPECT_NE(outcome.err.find("holds no certificate with the uid " + uid), std::string::npos)
        << outcome.err;
  }
}

TEST(ProfileCommand, BadInputs) {
  VarnockProfile profile;
  WriteFile((profile.root() / "junk").string(), Bytes{'j', 'u', 'n', 'k'});
  const struct {
    const char* reason;
    std::vector<std::string> arguments;
    int exit_code;
    const char* message;
  } rows[] = {
      {"a file that is no certificate",
       {"profile", "import", "CA", (profile.root() / "junk").string()},
       1,
       "holds no CERTIFICATE in DER or PEM"},
      {"a file that is not there",
       {"profile", "import", "CA", (profile.root() / "none").string()},
       1,
       "cannot read the file"},
      {"a store name that cannot be one",
       {"profile", "list", "../MY"},
       1,
       "cannot open the store \"../MY\""},
      {"a PFX that is none",
       {"profile", "import-pfx", (profile.root() / "junk").string()},
       1,
       "cannot import the PFX file"},
      {"too few arguments", {"profile", "import", "CA"}, 2, "profile import takes 2 arguments"},
      {"an unknown option",
       {"profile", "list", "--user", "MY"},
       2,
       "profile list has no option --user"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.reason);
    const Outcome outcome = profile.Run(row.arguments);
    EXPECT_EQ(outcome.exit_code, row.exit_code);
    EXPECT_NE(outcome.err.find(row.message), std::string::npos) << outcome.err;
  }
}

TEST(ProfileCommand, PfxIntoBothProfilesThenListed) {
  VarnockProfile profile;
  const TestCertificate user_signer = Signer("User Signer");
  const TestCertificate machine_signer = Signer("Machine Signer");
  WriteFile((profile.root() / "user.pfx").string(),
            MakePfx(user_signer, {Intermediate().Certificate(), Root().Certificate()}, "секрет"));
  WriteFile((profile.root() / "machine.pfx").string(), MakePfx(machine_signer, {}, ""));
  WriteFile((profile.root() / "password").string(),
            Bytes{0xD1, 0x81, 0xD0, 0xB5, 0xD0, 0xBA, 0xD1, 0x80, 0xD0, 0xB5, 0xD1, 0x82, '\n'});
  WriteFile((profile.root() / "empty").string(), Bytes{});

  Outcome outcome =
      profile.Run({"profile", "import-pfx", "--trust-root", "--password-file",
                   (profile.root() / "password").string(), (profile.root() / "user.pfx").string()});
  ASSERT_EQ(outcome.exit_code, 0) << outcome.err;
  EXPECT_EQ(outcome.out, "MY\t" + Line(user_signer) + "\nCA\t" +
                             Line(Intermediate().Certificate()) + "\nROOT\t" +
                             Line(Root().Certificate()) + "\n");
  outcome =
      profile.Run({"profile", "import-pfx", "--machine", "--password-file",
                   (profile.root() / "empty").string(), (profile.root() / "machine.pfx").string()});
  ASSERT_EQ(outcome.exit_code, 0) << outcome.err;
  EXPECT_EQ(outcome.out, "MY\t" + Line(machine_signer) + "\n");

  // The keys are files of mode 0600 in folders of mode 0700.
  for (const char* folder : {"user/keys", "machine/keys"}) {
    const fs::path keys = profile.root() / folder;
    EXPECT_EQ(fs::status(keys).permissions() & fs::perms::all, fs::perms::owner_all);
    for (const auto& entry : fs::directory_iterator(keys)) {
      EXPECT_EQ(entry.status().permissions() & fs::perms::all,
                fs::perms::owner_read | fs::perms::owner_write);
    }
  }

  outcome = profile.Run({"call", "signer", "getCertsList"});
  ASSERT_EQ(outcome.exit_code, 0) << outcome.err;
  {
    const SameProfiles same(profile);
    EXPECT_EQ(outcome.out, "place\tCU\r\n" + CertDescription(user_signer.Context()) +
                               "\r\n\r\nplace\tLM\r\n" + CertDescription(machine_signer.Context()) +
                               "\n");
  }
  outcome = profile.Run({"call", "signer", "getMyCertificates", "", "true"});
  EXPECT_EQ(outcome.out,
            "* Current user *\r\nUser Signer\r\n* Local machine *\r\nMachine Signer\n");
}

// The mode bits of a file or folder.
unsigned ModeOf(const fs::path& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// A umask for the scope.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : m_old(::umask(mask)) {}
  ~ScopedUmask() { ::umask(m_old); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t m_old;
};

constexpr const char* kAnotherUser = "setpriv --reuid=65534 --regid=65534 --clear-groups";

// Why user 65534 cannot run this build's varnock here, if it cannot: no
// setpriv, or a build below a folder other users may not enter (a checkout
// in a mktemp -d folder).
std::optional<std::string> WhyAnotherUserCannotRun() {
  if (RunCommand("command -v setpriv >/dev/null").exit_status != 0) {
    return "setpriv is not there to run as another user";
  }
  const std::string host = test::VarnockBinary().string();
  if (RunCommand(std::string(kAnotherUser) + " test -x '" + host + "'").exit_status != 0) {
    return "another user cannot reach this build's " + host;
  }
  return std::nullopt;
}

// `varnock ARGUMENTS` run as user 65534 with the profile's variables;
// standard error and output together.
CommandResult RunAsAnotherUser(const VarnockProfile& profile, const std::string& arguments) {
  std::string command = std::string(kAnotherUser) + " env";
  for (const std::string& variable : profile.Environment()) {
    if (variable.starts_with("VARNOCK_")) command += " '" + variable + "'";
  }
  return RunCommand(command + " '" + test::VarnockBinary().string() + "' " + arguments + " 2>&1");
}

TEST(ProfileCommand, MachineStoresAreReadableByEveryUserWhateverTheUmask) {
  const auto reachable = TemporaryFolderEveryoneEnters();
  if (!reachable) GTEST_SKIP() << "no temporary folder every user can enter";
  VarnockProfile profile;
  const TempFolder shared(*reachable);
  ::chmod(shared.Path().c_str(), 0755);
  const fs::path machine = fs::path(shared.Path()) / "var/lib/varnock-profile";
  profile.SetVariable("VARNOCK_MACHINE_PROFILE", machine.string());
  WriteFile((profile.root() / "root.cer").string(), Root().Certificate().Der());
  WriteFile((profile.root() / "signer.pfx").string(), MakePfx(Signer("Machine Signer"), {}, ""));
  WriteFile((profile.root() / "empty").string(), Bytes{});
  {
    const ScopedUmask umask(077);
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"profile", "import", "--machine", "ROOT",
                                   (profile.root() / "root.cer").string()},
          {"profile", "import-pfx", "--machine", "--password-file",
           (profile.root() / "empty").string(), (profile.root() / "signer.pfx").string()},
          {"profile", "import", "ROOT", (profile.root() / "root.cer").string()}}) {
      const Outcome outcome = profile.Run(arguments);
      ASSERT_EQ(outcome.exit_code, 0) << outcome.err;
    }
  }
  const struct {
    fs::path path;
    unsigned mode;
  } expected[] = {
      {fs::path(shared.Path()) / "var", 0755},
      {machine, 0755},
      {machine / "stores", 0755},
      {machine / "stores/ROOT.sst", 0644},
      {machine / "stores/MY.sst", 0644},
      {machine / "keys", 0700},
      {profile.root() / "user/stores", 0700},
      {profile.root() / "user/stores/ROOT.sst", 0600},
  };
  for (const auto& entry : expected) {
    EXPECT_EQ(ModeOf(entry.path), entry.mode)
        << entry.path << " " << std::oct << ModeOf(entry.path);
  }
  for (const auto& key : fs::directory_iterator(machine / "keys")) {
    EXPECT_EQ(ModeOf(key.path()), 0600u) << key.path();
  }

  // Another user sees the machine's root.
  if (::geteuid() != 0) return;
  profile.SetVariable("VARNOCK_USER_PROFILE", (fs::path(shared.Path()) / "nobody").string());
  ::chmod(shared.Path().c_str(), 0777);
  if (const auto why = WhyAnotherUserCannotRun()) GTEST_SKIP() << *why;
  const CommandResult listed = RunAsAnotherUser(profile, "profile list --machine ROOT");
  EXPECT_EQ(listed.exit_status, 0) << listed.output;
  EXPECT_EQ(listed.output, Line(Root().Certificate()) + "\n");
}

TEST(ProfileCommand, AMachineProfileThatCannotBeWrittenIsNamedWithTheReason) {
  const auto reachable = TemporaryFolderEveryoneEnters();
  if (!reachable) GTEST_SKIP() << "no temporary folder every user can enter";
  VarnockProfile profile;
  const TempFolder shared(*reachable);
  const std::string base = shared.Path();
  ::chmod(base.c_str(), 0777);  // the other user's own profile goes here
  profile.SetVariable("VARNOCK_USER_PROFILE", base + "/user");
  const std::string certificate = base + "/root.cer";
  WriteFile(certificate, Root().Certificate().Der());
  ::chmod(certificate.c_str(), 0644);
  WriteFile(base + "/a-file", Bytes{'x'});
  fs::create_directories(base + "/closed/profile");
  ::chmod((base + "/closed/profile").c_str(), 0555);
  ::chmod((base + "/closed").c_str(), 0555);
  const struct {
    const char* reason;
    std::string machine;
    std::string description;
    const char* code;
  } rows[] = {
      {"below a file", base + "/a-file/profile",
       "cannot open the store \"ROOT\": open \"" + base +
           "/a-file/profile/stores/ROOT.sst\": Not a directory",
       "80070003"},
      {"missing in a folder closed to the user", base + "/closed/new",
       "cannot add the certificate to the store \"ROOT\": mkdir \"" + base +
           "/closed/new\": Permission denied",
       "80070005"},
      {"there but closed to the user", base + "/closed/profile",
       "cannot add the certificate to the store \"ROOT\": mkdir \"" + base +
           "/closed/profile/stores\": Permission denied",
       "80070005"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.reason);
    profile.SetVariable("VARNOCK_MACHINE_PROFILE", row.machine);
    const std::string expected =
        "source: varnock profile\ndescription: " + row.description + "\nerror " + row.code + "\n";
    if (::geteuid() == 0) {
      // Root may write anywhere: the user is someone else.
      if (const auto why = WhyAnotherUserCannotRun()) GTEST_SKIP() << *why;
      const CommandResult outcome =
          RunAsAnotherUser(profile, "profile import --machine ROOT '" + certificate + "'");
      EXPECT_EQ(outcome.exit_status, 1);
      EXPECT_EQ(outcome.output, expected);
    } else {
      const Outcome outcome = profile.Run({"profile", "import", "--machine", "ROOT", certificate});
      EXPECT_EQ(outcome.exit_code, 1);
      EXPECT_EQ(outcome.err, expected);
    }
  }
  ::chmod((base + "/closed").c_str(), 0755);
  ::chmod((base + "/closed/profile").c_str(), 0755);
}

TEST(ProfileCommand, WrongPfxPasswordChangesNothing) {
  VarnockProfile profile;
  WriteFile((profile.root() / "signer.pfx").string(),
            MakePfx(Signer("Locked"), {Root().Certificate()}, "right"));
  WriteFile((profile.root() / "password").string(), Bytes{'w', 'r', 'o', 'n', 'g', '\n'});
  const Outcome outcome = profile.Run({"profile", "import-pfx", "--password-file",
                                       (profile.root() / "password").string(),
                                       (profile.root() / "signer.pfx").string()});
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err,
            "source: varnock profile\ndescription: the password does not open the PFX file \"" +
                (profile.root() / "signer.pfx").string() +
                "\"; nothing was imported\nerror 80070056\n");
  EXPECT_EQ(RegularFilesBelow(profile.root() / "user"), std::vector<std::string>{});
}

TEST(ProfileCommand, PfxWithoutAKeyImportsNothing) {
  VarnockProfile profile;
  const std::string folder = profile.root().string();
  const std::string pem = Root().Certificate().Pem();
  WriteFile(folder + "/root.pem", Bytes(pem.begin(), pem.end()));
  ASSERT_EQ(RunCommand("openssl pkcs12 -export -nokeys -in '" + folder + "/root.pem' -out '" +
                       folder + "/nokey.pfx' -passout pass:x 2>/dev/null && echo made")
                .output,
            "made\n");
  WriteFile(folder + "/password", Bytes{'x', '\n'});
  const Outcome outcome = profile.Run(
      {"profile", "import-pfx", "--password-file", folder + "/password", folder + "/nokey.pfx"});
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_NE(outcome.err.find("holds no private key; nothing was imported"), std::string::npos)
      << outcome.err;
  EXPECT_EQ(RegularFilesBelow(profile.root() / "user"), std::vector<std::string>{});
}

TEST(ProfileCommand, PfxWithAnRsaKey) {
  VarnockProfile profile;
  const TestCertificate rsa_signer = Intermediate().Issue(CertificateSpec()
                                                              .WithKey(KeyType::kRsa)
                                                              .WithSubject(Name().CommonName("Rsa"))
                                                              .WithKeyUsage({"digitalSignature"}));
  WriteFile((profile.root() / "rsa.pfx").string(), MakePfx(rsa_signer, {}, "pw"));
  WriteFile((profile.root() / "password").string(), Bytes{'p', 'w', '\n'});
  const Outcome outcome =
      profile.Run({"profile", "import-pfx", "--password-file",
                   (profile.root() / "password").string(), (profile.root() / "rsa.pfx").string()});
  ASSERT_EQ(outcome.exit_code, 0) << outcome.err;
  EXPECT_EQ(outcome.out, "MY\t" + Line(rsa_signer) + "\n");
  EXPECT_EQ(profile.Run({"call", "signer", "getMyCertificates", "", "true"}).out,
            "* Current user *\r\nRsa\r\n* Local machine *\n");
}

TEST(ProfileCommand, CrlIntoTheCaStore) {
  VarnockProfile profile;
  const Bytes crl = Root().IssueCrl({}, FromUtc(2024, 1, 1), FromUtc(2034, 1, 1));
  WriteFile((profile.root() / "root.crl").string(), crl);
  Outcome outcome = profile.Run({"profile", "import-crl", (profile.root() / "root.crl").string()});
  ASSERT_EQ(outcome.exit_code, 0) << outcome.err;
  EXPECT_EQ(outcome.out, "CA\tProfile Root\n");
  outcome = profile.Run({"profile", "import-crl", (profile.root() / "root.crl").string()});
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_NE(outcome.err.find("holds a CRL of that issuer as new or newer"), std::string::npos);
  const SameProfiles same(profile);
  const auto store = crypt::CertStore::OpenSystem("CA", crypt::CERT_SYSTEM_STORE_CURRENT_USER);
  ASSERT_TRUE(store);
  const auto crls = store->Crls();
  ASSERT_EQ(crls.size(), 1u);
  EXPECT_EQ(Bytes(crls[0].Der().begin(), crls[0].Der().end()), crl);
}

// As a new user would: keys, certificates and the PFX made with the openssl
// command and its GOST engine, imported, then listed by the signer; the PFX
// also as OpenSSL 1.x and Windows export it (certificates under RC2-40).
TEST(ProfileCommand, PfxMadeByOpenSsl) {
  for (const std::string options : {"", "-legacy"}) {
    SCOPED_TRACE(options);
    VarnockProfile profile;
    const std::string folder = profile.root().string();
    const std::string script =
        "cd '" + folder +
        "' && E='-engine gost' && "
        "openssl genpkey $E -algorithm gost2012_256 -pkeyopt paramset:A -out ca.key && "
        "openssl req $E -new -x509 -key ca.key -subj '/CN=Demo CA' -days 30 "
        "-addext keyUsage=keyCertSign,cRLSign -out ca.pem && "
        "openssl genpkey $E -algorithm gost2012_512 -pkeyopt paramset:A -out user.key && "
        "openssl req $E -new -key user.key -subj '/CN=Demo User/O=Demo' -out user.csr && "
        "printf 'keyUsage=digitalSignature\\n' > ext && "
        "openssl x509 $E -req -in user.csr -CA ca.pem -CAkey ca.key -set_serial 0x9F01 -days 30 "
        "-extfile ext -out user.pem && "
        "echo demo > password && "
        "openssl pkcs12 $E -export " +
        options +
        " -inkey user.key -in user.pem -certfile ca.pem -out user.pfx "
        "-passout file:password 2>/dev/null >/dev/null && echo made";
    ASSERT_EQ(RunCommand("(" + script + ") 2>/dev/null").output, "made\n");
    Outcome outcome = profile.Run({"profile", "import-pfx", "--trust-root", "--password-file",
                                   folder + "/password", folder + "/user.pfx"});
    ASSERT_EQ(outcome.exit_code, 0) << outcome.err;
    EXPECT_TRUE(outcome.out.starts_with("MY\t")) << outcome.out;
    EXPECT_NE(outcome.out.find("\tDemo User, Demo\nROOT\t"), std::string::npos) << outcome.out;
    outcome = profile.Run({"call", "signer", "getCertsList"});
    ASSERT_EQ(outcome.exit_code, 0) << outcome.err;
    EXPECT_TRUE(outcome.out.starts_with("place\tCU\r\ncn\tDemo User\r\ncommonName\tDemo User\r\n"))
        << outcome.out;
    EXPECT_NE(outcome.out.find("\r\nissuer\tDemo CA\r\nserial\t009F01\r\n"), std::string::npos)
        << outcome.out;
  }
}

// The names of the profile's key containers.
std::vector<std::string> Containers(const VarnockProfile& profile) {
  std::vector<std::string> names;
  if (!fs::exists(profile.root() / "user/keys")) return names;
  for (const auto& entry : fs::directory_iterator(profile.root() / "user/keys")) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ProfileCommand, APfxRootIsTrustedOnlyWhenAskedAndTheCommandThatWouldIsNamed) {
  VarnockProfile profile;
  const TestCertificate signer = Signer("Root Asking Signer");
  // A blank in the path: the command to run must quote it.
  const fs::path pfx = profile.root() / "the signer.pfx";
  WriteFile(pfx.string(),
            MakePfx(signer, {Intermediate().Certificate(), Root().Certificate()}, ""));
  const fs::path password = profile.root() / "password";
  WriteFile(password.string(), Bytes{'\n'});

  Outcome outcome =
      profile.Run({"profile", "import-pfx", "--password-file", password.string(), pfx.string()});
  ASSERT_EQ(outcome.exit_code, 0) << outcome.err;
  EXPECT_EQ(outcome.out,
            "MY\t" + Line(signer) + "\nCA\t" + Line(Intermediate().Certificate()) + "\n");
  EXPECT_EQ(outcome.err, "varnock profile: the self-issued certificate " +
                             Line(Root().Certificate()) +
                             " of the PFX was not added to the trusted roots \"ROOT\"; to trust "
                             "it, run: varnock profile import-pfx --trust-root --password-file " +
                             password.string() + " '" + pfx.string() + "'\n");
  EXPECT_EQ(profile.Run({"profile", "list", "ROOT"}).out, "");

  // The command it names trusts the root and binds the certificate to the key's container again.
  outcome = profile.Run({"profile", "import-pfx", "--trust-root", "--password-file",
                         password.string(), pfx.string()});
  ASSERT_EQ(outcome.exit_code, 0) << outcome.err;
  EXPECT_EQ(outcome.out, "MY\t" + Line(signer) + "\nCA\t" + Line(Intermediate().Certificate()) +
                             "\nROOT\t" + Line(Root().Certificate()) + "\n");
  const std::vector<std::string> containers = Containers(profile);
  ASSERT_EQ(containers.size(), 1u);
  EXPECT_EQ(outcome.err, "varnock profile: the key of the PFX is in the container \"" +
                             containers[0] + "\" already; the certificate is bound to it\n");
  EXPECT_EQ(profile.Run({"profile", "list", "ROOT"}).out, Line(Root().Certificate()) + "\n");
}

TEST(ProfileCommand, KeysListsContainersAndRequestsWithTheirCertificates) {
  VarnockProfile profile;
  const auto key = TestKey::Generate(KeyType::kGost2012_256);
  const TestCertificate first = Intermediate().Issue(
      CertificateSpec().WithSubject(Name().CommonName("First Of Key")).WithKey(key));
  const TestCertificate second = Intermediate().Issue(
      CertificateSpec().WithSubject(Name().CommonName("Second Of Key")).WithKey(key));
  const TestCertificate alone = Signer("Own Key");
  const auto import = [&](const TestCertificate& cert, const std::string& name) {
    WriteFile((profile.root() / name).string(), MakePfx(cert, {}, ""));
    WriteFile((profile.root() / "password").string(), Bytes{'\n'});
    const Outcome outcome =
        profile.Run({"profile", "import-pfx", "--password-file",
                     (profile.root() / "password").string(), (profile.root() / name).string()});
    ASSERT_EQ(outcome.exit_code, 0) << outcome.err;
  };
  import(first, "first.pfx");
  const std::vector<std::string> shared = Containers(profile);
  ASSERT_EQ(shared.size(), 1u);
  import(second, "second.pfx");
  import(alone, "alone.pfx");
  // Two imports of one key leave one container, bound to both certificates.
  std::vector<std::string> containers = Containers(profile);
  ASSERT_EQ(containers.size(), 2u);
  const std::string own = containers[0] == shared[0] ? containers[1] : containers[0];
  Outcome outcome = profile.Run({"call", "enroll", "createCSR", "CN=Requested", "1024"});
  ASSERT_EQ(outcome.exit_code, 0) << outcome.err;
  containers = Containers(profile);
  ASSERT_EQ(containers.size(), 3u);
  std::string requested;
  for (const std::string& name : containers) {
    if (name != shared[0] && name != own) requested = name;
  }

  outcome = profile.Run({"profile", "keys"});
  ASSERT_EQ(outcome.exit_code, 0) << outcome.err;
  std::map<std::string, std::string> lines = {
      {shared[0], "key\t" + shared[0] + "\t" + Line(first) + "\nkey\t" + shared[0] + "\t" +
                      Line(second) + "\n"},
      {own, "key\t" + own + "\t" + Line(alone) + "\n"},
      {requested, "key\t" + requested + "\n"}};
  std::string expected;
  for (const auto& [name, text] : lines) expected += text;
  expected += "request\t" + requested + "\n";
  EXPECT_EQ(outcome.out, expected);
  EXPECT_EQ(profile.Run({"profile", "keys", "--machine"}).out, "");
}

TEST(ProfileCommand, RemoveWithKeyRemovesTheContainerUnlessAnotherCertificateIsBoundToIt) {
  VarnockProfile profile;
  const auto key = TestKey::Generate(KeyType::kGost2012_256);
  const TestCertificate first = Intermediate().Issue(
      CertificateSpec().WithSubject(Name().CommonName("First Bound")).WithKey(key));
  const TestCertificate second = Intermediate().Issue(
      CertificateSpec().WithSubject(Name().CommonName("Second Bound")).WithKey(key));
  WriteFile((profile.root() / "password").string(), Bytes{'\n'});
  for (const auto& [cert, name] : {std::pair{&first, "first.pfx"}, {&second, "second.pfx"}}) {
    WriteFile((profile.root() / name).string(), MakePfx(*cert, {}, ""));
    ASSERT_EQ(profile
                  .Run({"profile", "import-pfx", "--password-file",
                        (profile.root() / "password").string(), (profile.root() / name).string()})
                  .exit_code,
              0);
  }
  const std::vector<std::string> containers = Containers(profile);
  ASSERT_EQ(containers.size(), 1u);
  const std::string first_uid = CertField(first.Context(), "uid");
  const std::string second_uid = CertField(second.Context(), "uid");

  Outcome outcome = profile.Run({"profile", "remove", "--with-key", "MY", first_uid});
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_NE(outcome.err.find("the key container \"" + containers[0] +
                             "\" is bound to another certificate too, " + Line(second) +
                             "; nothing was removed"),
            std::string::npos)
      << outcome.err;
  EXPECT_EQ(profile.Run({"profile", "list", "MY"}).out, Line(first) + "\n" + Line(second) + "\n");

  // Without the key the certificate goes alone; then the last one takes the key with it.
  outcome = profile.Run({"profile", "remove", "MY", first_uid});
  ASSERT_EQ(outcome.exit_code, 0) << outcome.err;
  EXPECT_EQ(Containers(profile), containers);
  outcome = profile.Run({"profile", "remove", "--with-key", "MY", second_uid});
  ASSERT_EQ(outcome.exit_code, 0) << outcome.err;
  EXPECT_EQ(profile.Run({"profile", "list", "MY"}).out, "");
  EXPECT_TRUE(Containers(profile).empty());
  EXPECT_EQ(profile.Run({"profile", "keys"}).out, "");

  // A certificate without a key is refused and kept.
  WriteFile((profile.root() / "root.cer").string(), Root().Certificate().Der());
  ASSERT_EQ(
      profile.Run({"profile", "import", "CA", (profile.root() / "root.cer").string()}).exit_code,
      0);
  const std::string root_uid = CertField(Root().Certificate().Context(), "uid");
  outcome = profile.Run({"profile", "remove", "--with-key", "CA", root_uid});
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_NE(outcome.err.find("is bound to no key container; nothing was removed"),
            std::string::npos)
      << outcome.err;
  EXPECT_EQ(profile.Run({"profile", "list", "CA"}).out, Line(Root().Certificate()) + "\n");
}

}  // namespace
}  // namespace varnock
