// packCertsInStorage on the loaded library: the first certificate of each
// file a mask selects, each once, in a serialized store that opens again.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "helper/helper_interface.h"
#include "platform/base/error_codes.h"
#include "platform/crypt/cert_store.h"
#include "platform/ole/bstr_text.h"
#include "platform/ole/owned_bstr.h"
#include "tests/support/command.h"
#include "tests/support/loaded_server.h"
#include "tests/support/temporary_profile.h"
#include "tests/support/test_pki.h"

namespace varnock::testing {
namespace {

using platform::crypt::CertStore;

// Turns DER bytes into a string, zeros included, because WriteFile is handed its content as text
// here.
std::string DerText(const Bytes& der) {
  return std::string(der.begin(), der.end());
}

// The members are built in the order declared: the server is loaded before it creates the helper,
// and the root exists before it issues A and B. Destruction runs backwards, so the helper
// reference goes before the server it came from.
class PackCertsInStorage : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return m_profile.PathFor(name); }

  // The call answers S_OK even when nothing could be stored, as the folder in the storage file's
  // place shows below. A test therefore learns the outcome from Packed and not from the HRESULT.
  void Pack(const std::string& storage, const std::string& mask) {
    const OwnedBstr storage_argument(BstrFromAnsi(storage)), mask_argument(BstrFromAnsi(mask));
    EXPECT_EQ(m_helper->packCertsInStorage(storage_argument.Get(), mask_argument.Get()), S_OK);
  }

  // The encodings in the storage file, sorted; none when it does not open.
  std::optional<std::vector<Bytes>> Packed(const std::string& storage) const {
    const auto store = CertStore::OpenFile(storage);
    if (!store) return std::nullopt;
    std::vector<Bytes> encodings;
    for (const auto& certificate : store->Certificates()) {
      encodings.emplace_back(certificate.Der().begin(), certificate.Der().end());
    }
    // Sorting here and in Sorted makes the comparison independent of the order in the store. A
    // duplicate would still show, as the vector keeps both copies.
    std::sort(encodings.begin(), encodings.end());
    return encodings;
  }

  static std::vector<Bytes> Sorted(std::vector<Bytes> encodings) {
    std::sort(encodings.begin(), encodings.end());
    return encodings;
  }

  TemporaryProfile m_profile;
  LoadedServer m_server;
  ComPtr<Ihelper> m_helper = m_server.Create<Ihelper>(CLSID_helper, IID_Ihelper);
  const TestAuthority m_root = TestAuthority::CreateRoot(CertificateSpec());
  const TestCertificate m_a = m_root.Issue(CertificateSpec().WithSubject(Name().CommonName("A")));
  const TestCertificate m_b = m_root.Issue(CertificateSpec().WithSubject(Name().CommonName("B")));
};

TEST_F(PackCertsInStorage, FirstCertificatesOfEveryMatchingFolderEachOnce) {
  std::filesystem::create_directories(Path("certs/x"));
  std::filesystem::create_directories(Path("certs/y"));
  std::filesystem::create_directories(Path("other"));
  WriteFile(Path("certs/x/a.cer"), DerText(m_a.Der()));
  WriteFile(Path("certs/y/b.cer"), m_b.Pem());  // PEM like DER
  WriteFile(Path("certs/y/a-again.cer"), DerText(m_a.Der()));
  WriteFile(Path("certs/y/notes.cer"), std::string("no certificate"));
  WriteFile(Path("other/root.cer"), DerText(m_root.Certificate().Der()));

  // Four files match the mask: A as DER, B as PEM, A a second time and a text that is no
  // certificate. Two encodings are expected, so the repeat and the text drop out without an error.
  // The folder out/new does not exist before the call.
  Pack(Path("out/new/store.sst"), Path("certs/*/*.cer"));
  EXPECT_EQ(Packed(Path("out/new/store.sst")), Sorted({m_a.Der(), m_b.Der()}));

  // Only the first certificate of a PKCS #7 file, as the store lists them.
  WriteFile(Path("a.pem"), m_a.Pem());
  WriteFile(Path("b.pem"), m_b.Pem());
  // With 2>&1 the tool's error text ends up in made.output, which the assertion prints.
  const auto made =
      RunCommand("openssl crl2pkcs7 -nocrl -certfile '" + Path("a.pem") + "' -certfile '" +
                 Path("b.pem") + "' -outform DER -out '" + Path("other/both.p7b") + "' 2>&1");
  ASSERT_EQ(made.exit_status, 0) << made.output;
  const auto p7 = CertStore::OpenFile(Path("other/both.p7b"));
  ASSERT_TRUE(p7);
  ASSERT_EQ(p7->Certificates().size(), 2u);
  // The expected certificate is read from the opened file, so the test does not assume whether A
  // or B comes first in it.
  const auto first = p7->Certificates().front().Der();
  Pack(Path("p7.sst"), Path("other/*.p7b"));
  EXPECT_EQ(Packed(Path("p7.sst")), (std::vector<Bytes>{Bytes(first.begin(), first.end())}));

  // A mask without a folder part is searched in the current folder.
  ASSERT_EQ(::chdir(Path("other").c_str()), 0);
  // The folder now holds root.cer and both.p7b, so this mask selects the root certificate alone.
  Pack(Path("here.sst"), "*.cer");
  EXPECT_EQ(Packed(Path("here.sst")), (std::vector<Bytes>{m_root.Certificate().Der()}));

  // A mask that finds nothing still writes a store. Packed gives an empty list for it, which
  // differs from the nullopt of a file that does not open.
  Pack(Path("empty.sst"), Path("nothing/*.cer"));
  EXPECT_EQ(Packed(Path("empty.sst")), std::vector<Bytes>{});
}

TEST_F(PackCertsInStorage, TheStorageIsWrittenWholeOrNotAtAll) {
  WriteFile(Path("a.cer"), DerText(m_a.Der()));
  // A folder in the storage file's place cannot be replaced: it stays, with
  // nothing left beside it.
  std::filesystem::create_directories(Path("taken.sst/inside"));
  Pack(Path("taken.sst"), Path("*.cer"));
  EXPECT_TRUE(std::filesystem::is_directory(Path("taken.sst/inside")));
  WriteFile(Path("old.sst"), std::string("old"));
  // The old content is no store, so a result holding exactly A shows that the file was replaced
  // and not added to.
  Pack(Path("old.sst"), Path("*.cer"));
  EXPECT_EQ(Packed(Path("old.sst")), std::vector<Bytes>{m_a.Der()});
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(m_profile.Root())) {
    // Other folders in the profile are passed over. A temporary file left by either call would
    // appear as an extra name.
    if (!entry.is_directory() || entry.path().filename() == "taken.sst") {
      names.push_back(entry.path().filename().string());
    }
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.cer", "old.sst", "taken.sst"}));
}

}  // namespace
}  // namespace varnock::testing
