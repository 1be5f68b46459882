// varnock profile: the certificate manager of this platform. Imports
// certificates, CRLs and PFX files into the system stores of the current
// user's profile (or, with --machine, the local machine's), lists a store,
// and removes and exports certificates by uid. A certificate's line is its
// uid, a TAB and its subject as a simple name string.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "host/certificate_uid.h"
#include "host/command_group.h"
#include "host/failure.h"
#include "host/password_input.h"
#include "host/pem_text.h"
#include "platform/base/ascii.h"
#include "platform/base/error_codes.h"
#include "platform/crypt/cert_store.h"
#include "platform/crypt/issuers.h"
#include "platform/crypt/key_container.h"
#include "platform/crypt/names.h"
#include "platform/crypt/pending_requests.h"
#include "platform/crypt/pfx_import.h"
#include "platform/sys/last_error.h"
#include "platform/sys/replacement_file.h"

namespace varnock::host {
namespace {

namespace crypt = platform::crypt;

using Octets = std::vector<std::uint8_t>;

constexpr std::string_view kSource = "varnock profile";

// The arguments of a profile command: the location, the options and the
// positional words.
struct ProfileArguments {
  crypt::Location location = crypt::Location::kCurrentUser;
  std::optional<std::string> password_file;
  bool trust_root = false;
  bool with_key = false;
  std::vector<std::string> words;
};

// The options a command takes besides --machine.
enum Options : unsigned { kNoOptions = 0, kPasswordFile = 1, kTrustRoot = 2, kWithKey = 4 };

ProfileArguments ParseArguments(std::span<const std::string> arguments, std::string_view command,
                                std::size_t min_words, std::size_t max_words,
                                unsigned options = kNoOptions) {
  ProfileArguments parsed;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] == "--machine") {
      parsed.location = crypt::Location::kLocalMachine;
    } else if ((options & kPasswordFile) && arguments[i] == "--password-file") {
      if (++i == arguments.size()) throw UsageError("--password-file needs a file");
      parsed.password_file = arguments[i];
    } else if ((options & kTrustRoot) && arguments[i] == "--trust-root") {
      parsed.trust_root = true;
    } else if ((options & kWithKey) && arguments[i] == "--with-key") {
      parsed.with_key = true;
    } else if (arguments[i].starts_with("--")) {
      throw UsageError("profile " + std::string(command) + " has no option " + arguments[i]);
    } else {
      parsed.words.push_back(arguments[i]);
    }
  }
  if (parsed.words.size() < min_words || parsed.words.size() > max_words) {
    throw UsageError("profile " + std::string(command) + " takes " +
                     (min_words == max_words
                          ? std::to_string(min_words)
                          : std::to_string(min_words) + " or " + std::to_string(max_words)) +
                     " arguments besides its options");
  }
  return parsed;
}

DWORD LocationFlags(crypt::Location location) {
  return location == crypt::Location::kCurrentUser ? crypt::CERT_SYSTEM_STORE_CURRENT_USER
                                                   : crypt::CERT_SYSTEM_STORE_LOCAL_MACHINE;
}

// The failure left in the last error, with the reason beside it (which
// names the file or folder of a failed file call); a Win32 code is reported
// as the HRESULT it stands for.
[[noreturn]] void FailWithLastError(const std::string& description) {
  const DWORD code = GetLastError();
  const HRESULT result = code <= 0xFFFF ? HresultFromWin32(code) : static_cast<HRESULT>(code);
  const std::string& reason = platform::sys::LastErrorReason();
  throw Failure(std::string(kSource), reason.empty() ? description : description + ": " + reason,
                result);
}

std::string Quoted(const std::string& text) {
  return "\"" + text + "\"";
}

Octets ReadFileOctets(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    throw Failure(std::string(kSource), "cannot read the file " + Quoted(path),
                  HresultFromWin32(ERROR_FILE_NOT_FOUND));
  }
  // A CRL file may run to megabytes: room for all of it first, then blocks.
  Octets octets;
  struct stat status {};
  if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    octets.reserve(static_cast<std::size_t>(status.st_size));
  }
  std::uint8_t block[65536];
  for (;;) {
    const ssize_t count = read(fd, block, sizeof block);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      close(fd);
      throw Failure(std::string(kSource), "cannot read the file " + Quoted(path),
                    HresultFromWin32(ERROR_READ_FAULT));
    }
    if (count == 0) break;
    octets.insert(octets.end(), block, block + count);
  }
  close(fd);
  return octets;
}

// Written whole over what is there, as the library's outputs are: a link
// written through, a device or FIFO in place, a folder or read-only file
// refused with the old file kept.
void WriteFileOctets(const std::string& path, std::span<const std::uint8_t> octets) {
  using platform::sys::ReplacementFile;
  auto file = platform::sys::FileOverwrite::Open(path, ReplacementFile::Permissions::OfReplaced(),
                                                 ReplacementFile::Naming::None, std::nullopt);
  if (!file || !file->Output().Write(octets) || !file->Commit()) {
    FailWithLastError("cannot write the file " + Quoted(path));
  }
}

// The DER encoding in a file that holds it as DER or as a PEM block.
Octets DerFromFile(const std::string& path, std::string_view pem_label) {
  Octets octets = ReadFileOctets(path);
  constexpr std::uint8_t kSequenceTag = 0x30;
  if (!octets.empty() && octets[0] == kSequenceTag) return octets;
  const std::string_view text(reinterpret_cast<const char*>(octets.data()), octets.size());
  std::optional<Octets> der = DecodePem(text, pem_label);
  if (!der) {
    throw Failure(std::string(kSource),
                  Quoted(path) + " holds no " + std::string(pem_label) + " in DER or PEM",
                  CRYPT_E_ASN1_BADTAG);
  }
  return *der;
}

crypt::CertStore OpenStore(const std::string& name, crypt::Location location) {
  std::optional<crypt::CertStore> store =
      crypt::CertStore::OpenSystem(name, LocationFlags(location));
  if (!store) FailWithLastError("cannot open the store " + Quoted(name));
  return *store;
}

std::string CertificateLine(const crypt::Certificate& cert) {
  return CertificateUid(cert) + "\t" + crypt::SimpleNameString(cert.SubjectName());
}

crypt::Certificate FindByUid(const crypt::CertStore& store, const std::string& store_name,
                             const std::string& uid) {
  for (const crypt::Certificate& cert : store.Certificates()) {
    if (CertificateUid(cert) == uid) return cert;
  }
  throw Failure(std::string(kSource),
                "the store " + Quoted(store_name) + " holds no certificate with the uid " + uid,
                CRYPT_E_NOT_FOUND);
}

std::optional<crypt::KeyProvInfo> KeyBinding(const crypt::Certificate& cert) {
  const auto property = cert.Property(crypt::CERT_KEY_PROV_INFO_PROP_ID);
  if (!property) return std::nullopt;
  return crypt::DecodeKeyProvInfo(*property);
}

int RunImport(std::span<const std::string> arguments) {
  const ProfileArguments parsed = ParseArguments(arguments, "import", 2, 2);
  const std::string& store_name = parsed.words[0];
  const std::string& path = parsed.words[1];
  const Octets der = DerFromFile(path, "CERTIFICATE");
  const std::optional<crypt::Certificate> cert = crypt::Certificate::FromDer(der);
  if (!cert) FailWithLastError(Quoted(path) + " holds no certificate");
  crypt::CertStore store = OpenStore(store_name, parsed.location);
  // A certificate that is there already keeps its properties (its key binding).
  const auto added = store.AddCertificate(*cert, crypt::CERT_STORE_ADD_USE_EXISTING);
  if (!added) FailWithLastError("cannot add the certificate to the store " + Quoted(store_name));
  std::cout << CertificateLine(*added) << '\n';
  return 0;
}

// A word as the shell reads it back: quoted unless it is plainly safe.
std::string ShellWord(const std::string& word) {
  const bool plain = !word.empty() && std::ranges::all_of(word, [](char c) {
    return platform::base::IsAsciiAlphanumeric(c) ||
           std::string_view("/._-+=:,@%").find(c) != std::string_view::npos;
  });
  if (plain) return word;
  std::string quoted = "'";
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// A self-issued certificate of the PFX that was not made a trusted root:
// which, and the command that would.
void SayRootLeftOut(const crypt::Certificate& root, const ProfileArguments& parsed) {
  std::string command = "varnock profile import-pfx --trust-root";
  if (parsed.location == crypt::Location::kLocalMachine) command += " --machine";
  if (parsed.password_file) command += " --password-file " + ShellWord(*parsed.password_file);
  command += " " + ShellWord(parsed.words[0]);
  std::cerr << kSource << ": the self-issued certificate " << CertificateLine(root)
            << " of the PFX was not added to the trusted roots \"ROOT\"; to trust it, run: "
            << command << '\n';
}

int RunImportPfx(std::span<const std::string> arguments) {
  const ProfileArguments parsed =
      ParseArguments(arguments, "import-pfx", 1, 1, kPasswordFile | kTrustRoot);
  const std::string& path = parsed.words[0];
  const Octets pfx = ReadFileOctets(path);
  const std::optional<crypt::PfxImport> imported = crypt::PfxImportReusingContainer(
      pfx, ReadPassword(parsed.password_file, std::string(kSource)).Text(), parsed.location);
  if (!imported) {
    const HRESULT wrong_password = HresultFromWin32(ERROR_INVALID_PASSWORD);
    if (GetLastError() == static_cast<DWORD>(wrong_password)) {
      // The sentence says all that OpenSSL's reason (a MAC that does not
      // verify) would; the diagnostic log keeps the reason.
      throw Failure(
          std::string(kSource),
          "the password does not open the PFX file " + Quoted(path) + "; nothing was imported",
          wrong_password);
    }
    FailWithLastError("cannot import the PFX file " + Quoted(path));
  }
  const std::vector<crypt::Certificate> certificates = imported->store.Certificates();
  if (certificates.empty() || !KeyBinding(certificates.front())) {
    throw Failure(std::string(kSource),
                  "the PFX file " + Quoted(path) + " holds no private key; nothing was imported",
                  NTE_BAD_KEYSET);
  }
  const crypt::Certificate& signer = certificates.front();
  const std::string container = KeyBinding(signer)->container;
  crypt::CertStore personal = OpenStore("MY", parsed.location);
  if (!personal.AddCertificate(signer, crypt::CERT_STORE_ADD_REPLACE_EXISTING)) {
    const DWORD code = GetLastError();
    if (imported->new_container) crypt::DeleteKeyContainer(parsed.location, container);
    SetLastError(code);
    FailWithLastError("cannot add the certificate to the store \"MY\"");
  }
  if (!imported->new_container) {
    std::cerr << kSource << ": the key of the PFX is in the container " << Quoted(container)
              << " already; the certificate is bound to it\n";
  }
  std::cout << "MY\t" << CertificateLine(signer) << '\n';
  for (std::size_t i = 1; i < certificates.size(); ++i) {
    const crypt::Certificate& other = certificates[i];
    const bool root = crypt::IsSelfIssued(other);
    if (root && !parsed.trust_root) {
      SayRootLeftOut(other, parsed);
      continue;
    }
    const std::string store_name = root ? "ROOT" : "CA";
    crypt::CertStore store = OpenStore(store_name, parsed.location);
    if (!store.AddCertificate(other, crypt::CERT_STORE_ADD_USE_EXISTING)) {
      FailWithLastError("cannot add a certificate to the store " + Quoted(store_name));
    }
    std::cout << store_name << '\t' << CertificateLine(other) << '\n';
  }
  return 0;
}

int RunImportCrl(std::span<const std::string> arguments) {
  const ProfileArguments parsed = ParseArguments(arguments, "import-crl", 1, 1);
  const std::string& path = parsed.words[0];
  const Octets der = DerFromFile(path, "X509 CRL");
  const std::optional<crypt::Crl> crl = crypt::Crl::FromDer(der);
  if (!crl) FailWithLastError(Quoted(path) + " holds no CRL");
  crypt::CertStore store = OpenStore("CA", parsed.location);
  if (!store.AddCrl(*crl, crypt::CERT_STORE_ADD_NEWER)) {
    if (GetLastError() == static_cast<DWORD>(CRYPT_E_EXISTS)) {
      FailWithLastError("the store \"CA\" holds a CRL of that issuer as new or newer");
    }
    FailWithLastError("cannot add the CRL to the store \"CA\"");
  }
  std::cout << "CA\t" << crypt::SimpleNameString(crl->IssuerName()) << '\n';
  return 0;
}

int RunList(std::span<const std::string> arguments) {
  const ProfileArguments parsed = ParseArguments(arguments, "list", 1, 1);
  const crypt::CertStore store = OpenStore(parsed.words[0], parsed.location);
  for (const crypt::Certificate& cert : store.Certificates()) {
    std::cout << CertificateLine(cert) << '\n';
  }
  return 0;
}

// The certificates of "MY" (where import-pfx, install and the requests bind
// them) and of `other_store`, if it is another, bound to the container.
std::vector<crypt::Certificate> BoundCertificates(crypt::Location location,
                                                  const std::string& container,
                                                  const std::string& other_store = "MY") {
  std::vector<std::string> store_names = {"MY"};
  if (!platform::base::AsciiEqualIgnoringCase(other_store, "MY")) {
    store_names.push_back(other_store);
  }
  std::vector<crypt::Certificate> bound;
  for (const std::string& name : store_names) {
    const crypt::CertStore store = OpenStore(name, location);
    for (crypt::Certificate& cert : store.Certificates()) {
      const std::optional<crypt::KeyProvInfo> binding = KeyBinding(cert);
      if (binding && binding->container == container) bound.push_back(std::move(cert));
    }
  }
  return bound;
}

int RunKeys(std::span<const std::string> arguments) {
  const ProfileArguments parsed = ParseArguments(arguments, "keys", 0, 0);
  const std::optional<std::vector<std::string>> containers =
      crypt::KeyContainerNames(parsed.location);
  if (!containers) FailWithLastError("cannot list the key containers");
  const std::optional<std::vector<std::string>> requests =
      crypt::PendingRequestContainers(parsed.location);
  if (!requests) FailWithLastError("cannot list the pending requests");
  for (const auto& [kind, names] : {std::pair{"key", &*containers}, {"request", &*requests}}) {
    for (const std::string& name : *names) {
      const std::vector<crypt::Certificate> bound = BoundCertificates(parsed.location, name);
      if (bound.empty()) std::cout << kind << '\t' << name << '\n';
      for (const crypt::Certificate& cert : bound) {
        std::cout << kind << '\t' << name << '\t' << CertificateLine(cert) << '\n';
      }
    }
  }
  return 0;
}

int RunRemove(std::span<const std::string> arguments) {
  const ProfileArguments parsed = ParseArguments(arguments, "remove", 2, 2, kWithKey);
  const std::string& store_name = parsed.words[0];
  crypt::CertStore store = OpenStore(store_name, parsed.location);
  const crypt::Certificate cert = FindByUid(store, store_name, parsed.words[1]);
  std::optional<crypt::KeyProvInfo> binding;
  crypt::Location key_location = parsed.location;
  if (parsed.with_key) {
    binding = KeyBinding(cert);
    if (!binding) {
      throw Failure(std::string(kSource),
                    "the certificate " + parsed.words[1] +
                        " is bound to no key container; nothing was removed",
                    NTE_BAD_KEYSET);
    }
    key_location = (binding->flags & crypt::CRYPT_MACHINE_KEYSET) != 0
                       ? crypt::Location::kLocalMachine
                       : crypt::Location::kCurrentUser;
    for (const crypt::Certificate& other :
         BoundCertificates(parsed.location, binding->container, store_name)) {
      if (other.HasSameEncoding(cert)) continue;
      throw Failure(std::string(kSource),
                    "the key container " + Quoted(binding->container) +
                        " is bound to another certificate too, " + CertificateLine(other) +
                        "; nothing was removed",
                    NTE_EXISTS);
    }
  }
  if (!store.DeleteCertificate(cert)) {
    FailWithLastError("cannot remove the certificate from the store " + Quoted(store_name));
  }
  if (binding && !crypt::DeleteKeyContainer(key_location, binding->container)) {
    FailWithLastError("the certificate was removed, but not its key container " +
                      Quoted(binding->container));
  }
  return 0;
}

int RunExport(std::span<const std::string> arguments) {
  const ProfileArguments parsed = ParseArguments(arguments, "export", 2, 3);
  const crypt::CertStore store = OpenStore(parsed.words[0], parsed.location);
  const crypt::Certificate cert = FindByUid(store, parsed.words[0], parsed.words[1]);
  const std::span<const std::uint8_t> der = cert.Der();
  if (parsed.words.size() == 3) {
    WriteFileOctets(parsed.words[2], der);
  } else {
    std::cout << EncodePem(Octets(der.begin(), der.end()), "CERTIFICATE");
  }
  return 0;
}

const CommandRegistration kImport{
    {"profile import",
     "profile import [--machine] STORE FILE\n"
     "                            adds a certificate (DER or PEM) to the store STORE of\n"
     "                            the user's profile, or of the machine's with --machine",
     RunImport}};
const CommandRegistration kImportPfx{
    {"profile import-pfx",
     "profile import-pfx [--machine] [--trust-root] [--password-file FILE] PFX\n"
     "                            imports a PFX: the key into a new container, its\n"
     "                            certificate into \"MY\" bound to it, the others into\n"
     "                            \"CA\", a self-issued one into \"ROOT\" only with\n"
     "                            --trust-root; a key that a container holds already\n"
     "                            is bound to that one; the password is the first\n"
     "                            line of FILE or of standard input",
     RunImportPfx}};
const CommandRegistration kImportCrl{
    {"profile import-crl",
     "profile import-crl [--machine] FILE\n"
     "                            adds a CRL (DER or PEM) to the store \"CA\"",
     RunImportCrl}};
const CommandRegistration kList{
    {"profile list",
     "profile list [--machine] STORE\n"
     "                            one line per certificate: uid, TAB, subject",
     RunList}};
const CommandRegistration kKeys{
    {"profile keys",
     "profile keys [--machine]\n"
     "                            one line per key container (\"key\") and pending\n"
     "                            request (\"request\"): kind, TAB, container, and for\n"
     "                            each certificate of \"MY\" bound to it TAB, uid, TAB,\n"
     "                            subject",
     RunKeys}};
const CommandRegistration kRemove{
    {"profile remove",
     "profile remove [--machine] [--with-key] STORE UID\n"
     "                            removes the certificate with that uid; with\n"
     "                            --with-key its key container too, unless another\n"
     "                            certificate is bound to it",
     RunRemove}};
const CommandRegistration kExport{
    {"profile export",
     "profile export [--machine] STORE UID [FILE]\n"
     "                            writes the certificate as DER to FILE, else as PEM\n"
     "                            to standard output",
     RunExport}};

}  // namespace
}  // namespace varnock::host
