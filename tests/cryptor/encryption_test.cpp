// crypt and decrypt: round trips with the openssl command both ways, the
// recipients found in the stores, and every failure answered with its code
// while the output is left as it was.
#include "cryptor/encryption.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "cryptor/recipient_stores.h"
#include "platform/base/error_codes.h"
#include "tests/cryptor/cryptor_test_support.h"

namespace varnock::testing {
namespace {

constexpr std::size_t kBlock = 262144;

std::string Code(HRESULT code) {
  return std::to_string(static_cast<DWORD>(code));
}

struct SizeCase {
  std::size_t size;
  const char* why;
};

const SizeCase kSizes[] = {
    {0, "empty"},
    {kBlock, "one full block, then an empty final one"},
    {kBlock + 1, "a full block and one octet"},
    {1u << 20, "four full blocks"},
};

class Encryption : public CryptorTest {
 protected:
  std::string plain = profile.PathFor("plain.bin");
  std::string crypted = profile.PathFor("plain.bin.enc");
  std::string decrypted = profile.PathFor("decrypted.bin");
};

TEST_F(Encryption, ThePeerOpensWhatCryptWritesAndDecryptOpensWhatThePeerWrites) {
  const TestCertificate recipient = Issue("Получатель");
  const Certificate context = profile.Install(recipient, Location::kCurrentUser);
  for (const SizeCase& test : kSizes) {
    const Bytes content = Content(test.size);
    WriteFile(plain, content);
    ASSERT_EQ(CryptFile(plain, crypted, Id(context)), "") << test.why;
    EXPECT_EQ(PeerDecrypts(crypted, recipient), content) << test.why;
    EXPECT_EQ(DecryptFile(crypted, decrypted, ""), "") << test.why;
    EXPECT_EQ(FileBytes(decrypted), content) << test.why;

    PeerEncrypts(plain, crypted, {&recipient});
    EXPECT_EQ(DecryptFile(crypted, decrypted, ""), "") << test.why;
    EXPECT_EQ(FileBytes(decrypted), content) << test.why;
  }
}

TEST_F(Encryption, TheStoresAreSearchedInOrderEndingWithTheMachinesAddressBook) {
  struct Store {
    const char* name;
    Location location;
  };
  const Store stores[] = {
      {"MY", Location::kCurrentUser},
      {"MY", Location::kLocalMachine},
      {"TrustedPeople", Location::kCurrentUser},
      {"TrustedPeople", Location::kLocalMachine},
      {"ADDRESSBOOK", Location::kCurrentUser},
      {"ADDRESSBOOK", Location::kLocalMachine},
  };
  // The same subject in every store from the last up: each time the store
  // just filled is the one found.
  for (int first = 5; first >= 0; --first) {
    const TestCertificate certificate = Issue("Один и тот же");
    const Certificate installed =
        profile.Install(certificate, stores[first].location, stores[first].name, KeyBinding::kNone);
    const auto found = FindInRecipientStores("Один и тот же");
    ASSERT_TRUE(found) << stores[first].name;
    EXPECT_TRUE(found->HasSameEncoding(installed)) << stores[first].name << " " << first;
  }
}

TEST_F(Encryption, AMachineAddressBookRecipientIsEncryptedFor) {
  const TestCertificate recipient = Issue("Адресат");
  profile.Install(recipient, Location::kLocalMachine, "ADDRESSBOOK", KeyBinding::kNone);
  WriteFile(plain, Content(1000));
  ASSERT_EQ(CryptFile(plain, crypted, "Адресат"), "");
  EXPECT_EQ(PeerDecrypts(crypted, recipient), Content(1000));
}

TEST_F(Encryption, TokensAreUsedAsWrittenAndTheFirstEmptyOneEndsTheList) {
  const TestCertificate first = Issue("Первый");
  const TestCertificate second = Issue("Второй");
  profile.Install(first, Location::kCurrentUser, "ADDRESSBOOK", KeyBinding::kNone);
  profile.Install(second, Location::kCurrentUser, "ADDRESSBOOK", KeyBinding::kNone);
  WriteFile(plain, Content(100));
  struct TokenCase {
    std::string ids;
    bool first_opens;
    bool second_opens;
    const char* why;
  } cases[] = {
      {"Первый;Второй", true, true, "two identifiers"},
      {"Первый;Второй;", true, true, "a trailing semicolon is harmless"},
      {"Первый;;Второй", true, false, "two semicolons end the list"},
      {"нет такого;Второй", false, true, "an unknown identifier adds nobody"},
  };
  for (const TokenCase& test : cases) {
    ASSERT_EQ(CryptFile(plain, crypted, test.ids), "") << test.why;
    for (const auto& [certificate, opens] :
         {std::pair{&first, test.first_opens}, std::pair{&second, test.second_opens}}) {
      WriteFile(profile.PathFor("k.p8"), certificate->Key()->Pkcs8Der());
      WriteFile(profile.PathFor("r.pem"), certificate->Pem());
      const auto result =
          RunCommand(GostOpenssl(profile) + " cms -decrypt -binary -inform DER -in '" + crypted +
                     "' -inkey '" + profile.PathFor("k.p8") + "' -keyform DER -recip '" +
                     profile.PathFor("r.pem") + "' -out /dev/null 2>&1");
      EXPECT_EQ(result.exit_status == 0, opens) << test.why;
    }
  }
  EXPECT_EQ(CryptFile(plain, crypted, " Первый"), Code(CRYPT_E_RECIPIENT_NOT_FOUND))
      << "a leading space matches nothing";
  EXPECT_EQ(CryptFile(plain, crypted, ""), Code(CRYPT_E_RECIPIENT_NOT_FOUND));
}

TEST_F(Encryption, OfSeveralRecipientsTheOneWithAKeyHereDecrypts) {
  const TestCertificate here = Issue("С ключом");
  const TestCertificate elsewhere = Issue("Без ключа", KeyType::kGost2012_512);
  const Certificate with_key = profile.Install(here, Location::kCurrentUser);
  const Certificate without_key =
      profile.Install(elsewhere, Location::kCurrentUser, "MY", KeyBinding::kNone);
  const Bytes content = Content(kBlock + 7);
  WriteFile(plain, content);
  for (const std::string& ids :
       {Id(with_key) + ";" + Id(without_key), Id(without_key) + ";" + Id(with_key)}) {
    ASSERT_EQ(CryptFile(plain, crypted, ids), "");
    EXPECT_EQ(DecryptFile(crypted, decrypted, ""), "") << ids;
    EXPECT_EQ(FileBytes(decrypted), content) << ids;
    EXPECT_EQ(DecryptFile(crypted, decrypted, CertField(with_key, "uid")), "");
  }
  // Restricted to the recipient without a key: nobody can be used.
  std::remove(decrypted.c_str());
  EXPECT_EQ(DecryptFile(crypted, decrypted, CertField(without_key, "uid")),
            Code(CRYPT_E_RECIPIENT_NOT_FOUND));
  EXPECT_FALSE(std::filesystem::exists(decrypted));
}

TEST_F(Encryption, ARecipientOnlyTheMachineHoldsDecrypts) {
  const TestCertificate recipient = Issue("Машина");
  const Certificate context = profile.Install(recipient, Location::kLocalMachine);
  WriteFile(plain, Content(5000));
  ASSERT_EQ(CryptFile(plain, crypted, Id(context)), "");
  EXPECT_EQ(DecryptFile(crypted, decrypted, ""), "");
  EXPECT_EQ(FileBytes(decrypted), Content(5000));
}

TEST_F(Encryption, DecryptFailuresAnswerTheirCodeAndLeaveTheDestinationAsItWas) {
  const TestCertificate recipient = Issue("Получатель");
  const TestCertificate stranger = Issue("Чужой");
  profile.Install(recipient, Location::kCurrentUser);
  profile.Install(stranger, Location::kCurrentUser, "ADDRESSBOOK", KeyBinding::kNone);
  WriteFile(plain, Content(3 * kBlock));
  ASSERT_EQ(CryptFile(plain, crypted, "Получатель"), "");
  const Bytes message = FileBytes(crypted);
  ASSERT_EQ(CryptFile(plain, profile.PathFor("stranger.enc"), "Чужой"), "");
  Bytes damaged = message;
  damaged[damaged.size() - 2] = 0x07;
  struct FailureCase {
    std::string name;
    Bytes message;
    HRESULT code;
    const char* why;
  } cases[] = {
      {"text.enc", Bytes{'n', 'o', ' ', 'm', 'e', 's', 's', 'a', 'g', 'e'}, CRYPT_E_ASN1_BADTAG,
       "not an enveloped message"},
      {"cut.enc", Bytes(message.begin(), message.end() - 100), CRYPT_E_STREAM_INSUFFICIENT_DATA,
       "a cut message"},
      {"header.enc", Bytes(message.begin(), message.begin() + 50), CRYPT_E_STREAM_INSUFFICIENT_DATA,
       "only part of the header"},
      {"damaged.enc", damaged, CRYPT_E_ASN1_BADTAG, "damaged end-of-contents"},
      {"stranger.enc", FileBytes(profile.PathFor("stranger.enc")), CRYPT_E_RECIPIENT_NOT_FOUND,
       "no recipient with a key here"},
  };
  for (const FailureCase& test : cases) {
    WriteFile(profile.PathFor(test.name), test.message);
    WriteFile(decrypted, std::string("the old content"));
    EXPECT_EQ(DecryptFile(profile.PathFor(test.name), decrypted, ""), Code(test.code)) << test.why;
    EXPECT_EQ(ReadFile(decrypted), "the old content") << test.why;
  }
  EXPECT_EQ(DecryptFile(profile.PathFor("missing.enc"), decrypted, ""),
            std::to_string(ERROR_FILE_NOT_FOUND));
  for (const std::string& name : FolderNames(profile.Root())) {
    EXPECT_EQ(name.find(".tmp"), std::string::npos) << name << " left behind";
  }
}

TEST_F(Encryption, CryptFailuresAnswerTheirCodeAndWriteNothing) {
  const TestCertificate recipient = Issue("Получатель");
  const Certificate context = profile.Install(recipient, Location::kCurrentUser);
  WriteFile(plain, Content(1000));
  EXPECT_EQ(CryptFile(profile.PathFor("missing.bin"), crypted, Id(context)),
            std::to_string(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(CryptFile(plain, profile.PathFor("no-folder/out.enc"), Id(context)),
            std::to_string(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(CryptFile(plain, crypted, "nobody"), Code(CRYPT_E_RECIPIENT_NOT_FOUND));
  EXPECT_FALSE(std::filesystem::exists(crypted));
  // The same file both ways is refused before anything of it changes, by
  // its path, through a link or as another hard link of it.
  std::filesystem::create_symlink(plain, profile.PathFor("link"));
  std::filesystem::create_hard_link(plain, profile.PathFor("hard"));
  for (const std::string& same : {plain, profile.PathFor("link"), profile.PathFor("hard")}) {
    SCOPED_TRACE(same);
    EXPECT_EQ(CryptFile(plain, same, Id(context)), std::to_string(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(FileBytes(plain), Content(1000));
  }
  ASSERT_EQ(CryptFile(plain, crypted, Id(context)), "");
  const Bytes message = FileBytes(crypted);
  EXPECT_EQ(DecryptFile(crypted, profile.PathFor("./plain.bin.enc"), ""),
            std::to_string(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(FileBytes(crypted), message);
}

// Writes beyond the limit fail (EFBIG) instead of raising SIGXFSZ.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t limit) {
    m_old_handler = ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &m_old);
    rlimit limited = m_old;
    limited.rlim_cur = limit;
    ::setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &m_old);
    ::signal(SIGXFSZ, m_old_handler);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit m_old{};
  sighandler_t m_old_handler;
};

TEST_F(Encryption, AFailedWriteIsReportedAndLeavesNoPartialFile) {
  const TestCertificate recipient = Issue("Получатель");
  const Certificate context = profile.Install(recipient, Location::kCurrentUser);
  const Bytes content = Content(4 * kBlock);
  WriteFile(plain, content);
  ASSERT_EQ(CryptFile(plain, crypted, Id(context)), "");
  std::string crypt_answer;
  std::string decrypt_answer;
  {
    const FileSizeLimit limit(2 * kBlock);
    crypt_answer = CryptFile(plain, profile.PathFor("limited.enc"), Id(context));
    decrypt_answer = DecryptFile(crypted, decrypted, "");
  }
  EXPECT_NE(crypt_answer, "");
  EXPECT_NE(decrypt_answer, "");
  EXPECT_EQ(crypt_answer.find_first_not_of("0123456789"), std::string::npos) << crypt_answer;
  EXPECT_FALSE(std::filesystem::exists(profile.PathFor("limited.enc")));
  EXPECT_FALSE(std::filesystem::exists(decrypted));
}

TEST_F(Encryption, ASourceThatArrivesInShortReadsIsEncryptedWhole) {
  const TestCertificate recipient = Issue("Получатель");
  const Certificate context = profile.Install(recipient, Location::kCurrentUser);
  // A pipe hands over at most its buffer at a time, far less than a block.
  const std::string pipe = profile.PathFor("source.fifo");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const Bytes content = Content(3 * kBlock + 5);
  std::thread writer([&] {
    std::ofstream out(pipe, std::ios::binary);
    out.write(reinterpret_cast<const char*>(content.data()),
              static_cast<std::streamsize>(content.size()));
  });
  const std::string answer = CryptFile(pipe, crypted, Id(context));
  writer.join();
  ASSERT_EQ(answer, "");
  EXPECT_EQ(DecryptFile(crypted, decrypted, ""), "");
  EXPECT_EQ(FileBytes(decrypted), content);
}

}  // namespace
}  // namespace varnock::testing
