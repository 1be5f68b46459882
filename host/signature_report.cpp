// Gathering the verification report.
#include "host/signature_report.h"

#include <ctime>
#include <optional>
#include <vector>

#include "host/certificate_uid.h"
#include "host/json_writer.h"
#include "platform/base/error_codes.h"
#include "platform/base/hex_code.h"
#include "platform/crypt/cert_store.h"
#include "platform/crypt/issuers.h"
#include "platform/crypt/names.h"
#include "platform/crypt/revocation.h"
#include "platform/crypt/signed_message.h"
#include "platform/crypt/string_encoding.h"
#include "platform/crypt/time_stamp.h"

namespace varnock::host {
namespace {

namespace crypt = platform::crypt;

constexpr std::string_view kTimeStampTokenOid = "1.2.840.113549.1.9.16.2.14";

// The signature's octets: DER as it is, else the base64 between the armour
// lines ("----- BEGIN ...", "----- END ...") that the checker reads too.
std::optional<crypt::Bytes> SignatureOctets(const std::string& file) {
  if (!file.empty() && file.front() == 0x30) return crypt::Bytes(file.begin(), file.end());
  std::string base64;
  for (std::size_t start = 0; start < file.size();) {
    const std::size_t end = std::min(file.find('\n', start), file.size());
    const std::string_view line = std::string_view(file).substr(start, end - start);
    if (line.find("----- BEGIN") == std::string_view::npos &&
        line.find("----- END") == std::string_view::npos) {
      base64.append(line);
    }
    start = end + 1;
  }
  return crypt::StringToBinary(base64, crypt::CRYPT_STRING_BASE64);
}

std::string IsoTime(crypt::FileTime time) {
  const std::time_t seconds = static_cast<std::time_t>(time / 10000000ULL) - 11644473600LL;
  std::tm parts{};
  char text[32] = {};
  if (gmtime_r(&seconds, &parts) == nullptr ||
      std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts) == 0) {
    return {};
  }
  return text;
}

// The ISO 8601 form of an encoded UTCTime (YYMMDDHHMMSSZ, years from 1950)
// or GeneralizedTime (YYYYMMDDHHMMSS, a fraction, Z); none for any other
// encoding.
std::optional<std::string> IsoTimeOfEncoded(std::span<const std::uint8_t> der) {
  constexpr std::uint8_t kUtcTime = 0x17, kGeneralizedTime = 0x18;
  if (der.size() < 2 || der[1] != der.size() - 2) return std::nullopt;
  const std::string_view text(reinterpret_cast<const char*>(der.data() + 2), der.size() - 2);
  std::string digits;
  if (der[0] == kUtcTime && text.size() == 13) {
    digits = std::string(text[0] < '5' ? "20" : "19") + std::string(text.substr(0, 12));
  } else if (der[0] == kGeneralizedTime && text.size() >= 15) {
    digits = text.substr(0, 14);
  } else {
    return std::nullopt;
  }
  if (!text.ends_with('Z')) return std::nullopt;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  return digits.substr(0, 4) + "-" + digits.substr(4, 2) + "-" + digits.substr(6, 2) + "T" +
         digits.substr(8, 2) + ":" + digits.substr(10, 2) + ":" + digits.substr(12, 2) + "Z";
}

// A serial number, most significant octet first, in upper-case hexadecimal.
std::string SerialText(const crypt::Bytes& least_significant_first) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (auto octet = least_significant_first.rbegin(); octet != least_significant_first.rend();
       ++octet) {
    text += kDigits[*octet >> 4];
    text += kDigits[*octet & 0x0F];
  }
  return text;
}

// The certificate of the message that the signer names, by issuer and
// serial number or by key identifier.
std::optional<crypt::Certificate> SignerCertificate(const std::vector<crypt::Certificate>& carried,
                                                    const crypt::SignerInfo& signer) {
  for (const crypt::Certificate& certificate : carried) {
    if (!signer.key_identifier.empty()) {
      if (certificate.Property(crypt::CERT_KEY_IDENTIFIER_PROP_ID) == signer.key_identifier) {
        return certificate;
      }
    } else if (certificate.SerialNumber() == signer.serial_number &&
               crypt::CompareCertificateName(certificate.IssuerName(), signer.issuer)) {
      return certificate;
    }
  }
  return std::nullopt;
}

// The signer's certificate and the issuers above it that the message
// carries, up to a self-issued one.
std::vector<crypt::Certificate> CarriedChain(const crypt::Certificate& signer,
                                             const crypt::CertStore& carried, std::size_t count) {
  std::vector<crypt::Certificate> chain{signer};
  while (chain.size() <= count && !crypt::IsSelfIssued(chain.back())) {
    std::optional<crypt::Certificate> issuer =
        crypt::FindIssuerInStore(carried, chain.back(), true);
    if (!issuer) break;
    chain.push_back(std::move(*issuer));
  }
  return chain;
}

// "good", "revoked", "unknown" (no CRL that counts), "offline" (none could
// be fetched), "not checked" (not asked for, or a root, which is judged by
// trust), or "error" and the code.
std::string RevocationText(const crypt::Certificate& certificate, const crypt::CertStore& carried,
                           bool check_revocation) {
  if (!check_revocation || crypt::IsSelfIssued(certificate)) return "not checked";
  crypt::RevocationSources sources;
  sources.stores.push_back(carried);
  crypt::RevocationStatus status;
  if (crypt::VerifyRevocation(std::span(&certificate, 1), sources, std::nullopt, status)) {
    return "good";
  }
  switch (status.error) {
    case CRYPT_E_REVOKED:
      return "revoked";
    case CRYPT_E_NO_REVOCATION_CHECK:
      return "unknown";
    case CRYPT_E_REVOCATION_OFFLINE:
      return "offline";
    default:
      return "error " + platform::base::HexCode(static_cast<std::uint32_t>(status.error));
  }
}

void WriteCertificate(JsonWriter& json, const crypt::Certificate& certificate) {
  json.BeginObject();
  json.Key("subject");
  json.String(crypt::SimpleNameString(certificate.SubjectName()));
  json.Key("issuer");
  json.String(crypt::SimpleNameString(certificate.IssuerName()));
  json.Key("serial");
  json.String(SerialText(certificate.SerialNumber()));
  json.Key("uid");
  json.String(CertificateUid(certificate));
  json.Key("notBefore");
  json.String(IsoTime(certificate.NotBefore()));
  json.Key("notAfter");
  json.String(IsoTime(certificate.NotAfter()));
  json.EndObject();
}

// The signer's first time-stamp token: when it was made, by whom (the
// subject of the token's signer); the time is null when the token does not
// verify.
void WriteTimeStamp(JsonWriter& json, std::span<const std::uint8_t> token) {
  json.BeginObject();
  json.Key("time");
  if (const auto info = crypt::VerifyTimeStampSignature(token)) {
    json.String(IsoTime(info->time));
  } else {
    json.Null();
  }
  std::string tsa;
  crypt::SignedMessage message;
  if (message.Update(token, true)) {
    const auto certificates = message.Certificates();
    const auto signer = message.Signer(0);
    if (certificates && signer) {
      if (const auto certificate = SignerCertificate(*certificates, *signer)) {
        tsa = crypt::SimpleNameString(certificate->SubjectName());
      }
    }
  }
  json.Key("tsa");
  json.String(tsa);
  json.EndObject();
}

std::optional<std::span<const std::uint8_t>> FirstValue(
    const std::vector<crypt::CryptAttribute>& attributes, std::string_view oid) {
  for (const crypt::CryptAttribute& attribute : attributes) {
    if (attribute.oid == oid && !attribute.values.empty()) return attribute.values.front();
  }
  return std::nullopt;
}

void WriteSigner(JsonWriter& json, const LibraryObject& checker, const std::string& path,
                 DWORD index, const crypt::SignerInfo& signer,
                 const std::vector<crypt::Certificate>& carried, const crypt::CertStore& store,
                 bool check_revocation) {
  const OwnedVariant name_call[] = {OwnedVariant(path), OwnedVariant(false),
                                    OwnedVariant(static_cast<std::int32_t>(index))};
  const OwnedVariant uid_call[] = {OwnedVariant(path),
                                   OwnedVariant(static_cast<std::int32_t>(index))};
  json.BeginObject();
  json.Key("subject");
  json.String(checker.CallForText("extractSignerName", name_call));
  json.Key("issuer");
  json.String(crypt::SimpleNameString(signer.issuer));
  json.Key("serial");
  json.String(SerialText(signer.serial_number));
  json.Key("uid");
  json.String(checker.CallForText("extractSignerUID", uid_call));
  json.Key("signingTime");
  const auto signing_time =
      FirstValue(signer.authenticated_attributes, crypt::szOID_RSA_signingTime);
  if (const auto text = signing_time ? IsoTimeOfEncoded(*signing_time) : std::nullopt) {
    json.String(*text);
  } else {
    json.Null();
  }
  json.Key("digestAlgorithm");
  json.String(signer.hash_algorithm.oid);
  if (const auto token = FirstValue(signer.unauthenticated_attributes, kTimeStampTokenOid)) {
    json.Key("timeStamp");
    WriteTimeStamp(json, *token);
  }
  json.Key("chain");
  json.BeginArray();
  if (const auto certificate = SignerCertificate(carried, signer)) {
    for (const crypt::Certificate& link : CarriedChain(*certificate, store, carried.size())) {
      json.BeginObject();
      json.Key("subject");
      json.String(crypt::SimpleNameString(link.SubjectName()));
      json.Key("notBefore");
      json.String(IsoTime(link.NotBefore()));
      json.Key("notAfter");
      json.String(IsoTime(link.NotAfter()));
      json.Key("revocation");
      json.String(RevocationText(link, store, check_revocation));
      json.EndObject();
    }
  }
  json.EndArray();
  json.EndObject();
}

}  // namespace

std::string SignatureReport(const LibraryObject& checker, const std::string& signature_path,
                            const std::string& answer, bool check_revocation) {
  JsonWriter json;
  json.BeginObject();
  json.Key("valid");
  json.Bool(answer.empty());
  json.Key("message");
  json.String(answer);

  // A signature the decoder cannot read has no signers and carries nothing.
  crypt::SignedMessage message;
  const auto octets = SignatureOctets(ReadWholeFile(signature_path, "varnock verify"));
  const bool decoded = octets && message.Update(*octets, true);
  const auto carried = decoded ? message.Certificates() : std::nullopt;
  const auto store = decoded ? message.CertificateStore() : std::nullopt;
  const DWORD signers = decoded ? message.SignerCount().value_or(0) : 0;

  json.Key("signers");
  json.BeginArray();
  for (DWORD index = 0; index < signers && carried && store; ++index) {
    if (const auto signer = message.Signer(index)) {
      WriteSigner(json, checker, signature_path, index, *signer, *carried, *store,
                  check_revocation);
    }
  }
  json.EndArray();
  json.Key("certificates");
  json.BeginArray();
  for (const crypt::Certificate& certificate :
       carried.value_or(std::vector<crypt::Certificate>())) {
    WriteCertificate(json, certificate);
  }
  json.EndArray();
  json.EndObject();
  return json.Text();
}

}  // namespace varnock::host
