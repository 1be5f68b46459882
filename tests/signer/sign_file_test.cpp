// signFile and the batch methods of the loaded library's signer: the peer
// accepts what they write, the chain goes in when asked for, every refusal
// has its text and every fault its automation error.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <thread>
#include <vector>

#include "platform/base/ascii.h"
#include "platform/crypt/key_container.h"
#include "signer_test_support.h"

namespace varnock::testing {
namespace {

using platform::crypt::testing::Document;
using platform::crypt::testing::PeerAccepts;

// Copies the certificate's octets into a Bytes, so that an installed Certificate can be compared
// directly with the elements EmbeddedCertificates returns.
Bytes DerOf(const Certificate& certificate) {
  return Bytes(certificate.Der().begin(), certificate.Der().end());
}

// Each test gets its own profile, loaded library and signer. The helpers below separate two kinds
// of failure: a refusal comes back as S_OK with a text in the result, while a fault is a failed
// HRESULT. The helpers expect S_OK, so a test that provokes a fault has to call the interface
// itself.
class SignFile : public ::testing::Test {
 protected:
  // Runs as the initializer of m_signer too, so it may use only members declared before that one,
  // here m_server. Tests call it again when they need a second, independent object.
  ComPtr<Isigner> NewSigner() {
    auto signer = m_server.Create<Isigner>(CLSID_signer, IID_Isigner);
    EXPECT_TRUE(signer);
    return signer;
  }

  // Returns the signer's answer: an empty string means the file was signed, anything else is the
  // text of a refusal. With the defaults the certificate is validated and no time-stamp is asked
  // for.
  std::string Sign(const std::string& file, const std::string& sig, const std::string& id,
                   bool validate = true, const std::string& tss = "") {
    BSTR res = nullptr;
    EXPECT_EQ(m_signer->signFile(NewBstr(file).Get(), NewBstr(sig).Get(), NewBstr(id).Get(),
                                 validate ? VARIANT_TRUE : VARIANT_FALSE, NewBstr(tss).Get(), &res),
              S_OK);
    return TakeAnsi(res);
  }
  // Prepares a batch task under this identifier and returns the answer, empty on success. With
  // all_certs false the signatures of the task embed the signer's certificate alone, which lets a
  // test tell from a signature which task made it.
  std::string Before(const std::string& id, bool validate = true, bool all_certs = true,
                     const std::string& tss = "") {
    BSTR res = nullptr;
    EXPECT_EQ(m_signer->beforeBatchSigning(
                  NewBstr(id).Get(), validate ? VARIANT_TRUE : VARIANT_FALSE,
                  all_certs ? VARIANT_TRUE : VARIANT_FALSE, NewBstr(tss).Get(), &res),
              S_OK);
    return TakeAnsi(res);
  }
  std::string Batch(const std::string& id, const std::string& file, const std::string& sig) {
    BSTR res = nullptr;
    EXPECT_EQ(m_signer->batchSign(NewBstr(id).Get(), NewBstr(file).Get(), NewBstr(sig).Get(), &res),
              S_OK);
    return TakeAnsi(res);
  }
  // The method has no answer text, so S_OK is all there is to check. It is S_OK even when no task
  // has that identifier; whether a task was really removed shows only in the next Batch.
  void After(const std::string& id) {
    EXPECT_EQ(m_signer->afterBatchSigning(NewBstr(id).Get()), S_OK);
  }

  std::string Path(const std::string& name) const { return m_profile.PathFor(name); }
  void WriteDocument(const std::string& name, const Bytes& octets) const {
    WriteFile(Path(name), octets);
  }

  // The order of these members matters: they are destroyed in reverse, so the signer is released
  // before its server goes, and the profile with its files and certificates outlives both.
  TemporaryProfile m_profile;
  LoadedServer m_server;
  ComPtr<Isigner> m_signer = NewSigner();
};

// One row of the table: the kind of key the whole chain is made with and the length of the
// document in octets.
struct PeerCase {
  KeyType key_type;
  std::size_t size;
};

class SignFileWithThePeer : public SignFile, public ::testing::WithParamInterface<PeerCase> {};

TEST_P(SignFileWithThePeer, ChainEmbeddedInOrderAndAccepted) {
  const InstalledChain chain(m_profile, GetParam().key_type);
  const Bytes document = Document(GetParam().size);
  WriteDocument("doc", document);
  EXPECT_EQ(Sign(Path("doc"), Path("doc.sig"), chain.Id()), "");
  const Bytes signature = FileOctets(Path("doc.sig"));
  EXPECT_TRUE(PeerAccepts(m_profile, signature, document, {&chain.root}));
  // The order is part of the expectation: signer, then its issuer, then the root. Comparing whole
  // vectors also fails on a missing, repeated or additional certificate.
  EXPECT_EQ(EmbeddedCertificates(signature),
            (std::vector<Bytes>{DerOf(chain.context), chain.issuer.Certificate().Der(),
                                chain.root.Certificate().Der()}));
}

// For both key lengths the documents are empty, exactly 1 MiB (1048576 octets) and one octet over
// 3 MiB (3145729), so that an empty input, a round size and an odd last octet are all signed.
INSTANTIATE_TEST_SUITE_P(KeysAndSizes, SignFileWithThePeer,
                         ::testing::Values(PeerCase{KeyType::kGost2012_256, 0},
                                           PeerCase{KeyType::kGost2012_256, 1u << 20},
                                           PeerCase{KeyType::kGost2012_256, (3u << 20) + 1},
                                           PeerCase{KeyType::kGost2012_512, 0},
                                           PeerCase{KeyType::kGost2012_512, 1u << 20},
                                           PeerCase{KeyType::kGost2012_512, (3u << 20) + 1}),
                         [](const ::testing::TestParamInfo<PeerCase>& test_case) {
                           // Gives names such as Gost256_1048576. Test names must be unique within
                           // the suite, and a key type other than the 512-bit one falls to the
                           // "Gost256_" branch, so a row with a third type needs a prefix of its
                           // own.
                           return std::string(test_case.param.key_type == KeyType::kGost2012_512
                                                  ? "Gost512_"
                                                  : "Gost256_") +
                                  std::to_string(test_case.param.size);
                         });

TEST_F(SignFile, SignersOfSeveralThreadsSignAtOnce) {
  const InstalledChain chain(m_profile, KeyType::kGost2012_256);
  constexpr int kThreads = 4;
  constexpr int kFiles = 8;
  const Bytes document = Document(4096);
  for (int file = 0; file < kFiles; ++file) WriteDocument(std::to_string(file), document);
  // Each thread its own object, all of them preparing, signing and ending
  // their batches at the same time over the same key and chain.
  std::vector<std::vector<std::string>> answers(kThreads);
  {
    std::vector<std::thread> threads;
    for (int number = 0; number < kThreads; ++number) {
      // The number is captured by value because the loop goes on changing it while the threads
      // run. Everything else is shared by reference, which holds because the threads are joined
      // before those variables go.
      threads.emplace_back([&, number] {
        const ComPtr<Isigner> signer = NewSigner();
        // Leaving early keeps this thread's answers empty, and the comparison with nine strings
        // after the join then fails for it.
        if (!signer) return;
        // The outer vector has its full size before the threads start, and each thread appends
        // only to its own element, so no lock is needed.
        auto& answer = answers[number];
        BSTR res = nullptr;
        signer->beforeBatchSigning(NewBstr(chain.Id()).Get(), VARIANT_TRUE, VARIANT_TRUE,
                                   NewBstr("").Get(), &res);
        answer.push_back(TakeAnsi(res));
        for (int file = 0; file < kFiles; ++file) {
          const std::string name = std::to_string(file);
          // The document is shared but the output is not: thread 1 signs file 3 into "3.1.sig".
          // Four threads and eight files give 32 separate signatures.
          signer->batchSign(NewBstr(chain.Id()).Get(), NewBstr(Path(name)).Get(),
                            NewBstr(Path(name + "." + std::to_string(number) + ".sig")).Get(),
                            &res);
          answer.push_back(TakeAnsi(res));
        }
        signer->afterBatchSigning(NewBstr(chain.Id()).Get());
      });
    }
    for (auto& thread : threads) thread.join();
  }
  for (int number = 0; number < kThreads; ++number) {
    // Nine empty strings are expected: one answer from the preparation and one for each of the
    // eight files.
    EXPECT_EQ(answers[number], std::vector<std::string>(kFiles + 1)) << number;
    for (int file = 0; file < kFiles; ++file) {
      const std::string sig = Path(std::to_string(file) + "." + std::to_string(number) + ".sig");
      EXPECT_TRUE(PeerAccepts(m_profile, FileOctets(sig), document, {&chain.root})) << sig;
    }
  }
}

TEST_F(SignFile, ExclamationMarkEmbedsTheSignerAlone) {
  const InstalledChain chain(m_profile, KeyType::kGost2012_256);
  WriteDocument("doc", {1, 2, 3});
  // The blanks, tab and line end around the identifier are ignored, and the exclamation mark is
  // recognised after the leading ones. It is a prefix of the identifier and not part of the name
  // looked up.
  EXPECT_EQ(Sign(Path("doc"), Path("doc.sig"), " \t!" + chain.Id() + " \r\n", false), "");
  EXPECT_EQ(EmbeddedCertificates(FileOctets(Path("doc.sig"))),
            std::vector<Bytes>{DerOf(chain.context)});
}

TEST_F(SignFile, RefusalsAnswerTheirTexts) {
  const InstalledChain chain(m_profile, KeyType::kGost2012_256);
  WriteDocument("doc", {1});
  // Here the identifier has the "#" form, and its value belongs to no certificate in the profile,
  // so the search itself is what fails.
  EXPECT_EQ(Sign(Path("doc"), Path("doc.sig"), "#00000000000000000000000000000000"),
            "Сертификат указанного подписчика не найден в хранилище личных сертификатов.");
  EXPECT_EQ(Sign(Path("missing"), Path("doc.sig"), chain.Id()),
            "Файл не найден: \"" + Path("missing") + "\".");
  EXPECT_EQ(Sign(Path("doc"), Path("doc.sig"), chain.Id(), true, "http://127.0.0.1:9/tsp"),
            "Ошибка получения штампа времени \"http://127.0.0.1:9/tsp\" при подписании файла: \"" +
                Path("doc") + "\".");
  // All three refusals above name the same output, so this one check covers them all.
  EXPECT_FALSE(std::filesystem::exists(Path("doc.sig"))) << "no signature without its token";
}

TEST_F(SignFile, KeysWithoutADigestCannotSign) {
  for (const KeyType type : {KeyType::kGost2001, KeyType::kRsa}) {
    const TestAuthority root = TestAuthority::CreateRoot(AuthoritySpec().WithKey(type));
    const TestCertificate signer = root.Issue(CertificateSpec().WithKey(type));
    const Certificate context = m_profile.Install(signer, Location::kCurrentUser);
    WriteDocument("doc", {1});
    // Both prefixes together: "!" to embed the signer alone and "#" to find it by its uid.
    // Validation is off because this root is never installed in the profile, so the refusal comes
    // from the key and not from the chain.
    EXPECT_EQ(Sign(Path("doc"), Path("doc.sig"), "!#" + CertField(context, "uid"), false),
              "Ошибка создания контекста подписи.");
    EXPECT_FALSE(std::filesystem::exists(Path("doc.sig")));
  }
}

TEST_F(SignFile, AMissingKeyContainer) {
  const InstalledChain chain(m_profile, KeyType::kGost2012_256);
  // Only the container goes and the certificate stays installed. The signer is therefore still
  // found, and the answer is about the key, not about a missing certificate.
  ASSERT_TRUE(platform::crypt::DeleteKeyContainer(Location::kCurrentUser,
                                                  m_profile.ContainerName(chain.signer)));
  WriteDocument("doc", {1});
  EXPECT_EQ(Sign(Path("doc"), Path("doc.sig"), chain.Id()),
            "Ошибка доступа к контейнеру закрытого ключа.");
}

TEST_F(SignFile, FaultsAreAutomationErrorsAndLeaveNoSignature) {
  const InstalledChain chain(m_profile, KeyType::kGost2012_256);
  WriteDocument("doc", {1});
  BSTR res = nullptr;
  // Called directly, since Sign would count anything but S_OK as a failure.
  EXPECT_EQ(m_signer->signFile(NewBstr(Path("doc")).Get(), NewBstr(Path("no/such/doc.sig")).Get(),
                               NewBstr(chain.Id()).Get(), VARIANT_TRUE, NewBstr("").Get(), &res),
            E_UNEXPECTED);
  EXPECT_EQ(ErrorDescription(), "Cannot create file \"" + Path("no/such/doc.sig") +
                                    "\". The system cannot find the path specified");
  // The missing folders of the output path are not created on the way to the error.
  EXPECT_FALSE(std::filesystem::exists(Path("no")));

  // Root may read a file whatever its mode, so under root the chmod would deny nothing and this
  // part is left out.
  if (::geteuid() != 0) {
    WriteDocument("locked", {1});
    ::chmod(Path("locked").c_str(), 0);
    EXPECT_EQ(m_signer->signFile(NewBstr(Path("locked")).Get(), NewBstr(Path("locked.sig")).Get(),
                                 NewBstr(chain.Id()).Get(), VARIANT_TRUE, NewBstr("").Get(), &res),
              E_UNEXPECTED);
    EXPECT_EQ(ErrorDescription(), "Cannot open file \"" + Path("locked") + "\". Access is denied");
    EXPECT_FALSE(std::filesystem::exists(Path("locked.sig")));
  }
  // Only the signature is left in the folder: no temporary file beside it.
  EXPECT_EQ(Sign(Path("doc"), Path("doc.sig"), chain.Id()), "");
  std::size_t entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(m_profile.Root())) {
    // Counts by prefix, so "doc.sig" followed by any suffix would be counted as well and raise the
    // sum above 1.
    entries += entry.path().filename().string().starts_with("doc.sig") ? 1 : 0;
  }
  EXPECT_EQ(entries, 1u);
}

TEST_F(SignFile, BatchUnderUpperCaseUsedWithLowerCaseRemovedOnlyExactly) {
  const InstalledChain chain(m_profile, KeyType::kGost2012_256);
  WriteDocument("doc", {1, 2});
  const std::string lower = platform::base::AsciiLowercase(chain.Id());
  // The test means something only if the identifier contains upper-case letters; otherwise both
  // forms would be the same string.
  ASSERT_NE(lower, chain.Id());
  const std::string not_prepared =
      "С помощью вызова beforeBatchSigning не был подготовлен подписант \"" + lower + "\"";

  // The refusal quotes the identifier as the caller passed it, here in lower case.
  EXPECT_EQ(Batch(lower, Path("doc"), Path("doc.sig")), not_prepared);
  After("never prepared");
  ASSERT_EQ(Before(chain.Id()), "");
  EXPECT_EQ(Batch(lower, Path("doc"), Path("1.sig")), "");
  EXPECT_EQ(Batch(lower, Path("missing"), Path("2.sig")),
            "Файл не найден: \"" + Path("missing") + "\".");
  EXPECT_EQ(Batch(lower, Path("doc"), Path("3.sig")), "") << "the task stays after a failure";
  After(lower);
  EXPECT_EQ(Batch(lower, Path("doc"), Path("4.sig")), "") << "the lower-case form removes nothing";
  After(chain.Id());
  EXPECT_EQ(Batch(lower, Path("doc"), Path("5.sig")), not_prepared);
  EXPECT_TRUE(PeerAccepts(m_profile, FileOctets(Path("1.sig")), {1, 2}, {&chain.root}));
}

TEST_F(SignFile, TwoTasksDifferingInCaseTheFirstPreparedIsUsed) {
  const TestAuthority root = TestAuthority::CreateRoot(AuthoritySpec());
  m_profile.Install(root.Certificate(), Location::kCurrentUser, "ROOT", KeyBinding::kNone);
  // The preparations below validate the certificates, so the root is installed as trusted and its
  // revocation list is current, from a minute ago to an hour ahead.
  m_profile.InstallCrl(root.IssueCrl({}, std::time(nullptr) - 60, std::time(nullptr) + 3600),
                       Location::kCurrentUser);
  const Certificate first =
      m_profile.Install(root.Issue(CertificateSpec().WithSubject(Name().CommonName("Signer a"))),
                        Location::kCurrentUser);
  const Certificate second =
      m_profile.Install(root.Issue(CertificateSpec().WithSubject(Name().CommonName("SIGNER A"))),
                        Location::kCurrentUser);
  WriteDocument("doc", {1});
  ASSERT_EQ(Before("Signer a", true, false), "");
  ASSERT_EQ(Before("SIGNER A", true, false), "");
  // The identifier matches the second task exactly, yet the first is used: the search ignores case
  // and stops at the earliest task prepared.
  EXPECT_EQ(Batch("SIGNER A", Path("doc"), Path("1.sig")), "");
  EXPECT_EQ(EmbeddedCertificates(FileOctets(Path("1.sig"))), std::vector<Bytes>{DerOf(first)});
  After("Signer a");
  // After removed only the exact "Signer a", so the same kind of search now reaches the second
  // task.
  EXPECT_EQ(Batch("signer a", Path("doc"), Path("2.sig")), "");
  EXPECT_EQ(EmbeddedCertificates(FileOctets(Path("2.sig"))), std::vector<Bytes>{DerOf(second)});
}

TEST_F(SignFile, AFailedPreparationLeavesNoTask) {
  const InstalledChain chain(m_profile, KeyType::kGost2012_256);
  WriteDocument("doc", {1});
  ASSERT_EQ(Before(chain.Id()), "");
  ASSERT_TRUE(platform::crypt::DeleteKeyContainer(Location::kCurrentUser,
                                                  m_profile.ContainerName(chain.signer)));
  EXPECT_EQ(Batch(chain.Id(), Path("doc"), Path("1.sig")), "") << "the prepared key is open";
  // Preparing again under the same identifier drops the earlier task even though the new
  // preparation fails, so the batch that worked a moment ago is refused below.
  EXPECT_EQ(Before(chain.Id()), "Ошибка доступа к контейнеру закрытого ключа.");
  EXPECT_EQ(
      Batch(chain.Id(), Path("doc"), Path("2.sig")),
      "С помощью вызова beforeBatchSigning не был подготовлен подписант \"" + chain.Id() + "\"");
}

TEST_F(SignFile, SignFileEndsTheBatchOfItsIdentifier) {
  const InstalledChain chain(m_profile, KeyType::kGost2012_256);
  WriteDocument("doc", {1});
  ASSERT_EQ(Before(chain.Id()), "");
  // The direct signing succeeds, and as a side effect the task prepared under the same identifier
  // is gone afterwards.
  EXPECT_EQ(Sign(Path("doc"), Path("1.sig"), chain.Id()), "");
  EXPECT_EQ(
      Batch(chain.Id(), Path("doc"), Path("2.sig")),
      "С помощью вызова beforeBatchSigning не был подготовлен подписант \"" + chain.Id() + "\"");
}

TEST_F(SignFile, ABatchWithATimeStampServerWritesNoSignatureWithoutItsToken) {
  const InstalledChain chain(m_profile, KeyType::kGost2012_256);
  WriteDocument("doc", {1});
  // Preparation succeeds although no token can be had from this address; the failure appears only
  // when a file is signed.
  ASSERT_EQ(Before(chain.Id(), true, true, "http://127.0.0.1:9/"), "");
  EXPECT_EQ(Batch(chain.Id(), Path("doc"), Path("1.sig")),
            "Ошибка получения штампа времени \"http://127.0.0.1:9/\" при подписании файла: \"" +
                Path("doc") + "\".");
  EXPECT_FALSE(std::filesystem::exists(Path("1.sig")));
}

TEST_F(SignFile, TheObjectReleasesItsTasks) {
  const InstalledChain chain(m_profile, KeyType::kGost2012_256);
  ComPtr<Isigner> other = NewSigner();
  BSTR res = nullptr;
  // Two identifiers of one certificate, its own and its subject, make two tasks in the other
  // object.
  for (const std::string& id : {chain.Id(), CertField(chain.context, "subject")}) {
    ASSERT_EQ(other->beforeBatchSigning(NewBstr(id).Get(), VARIANT_TRUE, VARIANT_TRUE,
                                        NewBstr("").Get(), &res),
              S_OK);
    EXPECT_EQ(TakeAnsi(res), "") << id;
  }
  // Drops the test's reference while both tasks are still open, without any afterBatchSigning.
  other = {};
  EXPECT_EQ(
      Batch(chain.Id(), Path("doc"), Path("1.sig")),
      "С помощью вызова beforeBatchSigning не был подготовлен подписант \"" + chain.Id() + "\"")
      << "objects keep separate lists";
}

}  // namespace
}  // namespace varnock::testing
