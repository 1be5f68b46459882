// The certificate description fields over the platform's name, usage and
// property functions.
#include "certs/cert_description.h"

#include <array>
#include <cstdio>
#include <ctime>

#include "platform/base/utf.h"
#include "platform/crypt/key_usage.h"
#include "platform/crypt/names.h"

namespace varnock {
namespace {

namespace crypt = platform::crypt;
using platform::base::FirstCharacters;

constexpr std::size_t kNameCharacters = 511;

constexpr std::array<std::string_view, 17> kFieldKeys{
    "cn",  "commonName", "surName",  "givenName", "org", "title", "subject", "issuer", "serial",
    "uid", "notBefore",  "notAfter", "enhUsage",  "inn", "ogrn",  "snils",   "email"};

}  // namespace

namespace {

std::string SubjectAttribute(const crypt::Certificate& certificate, const char* oid) {
  return std::string(FirstCharacters(
      crypt::GetNameString(certificate, crypt::CERT_NAME_ATTR_TYPE, 0, oid), kNameCharacters));
}

std::string Hex(std::span<const std::uint8_t> octets) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (const std::uint8_t octet : octets) {
    text += kDigits[octet >> 4];
    text += kDigits[octet & 0x0F];
  }
  return text;
}

// "%d-%d-%d" of the UTC calendar day.
std::string Day(crypt::FileTime time) {
  const auto seconds = static_cast<std::time_t>(time / 10000000 - 11644473600LL);
  std::tm fields{};
  if (gmtime_r(&seconds, &fields) == nullptr) return {};
  char text[32];
  std::snprintf(text, sizeof text, "%d-%d-%d", fields.tm_year + 1900, fields.tm_mon + 1,
                fields.tm_mday);
  return text;
}

std::string EnhancedUsage(const crypt::Certificate& certificate) {
  const auto usages = crypt::GetEnhancedKeyUsage(certificate, 0);
  std::string text;
  if (!usages) return text;
  for (const auto& oid : *usages) text += (text.empty() ? "" : ",") + oid;
  return text;
}

}  // namespace

std::string SimpleNameText(std::span<const std::uint8_t> encoded_name, std::size_t max_characters) {
  return std::string(FirstCharacters(crypt::SimpleNameString(encoded_name), max_characters));
}

std::string ShortName(const crypt::Certificate& ACert) {
  const std::string surname = SubjectAttribute(ACert, crypt::szOID_SUR_NAME);
  const std::string given_name = SubjectAttribute(ACert, crypt::szOID_GIVEN_NAME);
  if (!surname.empty() && !given_name.empty()) return surname + " " + given_name;
  return CertField(ACert, "commonName");
}

std::string CertField(const crypt::Certificate& ACert, std::string_view AKey) {
  if (AKey == "cn") return ShortName(ACert);
  if (AKey == "commonName") {
    return std::string(FirstCharacters(
        crypt::GetNameString(ACert, crypt::CERT_NAME_SIMPLE_DISPLAY_TYPE, 0), kNameCharacters));
  }
  if (AKey == "surName") return SubjectAttribute(ACert, crypt::szOID_SUR_NAME);
  if (AKey == "givenName") return SubjectAttribute(ACert, crypt::szOID_GIVEN_NAME);
  if (AKey == "org") return SubjectAttribute(ACert, crypt::szOID_ORGANIZATION_NAME);
  if (AKey == "title") return SubjectAttribute(ACert, crypt::szOID_TITLE);
  if (AKey == "subject") return SimpleNameText(ACert.SubjectName());
  if (AKey == "issuer") return SimpleNameText(ACert.IssuerName());
  if (AKey == "serial") {
    const auto& little_endian = ACert.SerialNumber();
    return Hex(crypt::Bytes(little_endian.rbegin(), little_endian.rend()));
  }
  if (AKey == "uid") {
    const auto digest = ACert.Property(crypt::CERT_ISSUER_SERIAL_NUMBER_MD5_HASH_PROP_ID);
    return digest ? Hex(*digest) : std::string();
  }
  if (AKey == "notBefore") return Day(ACert.NotBefore());
  if (AKey == "notAfter") return Day(ACert.NotAfter());
  if (AKey == "enhUsage") return EnhancedUsage(ACert);
  if (AKey == "inn") return SubjectAttribute(ACert, "1.2.643.3.131.1.1");
  if (AKey == "ogrn") return SubjectAttribute(ACert, "1.2.643.100.1");
  if (AKey == "snils") return SubjectAttribute(ACert, "1.2.643.100.3");
  if (AKey == "email") return SubjectAttribute(ACert, crypt::szOID_RSA_emailAddr);
  return {};
}

std::string CertDescription(const crypt::Certificate& ACert) {
  std::string record;
  for (const auto key : kFieldKeys) {
    if (!record.empty()) record += "\r\n";
    record += key;
    record += '\t';
    record += CertField(ACert, key);
  }
  return record;
}

}  // namespace varnock
