// The loaded library's cryptor as a host calls it: crypt and decrypt answer
// their texts, and exportCertificate hands over DER one character per octet.
#include <gtest/gtest.h>

#include "cryptor/cryptor_interface.h"
#include "platform/base/error_codes.h"
#include "platform/ole/automation.h"
#include "platform/sys/code_pages.h"
#include "tests/cryptor/cryptor_test_support.h"
#include "tests/support/loaded_server.h"

namespace varnock::testing {
namespace {

class CryptorObject : public CryptorTest {
 protected:
  LoadedServer m_server;
  ComPtr<ICryptor> m_cryptor = m_server.Create<ICryptor>(CLSID_cryptor, IID_ICryptor);
};

TEST_F(CryptorObject, CryptAndDecryptThroughTheInterface) {
  ASSERT_TRUE(m_cryptor);
  const Certificate context = profile.Install(Issue("Получатель"), Location::kCurrentUser);
  const std::string plain = profile.PathFor("документ.txt");
  WriteFile(plain, Content(300000));
  BSTR res = nullptr;
  ASSERT_EQ(m_cryptor->crypt(NewBstr(plain).Get(), NewBstr(plain + ".enc").Get(),
                             NewBstr(Id(context)).Get(), &res),
            S_OK);
  EXPECT_EQ(TakeAnsi(res), "");
  ASSERT_EQ(m_cryptor->decrypt(NewBstr(plain + ".enc").Get(), NewBstr(plain + ".out").Get(),
                               NewBstr("").Get(), &res),
            S_OK);
  EXPECT_EQ(TakeAnsi(res), "");
  EXPECT_EQ(FileBytes(plain + ".out"), Content(300000));
  ASSERT_EQ(m_cryptor->crypt(NewBstr(plain).Get(), NewBstr(plain + ".enc").Get(), NewBstr("").Get(),
                             &res),
            S_OK);
  EXPECT_EQ(TakeAnsi(res), std::to_string(static_cast<DWORD>(CRYPT_E_RECIPIENT_NOT_FOUND)));
}

TEST_F(CryptorObject, AMissingXmlComponentEndsCryptWithItsAutomationError) {
  ASSERT_TRUE(m_cryptor);
  const std::string plain = profile.PathFor("plain.bin");
  WriteFile(plain, Content(10));
  WriteFile(profile.PathFor("r.xml"), std::string("<Recipients/>"));
  const ScopedEnvironment hidden("VARNOCK_UNREGISTER", "Microsoft.XMLDOM");
  BSTR res = nullptr;
  EXPECT_EQ(m_cryptor->crypt(NewBstr(plain).Get(), NewBstr(plain + ".enc").Get(),
                             NewBstr("@" + profile.PathFor("r.xml")).Get(), &res),
            CO_E_CLASSSTRING);
  EXPECT_EQ(res, nullptr);
  EXPECT_FALSE(std::filesystem::exists(plain + ".enc"));
}

TEST_F(CryptorObject, ExportCertificateGivesOneCharacterPerOctet) {
  ASSERT_TRUE(m_cryptor);
  const Certificate context = profile.Install(Issue("Экспорт"), Location::kCurrentUser);
  BSTR res = nullptr;
  ASSERT_EQ(m_cryptor->exportCertificate(NewBstr(Id(context)).Get(), VARIANT_FALSE,
                                         NewBstr("").Get(), &res),
            S_OK);
  const std::u16string answer(res, SysStringLen(res));
  SysFreeString(res);
  const auto der = context.Der();
  ASSERT_EQ(answer.size(), der.size());
  EXPECT_EQ(answer, platform::sys::ToWide(std::string(der.begin(), der.end()),
                                          platform::sys::CP_WINDOWS_1251));
}

}  // namespace
}  // namespace varnock::testing
