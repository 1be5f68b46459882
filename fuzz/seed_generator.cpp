// Writes the seed corpora: a few small valid inputs for each target, made
// from the test PKI so that no certificate or key is committed.
//   fuzz_seeds OUTPUT_FOLDER  ->  OUTPUT_FOLDER/<target>/seed-<n>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/crypt/cert_store.h"
#include "platform/crypt/der_writer.h"
#include "platform/crypt/enveloped_message.h"
#include "platform/crypt/key_container.h"
#include "platform/crypt/key_provider.h"
#include "platform/crypt/signed_message.h"
#include "platform/crypt/string_encoding.h"
#include "tests/support/temporary_profile.h"
#include "tests/support/time_stamp_server.h"
#include "zip/zip_archive.h"

namespace pc = platform::crypt;
using namespace std::literals;
using namespace varnock::testing;

namespace {

class Seeds {
 public:
  explicit Seeds(std::filesystem::path root) : m_root(std::move(root)) {}

  void Add(const std::string& target, const Bytes& octets) {
    const auto folder = m_root / target;
    std::filesystem::create_directories(folder);
    WriteFile((folder / ("seed-" + std::to_string(m_count[target]++))).string(), octets);
  }
  void Add(const std::string& target, std::string_view text) {
    Add(target, Bytes(text.begin(), text.end()));
  }

 private:
  std::filesystem::path m_root;
  std::map<std::string, int> m_count;
};

Bytes Prefixed(std::uint8_t first, const Bytes& rest) {
  Bytes octets{first};
  octets.insert(octets.end(), rest.begin(), rest.end());
  return octets;
}

Bytes Utf16(std::uint8_t type, std::u16string_view text) {
  Bytes octets{type};
  for (const char16_t unit : text) {
    octets.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    octets.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  return octets;
}

Bytes Archive(const TemporaryProfile& profile) {
  const std::string path = profile.PathFor("seed.zip");
  varnock::TZipArchive zip;
  zip.CreateEmptyArchive(path);
  zip.OpenArchive(path);
  varnock::TMemoryStream text(Bytes(300, 'a'));
  zip.AddEntryFromStream("docs\\a.txt", 0x20, varnock::NowLocal(), text);
  varnock::TMemoryStream small(Bytes{'x', 'y'});
  zip.SetCompressionType(varnock::ctNone);
  zip.AddEntryFromStream("b.xml", 0x20, varnock::NowLocal(), small);
  zip.CloseArchive();
  std::ifstream file(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

Bytes Signature(const TestCertificate& signer, const TestAuthority& root,
                TemporaryProfile& profile) {
  const pc::Certificate installed = profile.Install(signer, Location::kCurrentUser);
  const auto key = pc::KeyProvider::AcquireForCertificate(installed);
  // UTCTime 2024-01-01 00:00:00Z.
  const Bytes time{0x17, 0x0D, '2', '4', '0', '1', '0', '1', '0', '0', '0', '0', '0', '0', 'Z'};
  pc::SignerEncodeInfo info{installed,
                            &*key,
                            "1.2.643.7.1.1.2.2",
                            {{std::string(pc::szOID_RSA_signingTime), {time}}},
                            {}};
  auto encoder =
      pc::SignedMessageEncoder::OpenDetached(info, {installed, root.Certificate().Context()});
  const std::string_view document = varnock::fuzz::kSignedDocument;
  encoder->Update(Bytes(document.begin(), document.end()), true);
  return *encoder->Encoded();
}

Bytes Envelope(const TestCertificate& recipient) {
  Bytes message;
  auto encoder =
      pc::EnvelopedMessageEncoder::Open(pc::szOID_CP_GOST_28147, {recipient.Context()},
                                        [&](std::span<const std::uint8_t> block, bool) {
                                          message.insert(message.end(), block.begin(), block.end());
                                          return true;
                                        });
  const Bytes content(100, 'c');
  encoder->Update(content, true);
  return message;
}

std::string Base64(const Bytes& der) {
  return pc::BinaryToString(der, pc::CRYPT_STRING_BASE64 | pc::CRYPT_STRING_NOCRLF).value_or("");
}

// The request the time-stamp response target takes every input to answer.
Bytes TimeStampRequest() {
  const Bytes algorithm =
      pc::DerElementOf(0x30, *pc::DerOid(std::string(varnock::fuzz::kTimeStampDigestOid)));
  const Bytes imprint = pc::DerElementOf(
      0x30,
      std::vector<Bytes>{algorithm, pc::DerElementOf(0x04, varnock::fuzz::TimeStampDigest())});
  return pc::DerElementOf(
      0x30, std::vector<Bytes>{pc::DerElementOf(0x02, pc::DerIntegerContent(1)), imprint,
                               pc::DerElementOf(0x02, varnock::fuzz::TimeStampNonce()),
                               pc::DerElementOf(0x01, Bytes{0x01})});
}

// A trusted list of the ETSI form that lists the root.
std::string TrustedList(const TestAuthority& root) {
  return "<?xml version=\"1.0\"?>\n<tsl:TrustStatusList "
         "xmlns:tsl=\"http://uri.etsi.org/02231/v2#\">"
         "<tsl:SchemeInformation><tsl:ListIssueDateTime>2020-01-01T00:00:00"
         "</tsl:ListIssueDateTime><tsl:NextUpdate><tsl:dateTime>2099-01-01T00:00:00"
         "</tsl:dateTime></tsl:NextUpdate></tsl:SchemeInformation><tsl:DigitalId>"
         "<tsl:X509Certificate>" +
         Base64(root.Certificate().Der()) +
         "</tsl:X509Certificate></tsl:DigitalId></tsl:TrustStatusList>";
}

Bytes Joined(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

Bytes OctetsOf(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds OUTPUT_FOLDER\n");
    return 2;
  }
  TemporaryProfile profile;
  Seeds seeds(argv[1]);

  seeds.Add("zip_archive", Archive(profile));

  for (const std::string_view pair :
       {"*.xml\0dir\\a.XML"sv, "[a-c]?\0b1"sv, "[!0-9]*/x\0q\\x"sv, "[z-\0z"sv}) {
    seeds.Add("file_mask", pair);
  }

  seeds.Add("variant_change_type", Utf16(5, u" -12.5e3 "));
  seeds.Add("variant_change_type", Utf16(9, u"True"));
  seeds.Add("variant_change_type", Utf16(2, u"-32768"));
  seeds.Add("variant_change_type", Utf16(13, u"0x7fffffff"));

  seeds.Add("registry_names", "App\\Settings\0name"sv);
  seeds.Add("registry_names", "\xD0\x9F\xD1\x80\xD0\xBE\\b\\\0\xD0\x98"sv);

  const TestAuthority root = TestAuthority::CreateRoot(
      CertificateSpec().WithSubject(Name().CommonName("Fuzz Root")).WithValidity(0, 4102444800));
  const TestCertificate person =
      root.Issue(CertificateSpec()
                     .WithSubject(Name()
                                      .Surname("Иванов")
                                      .GivenName("Иван")
                                      .CommonName("Иванов И.")
                                      .Organization("Org")
                                      .Title("Director")
                                      .Inn("007700000000")
                                      .Ogrn("1027700000000")
                                      .Snils("00000000000")
                                      .Email("a@example.org"))
                     .WithSerial({0x01, 0x02})
                     .WithKeyUsage({"digitalSignature", "keyEncipherment"})
                     .WithExtendedKeyUsage({"1.3.6.1.5.5.7.3.2", "1.3.6.1.5.5.7.3.4"})
                     .WithCrlDistributionPoint("http://127.0.0.1:1/ca.crl")
                     .WithValidity(0, 4102444800));
  const TestCertificate rsa = root.Issue(CertificateSpec().WithKey(KeyType::kRsa));
  seeds.Add("certificate", person.Der());
  seeds.Add("certificate", rsa.Der());
  seeds.Add("certificate", root.Certificate().Der());

  seeds.Add("crl_revocation", root.IssueCrl({person}, 1690000000, 1800000000));
  seeds.Add("crl_revocation", root.IssueCrl({}, 1690000000, 1800000000));

  const Bytes signature = Signature(person, root, profile);
  seeds.Add("signed_message", Prefixed(0, signature));
  seeds.Add("signed_message", Prefixed(3, signature));

  const Bytes envelope = Envelope(person);
  seeds.Add("enveloped_message", Prefixed(0, envelope));
  seeds.Add("enveloped_message", Prefixed(2, envelope));

  pc::CertStore store = pc::CertStore::OpenMemory();
  auto added = store.AddEncodedCertificate(person.Der(), pc::CERT_STORE_ADD_ALWAYS);
  const std::string friendly = "n\0a\0m\0e\0\0\0";
  added->SetProperty(pc::CERT_FRIENDLY_NAME_PROP_ID, Bytes(friendly.begin(), friendly.end()));
  store.AddCrl(*pc::Crl::FromDer(root.IssueCrl({}, 1690000000, 1800000000)),
               pc::CERT_STORE_ADD_ALWAYS);
  seeds.Add("serialized_store", store.Serialize());

  seeds.Add("pfx_import", MakePfx(person, {root.Certificate()}, "password"));

  seeds.Add("key_container", Prefixed(0, person.Key()->Pkcs8Der()));
  seeds.Add("key_container", Prefixed(0, rsa.Key()->Pkcs8Der()));
  seeds.Add("key_container",
            Prefixed(1, pc::EncodeKeyProvInfo({"{container}", std::string(pc::VARNOCK_GOST_PROV),
                                               pc::PROV_GOST_2012_256, 0, pc::AT_KEYEXCHANGE})));

  const TestCertificate second = root.Issue(
      CertificateSpec().WithSubject(Name().CommonName("Second")).WithValidity(0, 4102444800));
  const Bytes second_signature = Signature(second, root, profile);
  const Bytes first_length{static_cast<std::uint8_t>(signature.size() >> 8),
                           static_cast<std::uint8_t>(signature.size())};
  seeds.Add("signature_merge", Joined({first_length, signature, second_signature}));
  seeds.Add("signature_merge", Joined({first_length, signature, signature}));

  seeds.Add("signature_check", Prefixed(0, signature));
  seeds.Add("signature_check",
            Prefixed(0, OctetsOf("----- BEGIN PKCS7 -----\r\n" + Base64(signature) +
                                 "\r\n----- END PKCS7 -----\r\n")));
  seeds.Add("signature_check",
            Prefixed(3, Joined({OctetsOf(TrustedList(root)), {0}, second_signature})));

  for (const std::string_view url :
       {"https://user:pass:word@host.example:8443/tsa?x=1#y"sv, "http://127.0.0.1/"sv,
        "hTTps://h:+443"sv, "ftp://a@b@c:-1/p"sv, "no scheme here"sv}) {
    seeds.Add("parse_uri", url);
  }

  const TimeStampServer tsa;
  using Answer = TimeStampServer::Answer;
  for (const Answer answer : {Answer::kToken, Answer::kRejection, Answer::kNotSignedData}) {
    seeds.Add("time_stamp_response", tsa.Respond(TimeStampRequest(), answer));
  }

  seeds.Add("xml_document",
            "<?xml version=\"1.0\"?>\n<Recipients><Recipient><Data><X509Certificate>" +
                Base64(person.Der()) + "</X509Certificate></Data></Recipient></Recipients>\n");
  seeds.Add(
      "xml_document",
      "<tsl:TrustServiceStatusList xmlns:tsl=\"http://uri.etsi.org/02231/v2#\"><tsl:TSPService>"
      "<tsl:X509Certificate>" +
          Base64(root.Certificate().Der()) +
          "</tsl:X509Certificate></tsl:TSPService></tsl:TrustServiceStatusList>");
  return 0;
}
