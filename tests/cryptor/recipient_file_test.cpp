// Recipient files through the XML document component: every line of the
// message table, accepted certificates in document order before the next
// token's, recipients judged by their own key's algorithm.
#include "cryptor/recipient_file.h"

#include <gtest/gtest.h>

#include "cryptor/encryption.h"
#include "cryptor/recipients.h"
#include "platform/base/error_codes.h"
#include "platform/crypt/enveloped_message.h"
#include "platform/crypt/string_encoding.h"
#include "tests/cryptor/cryptor_test_support.h"

namespace varnock::testing {
namespace {

namespace crypt = platform::crypt;

std::string Base64(const Bytes& der) {
  return crypt::BinaryToString(der, crypt::CRYPT_STRING_BASE64 | crypt::CRYPT_STRING_NOCRLF)
      .value_or("");
}

// Base64 in lines of 64, as files written by hand hold it.
std::string Wrapped(const std::string& text) {
  std::string lines = "\n";
  for (std::size_t at = 0; at < text.size(); at += 64) lines += text.substr(at, 64) + "\n";
  return lines;
}

class RecipientFiles : public CryptorTest {
 protected:
  std::string WriteRecipients(const std::string& name, const std::vector<std::string>& texts) {
    std::string xml = "<?xml version=\"1.0\"?>\n<Recipients>\n";
    for (const std::string& text : texts) {
      xml +=
          "  <Recipient><Data><X509Certificate>" + text + "</X509Certificate></Data></Recipient>\n";
    }
    xml += "</Recipients>\n";
    const std::string path = profile.PathFor(name);
    WriteFile(path, xml);
    return path;
  }
  std::vector<Bytes> Ders(const std::vector<Certificate>& certificates) {
    std::vector<Bytes> ders;
    for (const Certificate& c : certificates) ders.emplace_back(c.Der().begin(), c.Der().end());
    return ders;
  }
};

TEST_F(RecipientFiles, EveryLineOfTheTableAndTheUsableCertificatesInOrder) {
  const TestCertificate first = Issue("Первый");
  const TestCertificate second = Issue("Второй", KeyType::kGost2012_512);
  const TestCertificate no_usage =
      root.Issue(CertificateSpec().WithSubject(Name().CommonName("Без назначения")));
  const TestCertificate signing_rsa =
      root.Issue(CertificateSpec()
                     .WithKey(KeyType::kRsa)
                     .WithSubject(Name().CommonName("RSA").Organization("Org"))
                     .WithKeyUsage({"digitalSignature"}));
  const TestCertificate enciphering_rsa = root.Issue(CertificateSpec()
                                                         .WithKey(KeyType::kRsa)
                                                         .WithSubject(Name().CommonName("RSA 2"))
                                                         .WithKeyUsage({"dataEncipherment"}));
  const std::string path = WriteRecipients(
      "recipients.xml", {Wrapped(Base64(first.Der())), "not base64 at all!", Base64(no_usage.Der()),
                         Base64(Bytes{0x30, 0x03, 0x02, 0x01, 0x00}), Base64(signing_rsa.Der()),
                         Base64(second.Der()), Base64(enciphering_rsa.Der()), Base64(first.Der())});
  std::string errors;
  const auto store = ReadRecipientFile(path, errors);
  ASSERT_TRUE(store);
  EXPECT_EQ(Ders(store->Certificates()), (std::vector<Bytes>{first.Der(), second.Der()}))
      << "a repeated certificate replaces the first in its place";
  const std::string in = " in file \"" + path + "\"";
  EXPECT_EQ(
      errors,
      "Cant decode base64 stream of X509Certificate #2" + in + "\r\n" + "X509Certificate #3" + in +
          ". cant be used for DATA_ENCIPHERMENT. W=0CN=Без назначения\r\n" +
          "Cant recognize X509Certificate #4" + in + ". Error 8009310B\r\n" + "X509Certificate #5" +
          in + ". cant be used for DATA_ENCIPHERMENT. W=128CN=RSA, Org\r\n" + "X509Certificate #5" +
          in + ". doesnt support GOST.\r\n" + "X509Certificate #7" + in + ". doesnt support GOST.");
}

TEST_F(RecipientFiles, AFileThatIsNotXmlGivesItsLineAndNoStore) {
  const std::string path = profile.PathFor("broken.xml");
  WriteFile(path, std::string("<Recipients><X509Certificate>"));
  std::string errors = "earlier";
  EXPECT_FALSE(ReadRecipientFile(path, errors));
  EXPECT_EQ(errors, "earlier\r\n\"" + path + "\" is not well-formed XML file");
  errors.clear();
  EXPECT_FALSE(ReadRecipientFile(profile.PathFor("missing.xml"), errors));
  EXPECT_EQ(errors, "\"" + profile.PathFor("missing.xml") + "\" is not well-formed XML file");
}

TEST_F(RecipientFiles, ARecipientIsJudgedByItsOwnKeyNotByItsIssuersSignature) {
  const TestAuthority rsa_root = TestAuthority::CreateRoot(
      CertificateSpec().WithKey(KeyType::kRsa).WithSubject(Name().CommonName("RSA root")));
  const TestCertificate gost_under_rsa =
      rsa_root.Issue(CertificateSpec()
                         .WithKey(KeyType::kGost2001)
                         .WithSubject(Name().CommonName("GOST 2001"))
                         .WithKeyUsage({"keyEncipherment"}));
  std::string errors;
  const auto store =
      ReadRecipientFile(WriteRecipients("mixed.xml", {Base64(gost_under_rsa.Der())}), errors);
  ASSERT_TRUE(store);
  EXPECT_EQ(errors, "");
  EXPECT_EQ(Ders(store->Certificates()), std::vector<Bytes>{gost_under_rsa.Der()});
}

TEST_F(RecipientFiles, CryptTakesTheFilesRecipientsFirstAndAnswersItsLines) {
  const TestCertificate from_file = Issue("Из файла");
  const TestCertificate from_store = Issue("Из хранилища");
  const TestCertificate unusable =
      root.Issue(CertificateSpec().WithSubject(Name().CommonName("X")));
  profile.Install(from_store, Location::kCurrentUser, "ADDRESSBOOK", KeyBinding::kNone);
  const std::string file =
      WriteRecipients("r.xml", {Base64(from_file.Der()), Base64(unusable.Der())});
  std::string errors;
  const auto recipients = ResolveRecipients("@" + file + ";Из хранилища", errors);
  EXPECT_EQ(Ders(recipients), (std::vector<Bytes>{from_file.Der(), from_store.Der()}));

  const std::string plain = profile.PathFor("plain.bin");
  const std::string crypted = profile.PathFor("plain.enc");
  WriteFile(plain, Content(2000));
  const std::string line =
      "X509Certificate #2 in file \"" + file + "\". cant be used for DATA_ENCIPHERMENT. W=0CN=X";
  EXPECT_EQ(CryptFile(plain, crypted, "@" + file + ";Из хранилища"), line);
  EXPECT_EQ(PeerDecrypts(crypted, from_file), Content(2000));
  EXPECT_EQ(PeerDecrypts(crypted, from_store), Content(2000));
  // Nobody usable at all: the lines, then the code.
  const std::string only_bad = WriteRecipients("bad.xml", {Base64(unusable.Der())});
  EXPECT_EQ(CryptFile(plain, crypted, "@" + only_bad),
            "X509Certificate #1 in file \"" + only_bad +
                "\". cant be used for DATA_ENCIPHERMENT. W=0CN=X\r\n" +
                std::to_string(static_cast<DWORD>(CRYPT_E_RECIPIENT_NOT_FOUND)));
}

TEST_F(RecipientFiles, ACertificateNamedAgainIsOneRecipientWhereItFirstCame) {
  const TestCertificate from_file = Issue("Из файла");
  const TestCertificate from_store = Issue("Из хранилища");
  const Certificate installed =
      profile.Install(from_store, Location::kCurrentUser, "ADDRESSBOOK", KeyBinding::kNone);
  const std::string file =
      WriteRecipients("r.xml", {Base64(from_file.Der()), Base64(from_store.Der())});
  const std::string again = "Из хранилища;@" + file + ";" + Id(installed) + ";@" + file;
  std::string errors;
  EXPECT_EQ(Ders(ResolveRecipients(again, errors)),
            (std::vector<Bytes>{from_store.Der(), from_file.Der()}));
  EXPECT_EQ(errors, "");

  const std::string plain = profile.PathFor("plain.bin");
  const std::string crypted = profile.PathFor("plain.enc");
  WriteFile(plain, Content(2000));
  ASSERT_EQ(CryptFile(plain, crypted, again), "");
  crypt::EnvelopedMessageDecoder decoder([](std::span<const std::uint8_t>, bool) { return true; });
  ASSERT_TRUE(decoder.Update(FileBytes(crypted), true));
  EXPECT_EQ(decoder.RecipientCount(), 2u) << "one recipient info for each certificate";
  EXPECT_EQ(PeerDecrypts(crypted, from_file), Content(2000));
  EXPECT_EQ(PeerDecrypts(crypted, from_store), Content(2000));
}

}  // namespace
}  // namespace varnock::testing
