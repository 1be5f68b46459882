// selectCertificate over the user's three stores through the script
// backend, and exportCertificate as DER, base64 and files that the openssl
// command reads.
#include "cryptor/recipient_selection.h"

#include <gtest/gtest.h>

#include <thread>

#include "frame/file_operations.h"
#include "platform/crypt/string_encoding.h"
#include "platform/sys/code_pages.h"
#include "tests/cryptor/cryptor_test_support.h"

namespace varnock::testing {
namespace {

namespace crypt = platform::crypt;
namespace sys = platform::sys;

std::string Base64(std::span<const std::uint8_t> octets) {
  return crypt::BinaryToString(octets, crypt::CRYPT_STRING_BASE64 | crypt::CRYPT_STRING_NOCRLF)
      .value_or("");
}

class RecipientSelection : public CryptorTest {
 protected:
  RecipientSelection() {
    m_mine = profile.Install(Issue("Мой"), Location::kCurrentUser);
    m_trusted = profile.Install(Issue("Доверенный"), Location::kCurrentUser, "TrustedPeople",
                                KeyBinding::kNone);
    m_address =
        profile.Install(Issue("Адресат"), Location::kCurrentUser, "ADDRESSBOOK", KeyBinding::kNone);
    m_machine = profile.Install(Issue("Машинный"), Location::kLocalMachine);
  }

  // The answer with the script's one line, and what the dialog showed.
  std::pair<std::string, std::string> Select(const std::string& line) {
    const std::string script = profile.PathFor("ui-" + line);
    WriteFile(script, line + "\n");
    ScopedEnvironment ui("VARNOCK_UI", "script:" + script);
    std::string answer = SelectRecipientCertificate("Выберите сертификат получателя ", "");
    return {answer, ReadFile(script + ".log").value_or("")};
  }

  std::string CertsFolder() const { return LibraryTempFolder("VarnockCerts"); }

  Certificate m_mine = root.Certificate().Context();
  Certificate m_trusted = m_mine;
  Certificate m_address = m_mine;
  Certificate m_machine = m_mine;
};

TEST_F(RecipientSelection, TheUsersThreeStoresAreOfferedAndTheChoiceDescribed) {
  const auto [answer, log] = Select("3");
  EXPECT_EQ(answer, CertDescription(m_address));
  EXPECT_NE(log.find("title: Выберите сертификат получателя \n"), std::string::npos) << log;
  EXPECT_NE(log.find("certificate 1: Мой, Cryptor root, "), std::string::npos) << log;
  EXPECT_NE(log.find("certificate 2: Доверенный, "), std::string::npos) << log;
  EXPECT_NE(log.find("certificate 3: Адресат, "), std::string::npos) << log;
  EXPECT_EQ(log.find("Машинный"), std::string::npos) << "the machine's stores are not offered";
  EXPECT_TRUE(answer.starts_with("cn\tАдресат\r\n"));
  EXPECT_NE(answer.find("\r\nuid\t" + CertField(m_address, "uid") + "\r\n"), std::string::npos);
  EXPECT_EQ(Select("cancel").first, "");
}

TEST_F(RecipientSelection, ExportGivesTheDerOctetByOctetInCodePage1251) {
  const std::u16string answer = ExportCertificate(Id(m_machine), false, "");
  const auto der = m_machine.Der();
  ASSERT_EQ(answer.size(), der.size());
  for (std::size_t i = 0; i < der.size(); ++i) {
    const std::string octet(1, static_cast<char>(der[i]));
    ASSERT_EQ(std::u16string(1, answer[i]), sys::ToWide(octet, sys::CP_WINDOWS_1251)) << i;
  }
  // Every octet has its own character, 0x98 included.
  std::string every(256, '\0');
  for (int i = 0; i < 256; ++i) every[static_cast<std::size_t>(i)] = static_cast<char>(i);
  EXPECT_EQ(sys::ToWide(every, sys::CP_WINDOWS_1251).size(), 256u);
  EXPECT_EQ(sys::ToWide("\x98", sys::CP_WINDOWS_1251), u"\u0098");
  EXPECT_EQ(FolderNames(CertsFolder()), std::vector<std::string>()) << "no file is left";
}

TEST_F(RecipientSelection, ExportAsBase64AndToFiles) {
  const auto der = m_trusted.Der();
  const std::string base64 = Base64(der);
  EXPECT_EQ(base64.find_first_of("\r\n"), std::string::npos);
  EXPECT_EQ(crypt::StringToBinary(base64, crypt::CRYPT_STRING_BASE64),
            Bytes(der.begin(), der.end()));
  EXPECT_EQ(ExportCertificate("Доверенный", true, ""), sys::ToWide(base64));

  const std::string text_file = profile.PathFor("exported.b64");
  EXPECT_EQ(ExportCertificate(Id(m_trusted), true, text_file), sys::ToWide(base64));
  EXPECT_EQ(ReadFile(text_file), base64);

  const std::string der_file = profile.PathFor("exported.cer");
  ExportCertificate(Id(m_trusted), false, der_file);
  EXPECT_EQ(FileBytes(der_file), Bytes(der.begin(), der.end()));
  const auto peer =
      RunCommand(GostOpenssl(profile) + " x509 -inform DER -noout -subject -nameopt utf8 -in '" +
                 der_file + "' 2>&1");
  EXPECT_EQ(peer.exit_status, 0) << peer.output;
  EXPECT_NE(peer.output.find("Доверенный"), std::string::npos) << peer.output;

  const std::string unknown_file = profile.PathFor("unknown.cer");
  EXPECT_EQ(ExportCertificate("#00000000000000000000000000000000", true, unknown_file), u"");
  EXPECT_FALSE(std::filesystem::exists(unknown_file));
  EXPECT_EQ(FolderNames(CertsFolder()), std::vector<std::string>());
}

TEST_F(RecipientSelection, Base64OfAThousandOctetsEndsInTwoPaddingCharacters) {
  const std::string text = Base64(Bytes(1000, 0xA5));
  EXPECT_EQ(text.size(), 1336u);
  EXPECT_TRUE(text.ends_with("=="));
  EXPECT_EQ(crypt::StringToBinary(" QUJD\r\nRA==\n", crypt::CRYPT_STRING_BASE64),
            (Bytes{'A', 'B', 'C', 'D'}));
  EXPECT_FALSE(crypt::StringToBinary("-----BEGIN X-----\nQUJD\n-----END X-----\n",
                                     crypt::CRYPT_STRING_BASE64))
      << "armour is not base64";
}

TEST_F(RecipientSelection, ConcurrentExportsEachGetTheirOwnCertificate) {
  const std::vector<Certificate> certificates = {m_mine, m_trusted, m_address, m_machine};
  std::vector<std::thread> threads;
  std::vector<int> wrong(certificates.size(), 0);
  for (std::size_t i = 0; i < certificates.size(); ++i) {
    threads.emplace_back([&, i] {
      const auto der = certificates[i].Der();
      const std::u16string expected =
          sys::ToWide(std::string(der.begin(), der.end()), sys::CP_WINDOWS_1251);
      for (int round = 0; round < 50; ++round) {
        if (ExportCertificate(Id(certificates[i]), false, "") != expected) ++wrong[i];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(certificates.size(), 0));
  EXPECT_EQ(FolderNames(CertsFolder()), std::vector<std::string>());
}

}  // namespace
}  // namespace varnock::testing
