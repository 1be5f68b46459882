// Certificate stores: dispositions, the serialized-store format, system
// stores of the two profiles, collections and concurrent changes.
#include "platform/crypt/cert_store.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <filesystem>

#include "platform/base/error_codes.h"
#include "platform/crypt/chain_engine.h"
#include "platform/crypt/crypt_error.h"
#include "platform/crypt/internal/certificate_data.h"
#include "platform/crypt/internal/crl_data.h"
#include "platform/crypt/internal/serialized_store.h"
#include "platform/crypt/issuers.h"
#include "platform/crypt/names.h"
#include "platform/sys/last_error.h"
#include "tests/support/single_octet_locale.h"
#include "tests/support/temporary_profile.h"

namespace platform::crypt {
namespace {

using namespace varnock::testing;

// Created on first use and shared by the tests of this file, so the certificates and CRLs issued
// through it have one issuer.
const TestAuthority& Root() {
  static const TestAuthority root =
      TestAuthority::CreateRoot(CertificateSpec().WithSubject(Name().CommonName("Store Root")));
  return root;
}

// The certificate is valid for one day, 86400 seconds. By default the period begins a minute
// before the call, so the certificate is already valid when a test uses it.
Certificate Issue(const std::string& common_name,
                  std::time_t not_before = std::time(nullptr) - 60) {
  return Root()
      .Issue(CertificateSpec()
                 .WithSubject(Name().CommonName(common_name))
                 .WithValidity(not_before, not_before + 86400))
      .Context();
}

// Gives one entry for each certificate in store order, with "-" where the property is absent, so a
// single comparison checks count, order and properties together.
std::vector<std::string> FriendlyNames(const std::vector<Certificate>& certificates) {
  std::vector<std::string> names;
  for (const auto& certificate : certificates) {
    const auto name = certificate.Property(CERT_FRIENDLY_NAME_PROP_ID);
    names.push_back(name ? std::string(name->begin(), name->end()) : "-");
  }
  return names;
}

// Works on a copy, so the original stays without a name. A property is not part of the encoding: a
// store takes both for the same certificate.
Certificate Named(const Certificate& certificate, const std::string& name) {
  Certificate copy = certificate.Copy();
  copy.SetProperty(CERT_FRIENDLY_NAME_PROP_ID, Bytes(name.begin(), name.end()));
  return copy;
}

// A file that cannot be opened reads as no octets, which shows up as a difference in the
// comparisons below.
Bytes ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(CertStore, AddDispositions) {
  const Certificate a = Issue("A");
  const Certificate b = Issue("B");
  // Every row starts from "old" and "-" and adds the first certificate again under the name "new".
  // Using the existing entry still takes over the new name, replacing keeps the position, and
  // adding always appends a duplicate at the end. The newer dispositions fail because the same
  // certificate is not newer than itself.
  const struct {
    DWORD disposition;
    bool succeeds;
    std::vector<std::string> after;  // friendly names in store order
  } rows[] = {
      {CERT_STORE_ADD_NEW, false, {"old", "-"}},
      {CERT_STORE_ADD_USE_EXISTING, true, {"new", "-"}},
      {CERT_STORE_ADD_REPLACE_EXISTING, true, {"new", "-"}},
      {CERT_STORE_ADD_ALWAYS, true, {"old", "-", "new"}},
      {CERT_STORE_ADD_REPLACE_EXISTING_INHERIT_PROPERTIES, true, {"new", "-"}},
      {CERT_STORE_ADD_NEWER, false, {"old", "-"}},
      {CERT_STORE_ADD_NEWER_INHERIT_PROPERTIES, false, {"old", "-"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.disposition);
    CertStore store = CertStore::OpenMemory();
    ASSERT_TRUE(store.AddCertificate(Named(a, "old"), CERT_STORE_ADD_NEW));
    ASSERT_TRUE(store.AddCertificate(b, CERT_STORE_ADD_NEW));
    // Cleared so that a code left by an earlier row cannot pass for this row's.
    SetLastError(0);
    const auto added = store.AddCertificate(Named(a, "new"), row.disposition);
    EXPECT_EQ(added.has_value(), row.succeeds);
    if (!row.succeeds) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(CRYPT_E_EXISTS));
    }
    // Checked for failing rows as well: a refused addition must leave the store as it was.
    EXPECT_EQ(FriendlyNames(store.Certificates()), row.after);
  }
}

TEST(CertStore, InheritingDispositionsKeepTheOldPropertiesTheNewLacks) {
  const Certificate a = Issue("A");
  CertStore store = CertStore::OpenMemory();
  Certificate old = Named(a, "old");
  // The old entry alone has this property, and its value is an arbitrary octet. The replacement
  // must take it over while keeping its own friendly name, which both entries have.
  old.SetProperty(CERT_KEY_PROV_INFO_PROP_ID, Bytes{1});
  ASSERT_TRUE(store.AddCertificate(old, CERT_STORE_ADD_NEW));
  const auto replaced =
      store.AddCertificate(Named(a, "new"), CERT_STORE_ADD_REPLACE_EXISTING_INHERIT_PROPERTIES);
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->Property(CERT_KEY_PROV_INFO_PROP_ID), Bytes{1});
  EXPECT_EQ(FriendlyNames({*replaced}), std::vector<std::string>{"new"});
  // A plain replacement carries nothing over. The certificate added here has no properties, so
  // both the name and the inherited property disappear.
  ASSERT_TRUE(store.AddCertificate(a, CERT_STORE_ADD_REPLACE_EXISTING));
  EXPECT_TRUE(store.Certificates()[0].StoredProperties().empty());
  // Zero is none of the dispositions, and it is refused as a bad argument even though the
  // certificate is already in the store.
  EXPECT_FALSE(store.AddCertificate(a, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(E_INVALIDARG));
}

// The two lists differ in their encoding but share the issuer, so they compete for one place. The
// later issue date wins, 1 February over 1 January 2024; the expiry dates are equal and cannot
// decide.
TEST(CertStore, CrlsMatchByIssuerAndNewerReplaces) {
  const Bytes older = Root().IssueCrl({}, FromUtc(2024, 1, 1), FromUtc(2034, 1, 1));
  const Bytes newer = Root().IssueCrl({}, FromUtc(2024, 2, 1), FromUtc(2034, 1, 1));
  CertStore store = CertStore::OpenMemory();
  ASSERT_TRUE(store.AddCrl(*Crl::FromDer(newer), CERT_STORE_ADD_NEW));
  EXPECT_FALSE(store.AddCrl(*Crl::FromDer(older), CERT_STORE_ADD_NEWER));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(CRYPT_E_EXISTS));
  CertStore second = CertStore::OpenMemory();
  ASSERT_TRUE(second.AddCrl(*Crl::FromDer(older), CERT_STORE_ADD_NEW));
  ASSERT_TRUE(second.AddCrl(*Crl::FromDer(newer), CERT_STORE_ADD_NEWER));
  // One list must remain: the newer replaced the older and was not stored beside it.
  ASSERT_EQ(second.Crls().size(), 1u);
  EXPECT_TRUE(std::ranges::equal(second.Crls()[0].Der(), newer));
}

TEST(SerializedStore, ExactLayout) {
  const Certificate a = Issue("A");
  CertStore store = CertStore::OpenMemory();
  ASSERT_TRUE(store.AddCertificate(Named(a, "n"), CERT_STORE_ADD_NEW));
  // The header is four zero octets followed by the letters CERT.
  Bytes expected{0, 0, 0, 0, 'C', 'E', 'R', 'T'};
  // An element is three 32-bit fields, lowest octet first, and then the data: the id, the number 1
  // and the length of the data. The name "n" has id 11 and becomes 11 0 0 0, 1 0 0 0, 1 0 0 0,
  // 'n'.
  const auto element = [&expected](DWORD id, std::span<const std::uint8_t> data) {
    for (const DWORD field : {id, DWORD{1}, static_cast<DWORD>(data.size())}) {
      for (int shift = 0; shift < 32; shift += 8) {
        expected.push_back(static_cast<std::uint8_t>(field >> shift));
      }
    }
    expected.insert(expected.end(), data.begin(), data.end());
  };
  // Properties come before the certificate they belong to, which follows as an element with id 32.
  // A reader therefore has to hold them until that element arrives.
  element(CERT_FRIENDLY_NAME_PROP_ID, Bytes{'n'});
  element(32, a.Der());
  // The end element is twelve zero octets: an element header with all three fields zero.
  expected.insert(expected.end(), 12, 0);
  EXPECT_EQ(store.Serialize(), expected);
}

TEST(SerializedStore, RoundTripKeepsOrderPropertiesAndCrls) {
  CertStore store = CertStore::OpenMemory();
  // The names are out of alphabetical order, so a store that sorted its entries would be noticed.
  for (const char* name : {"C", "A", "B"}) {
    ASSERT_TRUE(store.AddCertificate(Named(Issue(name), name), CERT_STORE_ADD_ALWAYS));
  }
  ASSERT_TRUE(
      store.AddCrl(*Crl::FromDer(Root().IssueCrl({}, FromUtc(2024, 1, 1), FromUtc(2034, 1, 1))),
                   CERT_STORE_ADD_NEW));
  const auto reopened = CertStore::OpenSerialized(store.Serialize());
  ASSERT_TRUE(reopened);
  EXPECT_EQ(FriendlyNames(reopened->Certificates()), (std::vector<std::string>{"C", "A", "B"}));
  EXPECT_EQ(reopened->Crls().size(), 1u);
  EXPECT_EQ(reopened->Serialize(), store.Serialize());
}

TEST(SerializedStore, CorruptInputsFail) {
  CertStore store = CertStore::OpenMemory();
  ASSERT_TRUE(store.AddCertificate(Named(Issue("A"), "n"), CERT_STORE_ADD_NEW));
  const Bytes good = store.Serialize();
  const auto with = [&](auto change) {
    Bytes bad = good;
    change(bad);
    return bad;
  };
  // The offset in the undecodable row adds up the header (8), the name element (12 + 1) and the
  // certificate's element header (12), which makes 33; four more reach octet 37, inside the
  // certificate. Cutting 20 octets removes the end element (12) and the certificate's last 8, so
  // its stated length runs past the end.
  const struct {
    const char* reason;
    Bytes octets;
  } rows[] = {
      {"bad magic", with([](Bytes& b) { b[4] = 'X'; })},
      {"short header", Bytes{0, 0, 0, 0, 'C'}},
      {"element longer than the file", with([](Bytes& b) { b.resize(b.size() - 20); })},
      {"half an element header", Bytes{0, 0, 0, 0, 'C', 'E', 'R', 'T', 32, 0, 0}},
      {"certificate that does not decode", with([&](Bytes& b) { b[8 + 12 + 1 + 12 + 4] ^= 0xFF; })},
      {"properties of no context",
       Bytes{0, 0, 0, 0, 'C', 'E', 'R', 'T', 11, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 'x'}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.reason);
    SetLastError(0);
    EXPECT_FALSE(CertStore::OpenSerialized(row.octets));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(CRYPT_E_FILE_ERROR));
  }
  // No octets at all make an empty store and not an error, unlike a header that is cut short.
  EXPECT_TRUE(CertStore::OpenSerialized(Bytes{})->Certificates().empty());
  // Without the end element the elements read are kept.
  EXPECT_EQ(CertStore::OpenSerialized(Bytes(good.begin(), good.end() - 12))->Certificates().size(),
            1u);
}

TEST(FileStore, SaveAndOpen) {
  TemporaryProfile profile;
  CertStore store = CertStore::OpenMemory();
  ASSERT_TRUE(store.AddCertificate(Issue("A"), CERT_STORE_ADD_NEW));
  ASSERT_TRUE(store.SaveToFile(profile.PathFor("saved.sst")));
  const auto opened = CertStore::OpenFile(profile.PathFor("saved.sst"));
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->Serialize(), store.Serialize());
  // A missing file and a missing folder give different codes, so a caller can tell them apart.
  EXPECT_FALSE(CertStore::OpenFile(profile.PathFor("missing.sst")));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(store.SaveToFile(profile.PathFor("no/such/folder.sst")));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);  // as CreateFile there gives
  // A path holding NUL names no file, not the one before the NUL.
  EXPECT_FALSE(CertStore::OpenFile(profile.PathFor(std::string("saved.sst\0x", 11))));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
  EXPECT_FALSE(store.SaveToFile(profile.PathFor(std::string("new.sst\0x", 9))));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
  // Had the path been cut at the NUL, the save would have created this file.
  EXPECT_FALSE(std::filesystem::exists(profile.PathFor("new.sst")));
}

TEST(SystemStore, FilesOfTheProfileWithNamesWithoutCase) {
  TemporaryProfile profile;
  auto store = CertStore::OpenSystem("my", CERT_SYSTEM_STORE_CURRENT_USER);
  ASSERT_TRUE(store);
  // The store has no file yet, and that counts as empty rather than as an error.
  EXPECT_TRUE(store->Certificates().empty());
  ASSERT_TRUE(store->AddCertificate(Named(Issue("A"), "a"), CERT_STORE_ADD_NEW));
  ASSERT_TRUE(store->AddCertificate(Named(Issue("B"), "b"), CERT_STORE_ADD_NEW));
  const std::string file = profile.ProfileFolder(Location::kCurrentUser) + "/stores/MY.sst";
  // Nothing was saved explicitly: additions to a system store reach its file at once. The name
  // given as "my" becomes MY.sst.
  EXPECT_EQ(ReadAll(file), store->Serialize());

  auto again = CertStore::OpenSystem("My", CERT_SYSTEM_STORE_CURRENT_USER);
  EXPECT_EQ(FriendlyNames(again->Certificates()), (std::vector<std::string>{"a", "b"}));
  // The file takes the known spelling of the store's name and not the caller's. This matters on a
  // file system that distinguishes case, where each spelling would otherwise get a file of its
  // own.
  ASSERT_TRUE(CertStore::OpenSystem("trustedpeople", CERT_SYSTEM_STORE_LOCAL_MACHINE)
                  ->AddCertificate(Issue("T"), CERT_STORE_ADD_NEW));
  EXPECT_TRUE(std::filesystem::exists(profile.ProfileFolder(Location::kLocalMachine) +
                                      "/stores/TrustedPeople.sst"));

  EXPECT_TRUE(again->DeleteCertificate(again->Certificates()[0]));
  // Opened again from the file, which shows that the deletion was written and did not just change
  // the open store.
  EXPECT_EQ(
      FriendlyNames(CertStore::OpenSystem("MY", CERT_SYSTEM_STORE_CURRENT_USER)->Certificates()),
      std::vector<std::string>{"b"});
  EXPECT_FALSE(again->DeleteCertificate(Issue("never added")));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(CRYPT_E_NOT_FOUND));
}

TEST(SystemStore, BadNamesAndLocations) {
  TemporaryProfile profile;
  // Refused are an empty name, names that would lead to another folder, one with a space and one
  // of 64 characters. The name becomes part of a path, so a separator must not get through.
  for (const std::string& name : {std::string(), std::string("../MY"), std::string("a/b"),
                                  std::string("M Y"), std::string(64, 'X')}) {
    SetLastError(0);
    EXPECT_FALSE(CertStore::OpenSystem(name, CERT_SYSTEM_STORE_CURRENT_USER));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(E_INVALIDARG));
  }
  EXPECT_FALSE(CertStore::OpenSystem("MY", 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(E_INVALIDARG));
}

// A name is judged by its ASCII letters and digits, whatever the locale: in a
// single-octet one the Cyrillic letters of CP1251 are letters to isalnum.
TEST(SystemStore, NamesBeyondAsciiAreRefusedWhateverTheLocale) {
  TemporaryProfile profile;
  const SingleOctetLocale single_octet;
  if (!single_octet.Built()) GTEST_SKIP() << "localedef cannot build a single-octet locale";
  for (const char* locale : {"C", SingleOctetLocale::kName}) {
    ASSERT_NE(std::setlocale(LC_ALL, locale), nullptr) << locale;
    // The first and last names hold single octets above 127, and the middle one is Cyrillic in the
    // encoding of this source file. The last begins with plain letters, so checking the first
    // character alone would not be enough.
    for (const std::string& name :
         {std::string("\xCC\xEE\xE9"), std::string("Мой"), std::string("Caf\xE9")}) {
      SetLastError(0);
      EXPECT_FALSE(CertStore::OpenSystem(name, CERT_SYSTEM_STORE_CURRENT_USER)) << locale;
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(E_INVALIDARG)) << locale;
    }
    // Digits, the underscore and the hyphen remain allowed in both locales.
    EXPECT_TRUE(CertStore::OpenSystem("Own_Store-2", CERT_SYSTEM_STORE_CURRENT_USER)) << locale;
  }
}

TEST(SystemStore, CorruptFileIsAnErrorAndIsNeverOverwritten) {
  TemporaryProfile profile;
  const std::string folder = profile.ProfileFolder(Location::kCurrentUser) + "/stores";
  std::filesystem::create_directories(folder);
  // After a correct header comes a certificate element that claims 99 octets, with nothing behind
  // it.
  const Bytes junk{0, 0, 0, 0, 'C', 'E', 'R', 'T', 32, 0, 0, 0, 1, 0, 0, 0, 99, 0, 0, 0};
  WriteFile(folder + "/CA.sst", junk);
  EXPECT_FALSE(CertStore::OpenSystem("CA", CERT_SYSTEM_STORE_CURRENT_USER));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(CRYPT_E_FILE_ERROR));

  // A store opened before the file went bad cannot write over it either.
  std::filesystem::remove(folder + "/CA.sst");
  auto store = CertStore::OpenSystem("CA", CERT_SYSTEM_STORE_CURRENT_USER);
  ASSERT_TRUE(store);
  WriteFile(folder + "/CA.sst", junk);
  // The addition reads the file again before writing, and so finds the damage although the store
  // was opened while no file existed.
  EXPECT_FALSE(store->AddCertificate(Issue("A"), CERT_STORE_ADD_NEW));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(CRYPT_E_FILE_ERROR));
  EXPECT_EQ(ReadAll(folder + "/CA.sst"), junk);
}

// A store file's certificates are decoded by OpenSSL only when first used:
// one changed by hand so that OpenSSL refuses it still lists with its
// fields, and fails (never crashes) where its decoding is needed.
TEST(SystemStore, ACertificateOpenSslRefusesFailsWhereItsDecodingIsNeeded) {
  TemporaryProfile profile;
  const Certificate sound = Issue("Sound");
  const Certificate original = Issue("Damaged");
  Bytes damaged(original.Der().begin(), original.Der().end());
  // The signature value (a BIT STRING of 64 octets and the unused-bits octet) becomes an OCTET
  // STRING.
  ASSERT_EQ(damaged[damaged.size() - 67], 0x03);
  damaged[damaged.size() - 67] = 0x04;
  ASSERT_FALSE(Certificate::FromDer(damaged));
  const std::string folder = profile.ProfileFolder(Location::kCurrentUser) + "/stores";
  std::filesystem::create_directories(folder);
  // The store is serialized directly, because FromDer refuses the damaged certificate and it could
  // not be added the usual way.
  WriteFile(folder + "/MY.sst",
            internal::SerializeStore({{internal::CertificateDecodedOnUse(damaged), sound}, {}}));

  const auto store = CertStore::OpenSystem("MY", CERT_SYSTEM_STORE_CURRENT_USER);
  ASSERT_TRUE(store);
  const auto listed = store->Certificates();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(SimpleNameString(listed[0].SubjectName()), "Damaged");
  SetLastError(0);
  // False alone would look like the answer for an ordinary end entity; the last error is what
  // tells a failed decoding from it.
  EXPECT_FALSE(IsCertificateAuthority(listed[0]));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(CRYPT_E_ASN1_BADTAG));
  const auto engine = ChainEngine::Create({});
  ASSERT_TRUE(engine);
  EXPECT_FALSE(engine->GetChain(listed[0], {}));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(CRYPT_E_ASN1_BADTAG));
  // The sound certificate from the same store still gets its chain, so one damaged entry does not
  // spoil its neighbours.
  EXPECT_TRUE(engine->GetChain(listed[1], {}));
}

// So are its CRLs: one OpenSSL refuses still has its issuer and scope, so
// that a newer CRL of the same scope replaces it, and fails where its
// decoding is needed.
TEST(SystemStore, ACrlOpenSslRefusesIsReplacedWithoutBeingDecoded) {
  TemporaryProfile profile;
  const std::time_t now = std::time(nullptr);
  Bytes damaged = Root().IssueCrl({}, now - 7200, now + 86400);
  // The signature value (a BIT STRING of 64 octets and the unused-bits octet) becomes an OCTET
  // STRING.
  ASSERT_EQ(damaged[damaged.size() - 67], 0x03);
  damaged[damaged.size() - 67] = 0x04;
  ASSERT_FALSE(Crl::FromDer(damaged));
  const auto stored = internal::CrlDecodedOnUse(damaged);
  ASSERT_TRUE(stored);
  const std::string folder = profile.ProfileFolder(Location::kCurrentUser) + "/stores";
  std::filesystem::create_directories(folder);
  WriteFile(folder + "/CA.sst", internal::SerializeStore({{}, {*stored}}));

  auto store = CertStore::OpenSystem("CA", CERT_SYSTEM_STORE_CURRENT_USER);
  ASSERT_TRUE(store);
  ASSERT_EQ(store->Crls().size(), 1u);
  const Crl listed = store->Crls().front();
  EXPECT_TRUE(
      std::ranges::equal(listed.IssuerName(), Root().Certificate().Context().SubjectName()));
  // This access reports the failed decoding by throwing, where the certificate calls in the test
  // above return false and set the last error.
  EXPECT_THROW(internal::NativeCrl(listed), CryptError);

  const auto newer = Crl::FromDer(Root().IssueCrl({}, now - 60, now + 86400));
  ASSERT_TRUE(newer);
  // The stored list was issued two hours ago and this one a minute ago. The comparison must manage
  // without decoding the old list, or a damaged one could not be replaced.
  ASSERT_TRUE(store->AddCrl(*newer, CERT_STORE_ADD_NEWER));
  const auto kept = CertStore::OpenSystem("CA", CERT_SYSTEM_STORE_CURRENT_USER)->Crls();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_TRUE(kept.front().HasSameEncoding(*newer));
  EXPECT_NE(internal::NativeCrl(kept.front()), nullptr);
}

TEST(SystemStore, UserRootShowsTheMachineRoots) {
  TemporaryProfile profile;
  // Both roots come from equal specs, so the test tells them apart by their encodings.
  const TestCertificate machine_root = TestAuthority::CreateRoot(CertificateSpec()).Certificate();
  const TestCertificate user_root = TestAuthority::CreateRoot(CertificateSpec()).Certificate();
  profile.Install(machine_root, Location::kLocalMachine, "ROOT", KeyBinding::kNone);
  auto roots = CertStore::OpenSystem("Root", CERT_SYSTEM_STORE_CURRENT_USER);
  ASSERT_TRUE(roots);
  ASSERT_TRUE(roots->AddCertificate(user_root.Context(), CERT_STORE_ADD_NEW));
  const auto listed = roots->Certificates();
  // The user's own roots come first and the machine's after them, although the machine's was
  // installed earlier.
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_TRUE(std::ranges::equal(listed[0].Der(), user_root.Der()));
  EXPECT_TRUE(std::ranges::equal(listed[1].Der(), machine_root.Der()));
  // The view works in one direction: the root added for the user does not appear in the machine's
  // store.
  EXPECT_EQ(CertStore::OpenSystem("ROOT", CERT_SYSTEM_STORE_LOCAL_MACHINE)->Certificates().size(),
            1u);
}

TEST(SystemStore, UnreadableMachineProfile) {
  TemporaryProfile profile;
  profile.Install(TestAuthority::CreateRoot(CertificateSpec()).Certificate(),
                  Location::kCurrentUser, "ROOT", KeyBinding::kNone);
  // A file where the machine's profile folder should be cannot be read as one.
  std::filesystem::remove_all(profile.ProfileFolder(Location::kLocalMachine));
  WriteFile(profile.ProfileFolder(Location::kLocalMachine), Bytes{'x'});
  SetLastError(0);
  EXPECT_FALSE(CertStore::OpenSystem("MY", CERT_SYSTEM_STORE_LOCAL_MACHINE));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  const auto roots = CertStore::OpenSystem("ROOT", CERT_SYSTEM_STORE_CURRENT_USER);
  // The machine's roots cannot be read here, yet the user's ROOT store opens with its own entry.
  // Opening a machine store directly fails, as above.
  ASSERT_TRUE(roots);
  EXPECT_EQ(roots->Certificates().size(), 1u);
}

TEST(SystemStore, ConcurrentProcessesLoseNoAddition) {
  TemporaryProfile profile;
  constexpr int kProcesses = 4;
  constexpr int kEach = 6;
  std::vector<Bytes> certificates;
  // All 24 certificates are issued before the first fork, so the children inherit them and do
  // nothing but open the store and add.
  for (int i = 0; i < kProcesses * kEach; ++i) {
    const Certificate certificate = Issue("C" + std::to_string(i));
    certificates.emplace_back(certificate.Der().begin(), certificate.Der().end());
  }
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      bool ok = true;
      for (int i = 0; i < kEach; ++i) {
        auto store = CertStore::OpenSystem("MY", CERT_SYSTEM_STORE_CURRENT_USER);
        // Each child takes its own block of six: child 2 adds numbers 12 to 17. No certificate is
        // added twice, so a refused addition means a real failure and not a duplicate.
        ok = ok && store &&
             store->AddEncodedCertificate(certificates[p * kEach + i], CERT_STORE_ADD_NEW);
      }
      // Leaves at once, without unwinding: the child's copy of the profile is not destroyed and
      // cannot remove the files the other processes are using.
      _exit(ok ? 0 : 1);
    }
    children.push_back(child);
  }
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // Had two processes read the same file and each written back its own version, one addition would
  // be lost and the count would fall below 24.
  EXPECT_EQ(CertStore::OpenSystem("MY", CERT_SYSTEM_STORE_CURRENT_USER)->Certificates().size(),
            static_cast<std::size_t>(kProcesses * kEach));
}

TEST(CollectionStore, SiblingsInOrderAndAdditionsToTheFirstThatAccepts) {
  CertStore first = CertStore::OpenMemory();
  CertStore second = CertStore::OpenMemory();
  ASSERT_TRUE(first.AddCertificate(Named(Issue("A"), "a"), CERT_STORE_ADD_NEW));
  ASSERT_TRUE(second.AddCertificate(Named(Issue("B"), "b"), CERT_STORE_ADD_NEW));
  CertStore collection = CertStore::OpenCollection();
  // An empty collection has no sibling to take the certificate, so the addition is denied.
  EXPECT_FALSE(collection.AddCertificate(Issue("X"), CERT_STORE_ADD_NEW));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(E_ACCESSDENIED));
  // The second argument says whether a sibling takes additions. The first store does not, so "c"
  // goes to the second although the first comes earlier in the order.
  ASSERT_TRUE(collection.AddStoreToCollection(first, false));
  ASSERT_TRUE(collection.AddStoreToCollection(second, true));
  ASSERT_TRUE(collection.AddCertificate(Named(Issue("C"), "c"), CERT_STORE_ADD_NEW));
  EXPECT_EQ(FriendlyNames(collection.Certificates()), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(FriendlyNames(second.Certificates()), (std::vector<std::string>{"b", "c"}));
  // Deletion does not depend on that flag: the certificate disappears from the first store itself.
  EXPECT_TRUE(collection.DeleteCertificate(first.Certificates()[0]));
  EXPECT_TRUE(first.Certificates().empty());
  // A memory store is not a collection and cannot take siblings.
  EXPECT_FALSE(first.AddStoreToCollection(second, true));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(E_INVALIDARG));
}

}  // namespace
}  // namespace platform::crypt
