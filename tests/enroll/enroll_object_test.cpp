// createCSR and installCert of the loaded library: the peer accepts the
// request, the export question reaches the Ui, the issued certificate joins
// its key in "MY" once, and every refusal is answered with its text.
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <sys/stat.h>

#include <filesystem>

#include "enroll/enroll_interface.h"
#include "frame/ole_object.h"
#include "platform/base/error_codes.h"
#include "platform/crypt/cert_store.h"
#include "platform/crypt/key_generation.h"
#include "platform/crypt/key_provider.h"
#include "platform/crypt/openssl_handles.h"
#include "platform/sys/last_error.h"
#include "signer/signer_interface.h"
#include "tests/support/command.h"
#include "tests/support/loaded_server.h"
#include "tests/support/temporary_profile.h"

namespace varnock::testing {
namespace {

namespace crypt = platform::crypt;

using X509ReqPtr = crypt::OpenSslOwner<X509_REQ, X509_REQ_free>;

constexpr std::string_view kQuestionLog =
    "caption: Запрос безопасности\n"
    "text: Был создан новый секретный ключ.\r\n"
    "Разрешить его экспорт для использования на других компьютерах?\r\n"
    "Следует ответить ДА, если в дальнейшем планируется установка\r\n"
    "выпускаемого сертификата на других компьютерах.\n";

constexpr std::string_view kInvalidName =
    "CX500DistinguishedName::Encode: The string contains an invalid X500 name attribute key, "
    "oid, value or delimiter. 0x80092023";

constexpr std::string_view kNoPendingRequest =
    "CX509Enrollment::InstallResponse: no pending request of the current user holds the public "
    "key of the certificate; install it in the profile whose request it answers 0x80092004";

// The request of a PEM text.
X509ReqPtr ParseRequest(const std::string& text) {
  const crypt::BioPtr bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
  return X509ReqPtr(PEM_read_bio_X509_REQ(bio.get(), nullptr, nullptr, nullptr));
}

std::string SubjectText(const X509_REQ* request) {
  const crypt::BioPtr bio(BIO_new(BIO_s_mem()));
  X509_NAME_print_ex(bio.get(), X509_REQ_get_subject_name(request), 0,
                     XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(length));
}

class Enrollment : public ::testing::Test {
 protected:
  // The user's answers to the questions, one a line.
  void Answer(const std::string& answers) { WriteFile(m_script, answers); }
  std::string Shown() const { return ReadFile(m_script + ".log").value_or(""); }

  std::string CreateCsr(const std::string& subject, INT length = 1024) {
    BSTR res = nullptr;
    EXPECT_EQ(m_enroll->createCSR(NewBstr(subject).Get(), length, &res), S_OK);
    return TakeAnsi(res);
  }
  std::string InstallCert(const std::string& pem) {
    BSTR res = nullptr;
    EXPECT_EQ(m_enroll->installCert(NewBstr(pem).Get(), &res), S_OK);
    return TakeAnsi(res);
  }

  std::string Path(const std::string& name) const { return m_profile.PathFor(name); }
  std::string UserFolder(const std::string& name) const {
    return m_profile.ProfileFolder(Location::kCurrentUser) + "/" + name;
  }
  std::vector<std::string> Containers() const {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(UserFolder("keys"), ignored)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  // The certificate an authority that this computer does not trust issues
  // for the request with `openssl x509 -req`, as PEM.
  std::string Issue(const std::string& request) {
    WriteFile(Path("request.pem"), request);
    WriteFile(Path("ca.pem"), m_authority.Certificate().Pem());
    WriteFile(Path("ca.key"), m_authority.Certificate().Key()->Pkcs8Der());
    WriteFile(Path("usage.cnf"),
              "keyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=clientAuth\n");
    const CommandResult issued = RunCommand(
        "openssl x509 -req -in " + Path("request.pem") + " -CA " + Path("ca.pem") + " -CAkey " +
        Path("ca.key") + " -CAkeyform DER -days 30 -extfile " + Path("usage.cnf") + " 2>/dev/null");
    EXPECT_EQ(issued.exit_status, 0);
    return issued.output;
  }

  std::size_t CountIn(const char* store) const {
    const auto opened = crypt::CertStore::OpenSystem(store, crypt::CERT_SYSTEM_STORE_CURRENT_USER);
    return opened ? opened->Certificates().size() : 0;
  }

  TemporaryProfile m_profile;
  std::string m_script = Path("answers");
  ScopedEnvironment m_ui{"VARNOCK_UI", "script:" + m_script};
  LoadedServer m_server;
  ComPtr<IEnroll> m_enroll = m_server.Create<IEnroll>(CLSID_enroll, IID_IEnroll);
  TestAuthority m_authority = TestAuthority::CreateRoot(
      CertificateSpec().WithKey(KeyType::kRsa).WithSubject(Name().CommonName("Untrusted CA")));
};

TEST_F(Enrollment, DefaultsAskTheQuestionAndNoKeepsTheKeyInside) {
  Answer("no\n");
  TOleObject late(ComPtr<IDispatch>::Share(m_enroll.Get()));
  const std::string request = VariantText(late.Call("createCSR", {"CN=Test"}).Get());

  EXPECT_EQ(Shown(), std::string(kQuestionLog) + "answer: no\n");
  ASSERT_TRUE(request.starts_with("-----BEGIN NEW CERTIFICATE REQUEST-----\r\n")) << request;
  EXPECT_TRUE(request.ends_with("\r\n-----END NEW CERTIFICATE REQUEST-----\r\n"));
  WriteFile(Path("request.pem"), request);
  const CommandResult verified =
      RunCommand("openssl req -verify -noout -in " + Path("request.pem") + " 2>&1");
  EXPECT_EQ(verified.exit_status, 0) << verified.output;
  EXPECT_NE(verified.output.find("verify OK"), std::string::npos) << verified.output;
  const X509ReqPtr parsed = ParseRequest(request);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(EVP_PKEY_get_bits(X509_REQ_get0_pubkey(parsed.get())), 1024);

  const std::vector<std::string> containers = Containers();
  ASSERT_EQ(containers.size(), 1u);
  struct stat folder {};
  struct stat key {};
  ASSERT_EQ(stat(UserFolder("keys").c_str(), &folder), 0);
  ASSERT_EQ(stat(UserFolder("keys/" + containers[0]).c_str(), &key), 0);
  EXPECT_EQ(folder.st_mode & 07777, 0700u);
  EXPECT_EQ(key.st_mode & 07777, 0600u);
  EXPECT_FALSE(crypt::ExportContainerKey(Location::kCurrentUser, containers[0]));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(NTE_BAD_KEY_STATE));
}

TEST_F(Enrollment, YesLetsTheKeyOfTheAskedLengthBeExported) {
  Answer("yes\n");
  const std::string request = CreateCsr("CN=Test", 2048);
  const X509ReqPtr parsed = ParseRequest(request);
  ASSERT_TRUE(parsed) << request;
  EXPECT_EQ(EVP_PKEY_get_bits(X509_REQ_get0_pubkey(parsed.get())), 2048);

  const std::vector<std::string> containers = Containers();
  ASSERT_EQ(containers.size(), 1u);
  const auto exported = crypt::ExportContainerKey(Location::kCurrentUser, containers[0]);
  ASSERT_TRUE(exported);
  const unsigned char* cursor = exported->Data();
  const crypt::EvpPkeyPtr key(
      d2i_AutoPrivateKey(nullptr, &cursor, static_cast<long>(exported->Size())));
  ASSERT_TRUE(key);
  EXPECT_EQ(EVP_PKEY_eq(key.get(), X509_REQ_get0_pubkey(parsed.get())), 1);
  // No key material in what the call shows or answers.
  EXPECT_EQ(request.find("PRIVATE"), std::string::npos);
  EXPECT_EQ(Shown().find("PRIVATE"), std::string::npos);
}

TEST_F(Enrollment, ClosingTheQuestionAnswersNo) {
  // No answer in the script: the box's default button, which is No.
  const std::string request = CreateCsr("CN=Test");
  ASSERT_TRUE(ParseRequest(request)) << request;
  EXPECT_EQ(Shown(), std::string(kQuestionLog) + "answer: no\n");
  const std::vector<std::string> containers = Containers();
  ASSERT_EQ(containers.size(), 1u);
  EXPECT_FALSE(crypt::ExportContainerKey(Location::kCurrentUser, containers[0]));
}

TEST_F(Enrollment, SubjectAndTheOneExtensionAreAsAsked) {
  const std::string request =
      CreateCsr(R"(CN=Иванов Иван, O="Рога и копыта, ООО"; OU=ИТ + L=Москва, C=RU)");
  const X509ReqPtr parsed = ParseRequest(request);
  ASSERT_TRUE(parsed) << request;
  EXPECT_EQ(SubjectText(parsed.get()),
            R"(C=RU,L=Москва+OU=ИТ,O=Рога и копыта\, ООО,CN=Иванов Иван)");

  STACK_OF(X509_EXTENSION)* extensions = X509_REQ_get_extensions(parsed.get());
  ASSERT_NE(extensions, nullptr);
  ASSERT_EQ(sk_X509_EXTENSION_num(extensions), 1);
  const X509_EXTENSION* extension = sk_X509_EXTENSION_value(extensions, 0);
  EXPECT_EQ(OBJ_obj2nid(X509_EXTENSION_get_object(const_cast<X509_EXTENSION*>(extension))),
            NID_ext_key_usage);
  auto* usage =
      static_cast<EXTENDED_KEY_USAGE*>(X509V3_EXT_d2i(const_cast<X509_EXTENSION*>(extension)));
  ASSERT_NE(usage, nullptr);
  ASSERT_EQ(sk_ASN1_OBJECT_num(usage), 1);
  EXPECT_EQ(OBJ_obj2nid(sk_ASN1_OBJECT_value(usage, 0)), NID_client_auth);
  EXTENDED_KEY_USAGE_free(usage);
  sk_X509_EXTENSION_pop_free(extensions, X509_EXTENSION_free);
  EXPECT_EQ(X509_REQ_get_signature_nid(parsed.get()), NID_sha256WithRSAEncryption);
}

TEST_F(Enrollment, IssuedCertificateJoinsItsKeyOnceThoughItsRootIsNotTrusted) {
  const std::string certificate = Issue(CreateCsr("CN=Петров Пётр"));
  ASSERT_FALSE(certificate.empty());
  EXPECT_EQ(InstallCert(certificate), "");

  ComPtr<Isigner> signer = m_server.Create<Isigner>(CLSID_signer, IID_Isigner);
  ASSERT_TRUE(signer);
  BSTR listing = nullptr;
  ASSERT_EQ(signer->getAllCerts(NewBstr("").Get(), VARIANT_TRUE, &listing), S_OK);
  EXPECT_NE(TakeAnsi(listing).find("cn\tПетров Пётр"), std::string::npos);
  const auto personal = crypt::CertStore::OpenSystem("MY", crypt::CERT_SYSTEM_STORE_CURRENT_USER);
  ASSERT_TRUE(personal);
  ASSERT_EQ(personal->Certificates().size(), 1u);
  EXPECT_TRUE(crypt::KeyProvider::AcquireForCertificate(personal->Certificates()[0]));
  EXPECT_EQ(CountIn("ROOT") + CountIn("CA"), 0u);

  EXPECT_EQ(InstallCert(certificate),
            "CX509Enrollment::InstallResponse: The object or property already exists. "
            "0x80092005");
  EXPECT_EQ(CountIn("MY"), 1u);
}

TEST_F(Enrollment, CertificatesRidingInAPkcs7ResponseGoToIntermediatesOnly) {
  const std::string certificate = Issue(CreateCsr("CN=Test"));
  WriteFile(Path("issued.pem"), certificate);
  // The root first, as authorities often send it.
  const CommandResult response = RunCommand("openssl crl2pkcs7 -nocrl -certfile " + Path("ca.pem") +
                                            " -certfile " + Path("issued.pem"));
  ASSERT_EQ(response.exit_status, 0);
  EXPECT_EQ(InstallCert(response.output), "");
  EXPECT_EQ(CountIn("MY"), 1u);
  EXPECT_EQ(CountIn("CA"), 1u);
  EXPECT_EQ(CountIn("ROOT"), 0u);
}

TEST_F(Enrollment, BareBase64InstallsToo) {
  std::string certificate = Issue(CreateCsr("CN=Test"));
  const std::size_t begin = certificate.find('\n') + 1;
  certificate = certificate.substr(begin, certificate.find("-----END") - begin);
  EXPECT_EQ(InstallCert(certificate), "");
  EXPECT_EQ(CountIn("MY"), 1u);
}

TEST_F(Enrollment, CertificateOfAnotherKeyMatchesNoPendingRequest) {
  CreateCsr("CN=Test");
  const TestCertificate other = m_authority.Issue(CertificateSpec().WithKey(KeyType::kRsa));
  EXPECT_EQ(InstallCert(other.Pem()), kNoPendingRequest);
  EXPECT_EQ(CountIn("MY"), 0u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(UserFolder("requests")), {}), 1);
}

TEST_F(Enrollment, ResponseThatIsNoCertificateIsAnswered) {
  EXPECT_EQ(InstallCert("not base64!"),
            "CX509Enrollment::InstallResponse: The data is invalid. 0x8007000D");
}

TEST_F(Enrollment, UnparsableSubjectIsAnsweredAndMakesNoKey) {
  for (const char* subject : {
           "CN",          // no value
           "XX=a",        // no such key
           "CN=\"open",   // unterminated quotes
           "CN=a,,O=b",   // empty relative name
           "C=RUS",       // a country has two letters
           "OID.1..2=a",  // no object identifier
       }) {
    EXPECT_EQ(CreateCsr(subject), kInvalidName) << subject;
  }
  EXPECT_TRUE(Containers().empty());
}

TEST_F(Enrollment, HiddenComponentAnswersItsErrorText) {
  {
    ScopedEnvironment hidden("VARNOCK_UNREGISTER", "X509Enrollment.CCspInformation");
    EXPECT_EQ(CreateCsr("CN=Test"), "Invalid class string");
  }
  ScopedEnvironment hidden("VARNOCK_UNREGISTER", "X509Enrollment.CX509Enrollment");
  EXPECT_EQ(CreateCsr("CN=Test"), "Invalid class string");
  EXPECT_EQ(InstallCert(m_authority.Certificate().Pem()), "Invalid class string");
  EXPECT_EQ(Shown(), "");
  EXPECT_TRUE(Containers().empty());
}

TEST_F(Enrollment, KeyLengthTheProviderCannotMakeIsRefusedBeforeAnything) {
  for (const INT length : {0, -1024, 376, 383, 384, 504, 1028, 16392, 1 << 30}) {
    EXPECT_EQ(CreateCsr("CN=Test", length),
              "CX509PrivateKey::Length: " + std::to_string(length) +
                  " bits is no RSA key length of the provider; give a multiple of 8 from 512 to "
                  "16384 0x80070057");
  }
  EXPECT_EQ(Shown(), "");
  EXPECT_TRUE(Containers().empty());
}

TEST_F(Enrollment, RequestThatCannotBeRememberedRemovesItsKey) {
  std::filesystem::create_directories(m_profile.ProfileFolder(Location::kCurrentUser));
  WriteFile(UserFolder("requests"), "in the way");
  const std::string answer = CreateCsr("CN=Test");
  EXPECT_TRUE(answer.starts_with("CX509Enrollment::CreateRequest: ")) << answer;
  EXPECT_TRUE(Containers().empty());
}

}  // namespace
}  // namespace varnock::testing
