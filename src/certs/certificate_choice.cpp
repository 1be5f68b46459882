// The selection dialog's list of certificates.
#include "certs/certificate_choice.h"

#include <cstdio>
#include <ctime>

#include "platform/crypt/names.h"
#include "platform/sys/code_pages.h"
#include "platform/sys/ui.h"

namespace varnock {

namespace crypt = platform::crypt;

namespace {

constexpr std::size_t kMaxDialogText = 511;

std::string CutTo511(const std::string& text) {
  std::u16string wide = platform::sys::ToWide(text);
  if (wide.size() <= kMaxDialogText) return text;
  wide.resize(kMaxDialogText);
  return platform::sys::FromWide(wide);
}

// The end of validity as the dialog shows it: dd.mm.yyyy in UTC.
std::string DateText(crypt::FileTime time) {
  const auto seconds = static_cast<std::time_t>(time / 10000000ULL - 11644473600ULL);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[32];
  std::snprintf(text, sizeof text, "%02d.%02d.%04d", utc.tm_mday, utc.tm_mon + 1,
                utc.tm_year + 1900);
  return text;
}

}  // namespace

std::optional<crypt::Certificate> ChooseCertificate(const std::string& ATitle,
                                                    const std::string& AText,
                                                    const std::vector<crypt::Certificate>& ACerts) {
  std::vector<platform::sys::CertificateChoice> choices;
  for (const crypt::Certificate& certificate : ACerts) {
    choices.push_back({crypt::GetNameString(certificate, crypt::CERT_NAME_SIMPLE_DISPLAY_TYPE, 0),
                       crypt::GetNameString(certificate, crypt::CERT_NAME_SIMPLE_DISPLAY_TYPE,
                                            crypt::CERT_NAME_ISSUER_FLAG),
                       DateText(certificate.NotAfter())});
  }
  const auto chosen = platform::sys::SelectCertificate(CutTo511(ATitle), CutTo511(AText), choices);
  if (!chosen) return std::nullopt;
  return ACerts[*chosen];
}

}  // namespace varnock
