// mergeDetachedSign of the loaded library's signer: parallel signers of one
// document joined in order and accepted by the peer, every other pair
// refused with its text and nothing written, a result that is an input held
// until it is written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "platform/crypt/key_provider.h"
#include "signer_test_support.h"

namespace varnock::testing {
namespace {

using platform::crypt::KeyProvider;
using platform::crypt::SignedMessage;
using platform::crypt::SignedMessageEncoder;
using platform::crypt::SignerEncodeInfo;
using platform::crypt::testing::Der;
using platform::crypt::testing::Document;
using platform::crypt::testing::PeerAccepts;

SignedMessage Decoded(const Bytes& signature) {
  SignedMessage message;
  EXPECT_TRUE(message.Update(signature, true));
  return message;
}

class MergeDetachedSign : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return m_profile.PathFor(name); }

  // Signs the document with the certificate named `id` into `sig`.
  void Sign(const std::string& document, const std::string& sig, const std::string& id) {
    BSTR res = nullptr;
    ASSERT_EQ(m_signer->signFile(NewBstr(Path(document)).Get(), NewBstr(Path(sig)).Get(),
                                 NewBstr(id).Get(), VARIANT_FALSE, NewBstr("").Get(), &res),
              S_OK);
    ASSERT_EQ(TakeAnsi(res), "");
  }

  // The call's answer; `hr` receives the call's code.
  std::string Merge(const std::string& result, const std::string& first, const std::string& second,
                    HRESULT expected = S_OK) {
    BSTR res = nullptr;
    EXPECT_EQ(m_signer->mergeDetachedSign(NewBstr(result).Get(), NewBstr(first).Get(),
                                          NewBstr(second).Get(), &res),
              expected);
    return expected == S_OK ? TakeAnsi(res) : ErrorDescription();
  }

  // Nothing but the named files in the profile's folder.
  void ExpectOnlyFiles(std::vector<std::string> names) const {
    std::vector<std::string> present;
    for (const auto& entry : std::filesystem::directory_iterator(m_profile.Root())) {
      if (entry.is_regular_file()) present.push_back(entry.path().filename().string());
    }
    std::sort(present.begin(), present.end());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(present, names);
  }

  TemporaryProfile m_profile;
  LoadedServer m_server;
  ComPtr<Isigner> m_signer = m_server.Create<Isigner>(CLSID_signer, IID_Isigner);
  const InstalledChain m_chain{m_profile, KeyType::kGost2012_256};
  // A second signer under the same authority.
  const TestCertificate m_other = m_chain.issuer.Issue(
      CertificateSpec().WithKey(KeyType::kGost2012_256).WithSubject(Name().CommonName("Сидоров")));
  const Certificate m_other_context = m_profile.Install(m_other, Location::kCurrentUser);
  const std::string m_other_id = "#" + CertField(m_other_context, "uid");
  const Bytes m_document = Document(5000);
};

TEST_F(MergeDetachedSign, JoinsBothSignersInOrderAndThePeerAcceptsThem) {
  WriteFile(Path("doc"), m_document);
  Sign("doc", "1.sig", m_chain.Id());
  Sign("doc", "2.sig", m_other_id);
  const Bytes first = FileOctets(Path("1.sig"));
  const Bytes second = FileOctets(Path("2.sig"));

  EXPECT_EQ(Merge(Path("merged.sig"), Path("1.sig"), Path("2.sig")), "");
  const Bytes merged = FileOctets(Path("merged.sig"));
  const SignedMessage message = Decoded(merged);
  ASSERT_EQ(message.SignerCount(), 2u);
  EXPECT_EQ(message.EncodedSigner(0), Decoded(first).EncodedSigner(0));
  EXPECT_EQ(message.EncodedSigner(1), Decoded(second).EncodedSigner(0));
  // Both chains whole, the shared authorities twice.
  std::vector<Bytes> certificates = EmbeddedCertificates(first);
  for (const Bytes& certificate : EmbeddedCertificates(second)) certificates.push_back(certificate);
  EXPECT_EQ(certificates.size(), 6u);
  EXPECT_EQ(EmbeddedCertificates(merged), certificates);
  EXPECT_TRUE(PeerAccepts(m_profile, merged, m_document, {&m_chain.root}));
  // The peer judges every signer, so a merged signer it could not verify fails.
  const auto layout = platform::crypt::internal::ReadSignedData(merged);
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->digest_algorithms.size(), 1u);

  // A third merged onto the result, which replaces the first file.
  Sign("doc", "3.sig", m_chain.Id());
  EXPECT_EQ(Merge(Path("merged.sig"), Path("merged.sig"), Path("3.sig")), "");
  EXPECT_EQ(Decoded(FileOctets(Path("merged.sig"))).SignerCount(), 3u);
  EXPECT_TRUE(PeerAccepts(m_profile, FileOctets(Path("merged.sig")), m_document, {&m_chain.root}));
}

TEST_F(MergeDetachedSign, JoinsRsaAndEcdsaSignaturesOverSha256) {
  WriteFile(Path("doc"), m_document);
  std::vector<TestAuthority> roots;
  for (const KeyType type : {KeyType::kRsa, KeyType::kEcP256}) {
    const std::string name = type == KeyType::kRsa ? "rsa" : "ec";
    roots.push_back(TestAuthority::CreateRoot(
        CertificateSpec().WithKey(type).WithSubject(Name().CommonName(name + " root"))));
    const TestCertificate signer =
        roots.back().Issue(CertificateSpec().WithKey(type).WithSubject(Name().CommonName(name)));
    WriteFile(Path(name + ".pem"), signer.Pem());
    WriteFile(Path(name + "-root.pem"), roots.back().Certificate().Pem());
    WriteFile(Path(name + ".p8"), signer.Key()->Pkcs8Der());
    const auto signed_by = RunCommand(
        "openssl cms -sign -binary -md sha256 -in '" + Path("doc") + "' -signer '" +
        Path(name + ".pem") + "' -inkey '" + Path(name + ".p8") + "' -keyform DER -certfile '" +
        Path(name + "-root.pem") + "' -outform DER -out '" + Path(name + ".sig") + "' 2>&1");
    ASSERT_EQ(signed_by.exit_status, 0) << signed_by.output;
  }
  EXPECT_EQ(Merge(Path("merged.sig"), Path("rsa.sig"), Path("ec.sig")), "");
  const Bytes merged = FileOctets(Path("merged.sig"));
  EXPECT_EQ(Decoded(merged).SignerCount(), 2u);
  EXPECT_TRUE(PeerAccepts(m_profile, merged, m_document, {&roots[0], &roots[1]}));
}

TEST_F(MergeDetachedSign, AFirstFileOfManyBlocksIsReadWhole) {
  WriteFile(Path("doc"), m_document);
  Sign("doc", "1.sig", m_chain.Id());
  Sign("doc", "2.sig", m_other_id);
  SignedMessage big = Decoded(FileOctets(Path("1.sig")));
  const Bytes root = m_chain.root.Certificate().Der();
  while (big.Encoded()->size() <= 3 * 32768) ASSERT_TRUE(big.AddEncodedCertificate(root));
  const Bytes first = *big.Encoded();
  WriteFile(Path("1.sig"), first);

  EXPECT_EQ(Merge(Path("1.sig"), Path("1.sig"), Path("2.sig")), "");
  const Bytes merged = FileOctets(Path("1.sig"));
  EXPECT_EQ(EmbeddedCertificates(merged).size(), Decoded(first).CertificateCount().value() + 3);
  EXPECT_EQ(Decoded(merged).SignerCount(), 2u);
  EXPECT_TRUE(PeerAccepts(m_profile, merged, m_document, {&m_chain.root}));
  ExpectOnlyFiles({"1.sig", "2.sig", "doc", "doc.sig", "openssl-gost.cnf", "roots.pem"});
}

TEST_F(MergeDetachedSign, EverySignerMustBeOverTheSameDocument) {
  WriteFile(Path("doc"), m_document);
  WriteFile(Path("other"), Document(5001));
  Sign("doc", "1.sig", m_chain.Id());
  Sign("other", "2.sig", m_other_id);
  Sign("doc", "3.sig", m_other_id);
  // A file whose second signer signed another document.
  SignedMessage mixed = Decoded(FileOctets(Path("3.sig")));
  ASSERT_TRUE(mixed.AddEncodedSigner(*Decoded(FileOctets(Path("2.sig"))).EncodedSigner(0)));
  WriteFile(Path("mixed.sig"), *mixed.Encoded());
  WriteFile(Path("result.sig"), std::string("old result"));

  const std::string middle = " не относится к тому же исходному документу, что в файле: ";
  const struct {
    std::string first, second, expected;
  } cases[] = {
      {"1.sig", "2.sig",
       "Отсоединенная подпись в файле: " + Path("2.sig") + middle + Path("1.sig")},
      {"1.sig", "mixed.sig",
       "Отсоединенная подпись в файле: " + Path("mixed.sig") + middle + Path("1.sig")},
      {"mixed.sig", "1.sig",
       "Отсоединенная подпись в файле: " + Path("mixed.sig") + middle + Path("mixed.sig")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Merge(Path("result.sig"), Path(c.first), Path(c.second)), c.expected);
    EXPECT_EQ(ReadFile(Path("result.sig")), "old result");
  }
}

TEST_F(MergeDetachedSign, WhatIsNoDetachedSignatureIsRefusedByName) {
  WriteFile(Path("doc"), m_document);
  Sign("doc", "1.sig", m_chain.Id());
  const Bytes signature = FileOctets(Path("1.sig"));

  // A bare PKCS #7 signature: no signed attributes.
  const auto key = KeyProvider::AcquireForCertificate(m_chain.context);
  ASSERT_TRUE(key);
  auto encoder = SignedMessageEncoder::OpenDetached(
      SignerEncodeInfo{m_chain.context, &*key, "1.2.643.7.1.1.2.2", {}, {}}, {m_chain.context});
  ASSERT_TRUE(encoder);
  ASSERT_TRUE(encoder->Update(m_document, true));
  WriteFile(Path("bare.sig"), *encoder->Encoded());
  // The same signer with the document inside.
  auto layout = platform::crypt::internal::ReadSignedData(signature);
  ASSERT_TRUE(layout);
  layout->encapsulated_content_info = Der(0x30, {*platform::crypt::DerOid("1.2.840.113549.1.7.1"),
                                                 Der(0xA0, {Der(0x04, {m_document})})});
  WriteFile(Path("attached.sig"), layout->Encode());
  // Base64 between armour lines, as the checker reads it.
  WriteFile(Path("text.sig"), "-----BEGIN PKCS7-----\nMIIB\n-----END PKCS7-----\n");
  WriteFile(Path("certificate.sig"), m_chain.root.Certificate().Der());
  WriteFile(Path("result.sig"), std::string("old result"));

  const struct {
    std::string first, second, expected;
  } cases[] = {
      {"missing", "1.sig", "Файл не найден: " + Path("missing")},
      {"1.sig", "missing", "Файл не найден: " + Path("missing")},
      {"text.sig", "1.sig", "Неверный файл отсоединенной подписи: " + Path("text.sig")},
      {"1.sig", "certificate.sig",
       "Неверный файл отсоединенной подписи: " + Path("certificate.sig")},
      {"bare.sig", "1.sig",
       "Ошибка получения подписываемых атрибутов 1 подписанта для файла: " + Path("bare.sig")},
      {"1.sig", "bare.sig",
       "Ошибка получения подписываемых атрибутов 1 подписанта для файла: " + Path("bare.sig")},
      {"1.sig", "attached.sig",
       "Файл не является файлом отсоединенной подписи: " + Path("attached.sig")},
      {"attached.sig", "1.sig",
       "Файл не является файлом отсоединенной подписи: " + Path("attached.sig")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Merge(Path("result.sig"), Path(c.first), Path(c.second)), c.expected);
    EXPECT_EQ(ReadFile(Path("result.sig")), "old result");
  }
}

TEST_F(MergeDetachedSign, AResultThatCannotBeWrittenRaisesAndLeavesTheOldFile) {
  WriteFile(Path("doc"), m_document);
  Sign("doc", "1.sig", m_chain.Id());
  Sign("doc", "2.sig", m_other_id);
  EXPECT_EQ(Merge(Path("no/such/r.sig"), Path("1.sig"), Path("2.sig"), E_UNEXPECTED),
            "Cannot create file \"" + Path("no/such/r.sig") +
                "\". The system cannot find the path specified");
  if (::geteuid() != 0) {
    std::filesystem::create_directory(Path("locked"));
    WriteFile(Path("locked/r.sig"), std::string("old result"));
    ::chmod(Path("locked").c_str(), 0500);
    EXPECT_EQ(Merge(Path("locked/r.sig"), Path("1.sig"), Path("2.sig"), E_UNEXPECTED),
              "Cannot create file \"" + Path("locked/r.sig") + "\". Access is denied");
    ::chmod(Path("locked").c_str(), 0700);
    EXPECT_EQ(ReadFile(Path("locked/r.sig")), "old result");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Path("locked")), {}), 1);
  }
}

// A merge into its first input holds it from its reading to its
// replacement: a second signature that comes through a FIFO keeps the merge
// waiting between the two, and meanwhile another merge into the same file
// is refused instead of having its signer dropped by the first one's write.
TEST_F(MergeDetachedSign, AMergeIntoItsInputKeepsOtherWritersOutUntilItIsWritten) {
  WriteFile(Path("doc"), m_document);
  Sign("doc", "1.sig", m_chain.Id());
  Sign("doc", "2.sig", "!" + m_other_id);  // its signer's certificate alone: one write of the FIFO
  Sign("doc", "3.sig", m_chain.Id());
  const Bytes first = FileOctets(Path("1.sig"));
  const Bytes second = FileOctets(Path("2.sig"));
  const std::string fifo = Path("2.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  std::atomic<bool> done = false;
  std::string answer;
  std::thread merging([&] {
    answer = Merge(Path("1.sig"), Path("1.sig"), fifo);
    done = true;
    // Lets the open for writing below return should the merge never get to the FIFO.
    ::close(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK));
  });
  // Returns once the merge has the FIFO open, the first file read.
  const int writer = ::open(fifo.c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  EXPECT_FALSE(done) << answer;

  const ComPtr<Isigner> other = m_server.Create<Isigner>(CLSID_signer, IID_Isigner);
  BSTR res = nullptr;
  EXPECT_EQ(other->mergeDetachedSign(NewBstr(Path("1.sig")).Get(), NewBstr(Path("1.sig")).Get(),
                                     NewBstr(Path("3.sig")).Get(), &res),
            E_UNEXPECTED);
  EXPECT_EQ(ErrorDescription(), "Cannot open file \"" + Path("1.sig") +
                                    "\". The process cannot access the file because it is being "
                                    "used by another process");

  EXPECT_EQ(::write(writer, second.data(), second.size()), static_cast<ssize_t>(second.size()));
  ::close(writer);
  merging.join();
  EXPECT_EQ(answer, "");
  const SignedMessage merged = Decoded(FileOctets(Path("1.sig")));
  ASSERT_EQ(merged.SignerCount(), 2u);
  EXPECT_EQ(merged.EncodedSigner(0), Decoded(first).EncodedSigner(0));
  EXPECT_EQ(merged.EncodedSigner(1), Decoded(second).EncodedSigner(0));
}

}  // namespace
}  // namespace varnock::testing
