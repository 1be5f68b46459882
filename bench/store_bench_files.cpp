// Writes the files stores_vs_openssl.sh times ours and OpenSSL on:
//   store_bench_files FOLDER [certificates]
// FOLDER/list: a user profile whose "MY" holds the certificates (10,000
// unless given), each bound to one key container, issued by "Bench CA"
// with the subject fields a qualified certificate carries;
// FOLDER/certs.pem: the same certificates for the peer;
// FOLDER/chain: a user profile with "Bench Root" in "ROOT", "Bench CA" in
// "CA" and a signer of the CA in "MY" bound to its key;
// FOLDER/crl.der: the CA's CRL of 100,000 entries (none of them the
// signer), FOLDER/root-crl.der the root's empty CRL, and root.pem, ca.pem,
// signer.pem for the peer.
#include <openssl/x509.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "bench/bench_pki.h"
#include "platform/crypt/cert_store.h"
#include "platform/crypt/key_container.h"
#include "platform/sys/last_error.h"
#include "tests/support/test_pki.h"

namespace {

using namespace varnock::testing;
namespace crypt = platform::crypt;

constexpr long kCrlEntries = 100000;
constexpr std::time_t kDay = 86400;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "%s failed (%08lX)\n", what, static_cast<unsigned long>(GetLastError()));
  std::exit(1);
}

// Points the current user's profile at `folder`.
void UseProfile(const std::string& folder) {
  std::filesystem::create_directories(folder + "/stores");
  setenv("VARNOCK_USER_PROFILE", folder.c_str(), 1);
}

// The certificate's context bound to a new container of its key.
crypt::Certificate BoundContext(const TestCertificate& certificate, const std::string& container) {
  const auto info = crypt::CreateKeyContainer(crypt::Location::kCurrentUser, container,
                                              certificate.Key()->Pkcs8Der());
  if (!info) Fail("CreateKeyContainer");
  crypt::Certificate context = certificate.Context();
  context.SetProperty(crypt::CERT_KEY_PROV_INFO_PROP_ID, crypt::EncodeKeyProvInfo(*info));
  return context;
}

void Save(const crypt::CertStore& store, const std::string& path) {
  if (!store.SaveToFile(path)) Fail("saving a store");
}

crypt::CertStore StoreOf(std::initializer_list<crypt::Certificate> certificates) {
  crypt::CertStore store = crypt::CertStore::OpenMemory();
  for (const auto& certificate : certificates) {
    if (!store.AddCertificate(certificate, crypt::CERT_STORE_ADD_ALWAYS)) Fail("AddCertificate");
  }
  return store;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: store_bench_files FOLDER [certificates]\n");
    return 2;
  }
  const std::string folder = argv[1];
  const long count = argc > 2 ? std::atol(argv[2]) : 10000;
  const std::time_t now = std::time(nullptr);
  const auto [root, authority] = varnock::bench::MakeBenchAuthorities();

  // One key for all the listed certificates: what is timed is their decoding.
  UseProfile(folder + "/list");
  const auto key = TestKey::Generate(KeyType::kGost2012_256);
  crypt::CertStore listed = crypt::CertStore::OpenMemory();
  std::string pem;
  std::optional<crypt::Certificate> first;
  for (long i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    const TestCertificate certificate = authority.Issue(
        CertificateSpec()
            .WithKey(key)
            .WithSubject(Name()
                             .Surname("Иванов" + n)
                             .GivenName("Иван Иванович")
                             .CommonName("Иванов" + n + " И. И.")
                             .Organization("ООО Ромашка")
                             .Title("Директор")
                             .Inn(std::string(12 - std::min<std::size_t>(12, n.size()), '7') + n)
                             .Ogrn("1027700132195")
                             .Snils("11223344595")
                             .Email("user" + n + "@example.org")
                             .Country("RU"))
            .WithKeyUsage({"digitalSignature", "nonRepudiation"})
            .WithExtendedKeyUsage({"1.3.6.1.5.5.7.3.2", "1.3.6.1.5.5.7.3.4"})
            .WithCrlDistributionPoint("http://127.0.0.1/ca.crl"));
    crypt::Certificate context = certificate.Context();
    if (!first) first = BoundContext(certificate, "bench-listed");
    context.SetProperty(crypt::CERT_KEY_PROV_INFO_PROP_ID,
                        *first->Property(crypt::CERT_KEY_PROV_INFO_PROP_ID));
    if (!listed.AddCertificate(context, crypt::CERT_STORE_ADD_ALWAYS)) Fail("AddCertificate");
    pem += certificate.Pem();
  }
  Save(listed, folder + "/list/stores/MY.sst");
  WriteFile(folder + "/certs.pem", Bytes(pem.begin(), pem.end()));

  UseProfile(folder + "/chain");
  const TestCertificate signer =
      authority.Issue(CertificateSpec()
                          .WithSubject(Name().CommonName("Bench signer"))
                          .WithKeyUsage({"digitalSignature", "nonRepudiation"}));
  Save(StoreOf({root.Certificate().Context()}), folder + "/chain/stores/ROOT.sst");
  Save(StoreOf({authority.Certificate().Context()}), folder + "/chain/stores/CA.sst");
  Save(StoreOf({BoundContext(signer, "bench-signer")}), folder + "/chain/stores/MY.sst");
  WriteFile(folder + "/crl.der", varnock::bench::LongCrl(authority, kCrlEntries));
  WriteFile(folder + "/root-crl.der", root.IssueCrl({}, now - kDay, now + 30 * kDay));
  for (const auto& [name, certificate] : {std::pair{"root", root.Certificate()},
                                          {"ca", authority.Certificate()},
                                          {"signer", signer}}) {
    const std::string text = certificate.Pem();
    WriteFile(folder + "/" + name + ".pem", Bytes(text.begin(), text.end()));
  }
  return 0;
}
