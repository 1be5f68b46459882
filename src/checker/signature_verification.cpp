// The checks of testSign, in their order.
#include "checker/signature_verification.h"

#include <algorithm>
#include <ctime>
#include <exception>
#include <optional>
#include <vector>

#include "certs/cert_description.h"
#include "certs/cert_lookup.h"
#include "checker/signature_file_reader.h"
#include "checker/trust_anchors.h"
#include "frame/streams.h"
#include "platform/base/error_codes.h"
#include "platform/base/hex_code.h"
#include "platform/base/utf.h"
#include "platform/crypt/cert_find.h"
#include "platform/crypt/cert_store.h"
#include "platform/crypt/chain_engine.h"
#include "platform/crypt/issuers.h"
#include "platform/crypt/names.h"
#include "platform/crypt/revocation.h"
#include "platform/crypt/signed_message.h"
#include "platform/sys/last_error.h"

namespace varnock {
namespace {

namespace crypt = platform::crypt;
using crypt::Certificate;

constexpr const char* kBadSignatureFile =
    "Недопустимый формат файла подписи или в файле подписи отсутствует сертификат подписанта. "
    "Код ошибки: ";
constexpr const char* kNoCertificates =
    "В подписи не содержится сертификатов. Должна быть представлена цепочка сертификатов до "
    "корневого включительно.";
constexpr const char* kOutOfValidity =
    "Срок действия одного из сертификатов, представленных в составе подписи, закончился или не "
    "наступил.";
constexpr const char* kNotAChain =
    "Набор сертификатов в подписи не представляет собой цепочку подписанных сертификатов.";
constexpr const char* kLoneSelfSigned =
    "Самоподписанный сертификат, представленный в качестве единственного в электронной подписи, "
    "не является корневым сертификатом УЦ и не обеспечивает идентификацию подписанта.";
constexpr const char* kKeyUsage =
    "Сертификат подписанта не предназначен для требуемых целей использования ключа.";

// The certificate list's room; a signature carrying more is refused.
constexpr std::size_t kMaxCertificates = 101;
// The simple display name's buffer, its terminating zero included.
constexpr std::size_t kNameBuffer = 16000;
// The data file is hashed in blocks of this size.
constexpr std::size_t kDataBlock = 1 << 20;

std::string LastErrorDecimal() {
  return std::to_string(GetLastError());
}

// The calendar date of a UTC time as day/month/year, without leading zeros.
std::string DateText(crypt::FileTime ATime) {
  const std::time_t seconds =
      static_cast<std::time_t>(ATime / 10000000 - std::uint64_t{11644473600});
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  return std::to_string(utc.tm_mday) + "/" + std::to_string(utc.tm_mon + 1) + "/" +
         std::to_string(utc.tm_year + 1900);
}

std::string CheckValidity(const std::vector<Certificate>& ACertificates) {
  for (const Certificate& certificate : ACertificates) {
    if (crypt::VerifyTimeValidity(certificate) == 0) continue;
    const std::string name(platform::base::FirstCharacters(
        crypt::GetNameString(certificate, crypt::CERT_NAME_SIMPLE_DISPLAY_TYPE, 0),
        kNameBuffer - 1));
    return std::string(kOutOfValidity) + " " + name + " (действителен с " +
           DateText(certificate.NotBefore()) + " по " + DateText(certificate.NotAfter()) + ")";
  }
  return "";
}

// Entry i is issued by entry i+1: an authority whose subject is i's issuer
// and whose key verifies i's signature.
bool IsChain(const std::vector<Certificate>& ACertificates) {
  for (std::size_t i = 0; i + 1 < ACertificates.size(); ++i) {
    const Certificate& subject = ACertificates[i];
    const Certificate& issuer = ACertificates[i + 1];
    if (!crypt::CompareCertificateName(issuer.SubjectName(), subject.IssuerName()) ||
        !crypt::IsCertificateAuthority(issuer) ||
        !crypt::VerifyCertificateSignature(subject, issuer)) {
      return false;
    }
  }
  return true;
}

// What the signer's chain check refuses beyond signatures, validity, root
// and revocation, which testSign judges in steps of its own: a path through
// a certificate that may not issue, or longer than an authority allows, a
// name outside an authority's constraints, a critical extension nobody
// knows.
constexpr DWORD kPathErrors = crypt::CERT_TRUST_INVALID_BASIC_CONSTRAINTS |
                              crypt::CERT_TRUST_INVALID_NAME_CONSTRAINTS |
                              crypt::CERT_TRUST_HAS_NOT_SUPPORTED_NAME_CONSTRAINT |
                              crypt::CERT_TRUST_HAS_NOT_DEFINED_NAME_CONSTRAINT |
                              crypt::CERT_TRUST_HAS_NOT_PERMITTED_NAME_CONSTRAINT |
                              crypt::CERT_TRUST_HAS_EXCLUDED_NAME_CONSTRAINT |
                              crypt::CERT_TRUST_HAS_NOT_SUPPORTED_CRITICAL_EXT;

// The chain engine's judgement of the path the signature's certificates
// make, leaf first, with the last one as its anchor and none of the
// system's stores: whether the root is trusted is the next step's to say.
bool PathIsSound(const std::vector<Certificate>& ACertificates) {
  crypt::TrustSources sources{{crypt::CertStore::OpenMemory()}, {crypt::CertStore::OpenMemory()}};
  sources.roots.front().AddCertificate(ACertificates.back(), crypt::CERT_STORE_ADD_ALWAYS);
  for (std::size_t i = 0; i + 1 < ACertificates.size(); ++i) {
    sources.authorities.front().AddCertificate(ACertificates[i], crypt::CERT_STORE_ADD_ALWAYS);
  }
  crypt::ChainEngineConfig config;
  config.trust_sources = std::move(sources);
  const auto engine = crypt::ChainEngine::Create(std::move(config));
  if (!engine) return false;
  const auto chain = engine->GetChain(ACertificates.front(), crypt::ChainRequest{});
  return chain && (chain->trust_status.error_status & kPathErrors) == 0;
}

// Both orders are accepted, leaf first or root first; afterwards the list
// runs leaf first, the leaf must be the signer, and the path must be one
// the signer's chain check would take.
std::string CheckChain(std::vector<Certificate>& ACertificates,
                       const std::optional<Certificate>& ASigner) {
  if (ACertificates.size() > 1 && !IsChain(ACertificates)) {
    std::reverse(ACertificates.begin(), ACertificates.end());
    if (!IsChain(ACertificates)) return kNotAChain;
  }
  if (ACertificates.size() > 1 && ASigner && !ASigner->HasSameEncoding(ACertificates.front())) {
    return kNotAChain;
  }
  return PathIsSound(ACertificates) ? "" : kNotAChain;
}

std::string CheckRootPresence(const std::vector<Certificate>& ACertificates) {
  if (!crypt::IsSelfIssued(ACertificates.back())) return kNoRoot;
  if (ACertificates.size() == 1) return kLoneSelfSigned;
  return "";
}

std::string RevocationMessage(HRESULT ACode) {
  switch (ACode) {
    case CRYPT_E_REVOKED:
      return "Один из представленных в подписи сертификатов содержится в списке отозванных.";
    case CRYPT_E_NO_REVOCATION_DLL:
      return "Не найдена библиотека для проверки списка отозванных сертификатов для одного из "
             "сертификатов в подписи.";
    case CRYPT_E_NO_REVOCATION_CHECK:
      return "Не удалась проверка одного из сертификатов в подписи на наличие в списке "
             "отозванных.";
    case CRYPT_E_REVOCATION_OFFLINE:
      return "Не удалось установить соединение с точкой распространения списка отозванных "
             "сертификатов для одного из сертификатов в подписи.";
    case CRYPT_E_NOT_IN_REVOCATION_DATABASE:
      return "На сервере не содержится информации о действительности сертификата для одного из "
             "сертификатов подписи.";
    default:
      return "Ошибка проверки по списку отозванных сертификатов. Код ошибки: " +
             platform::base::HexCode(static_cast<std::uint32_t>(ACode)) + ".";
  }
}

std::string CheckRevocation(const std::vector<Certificate>& ACertificates) {
  std::vector<Certificate> checked = ACertificates;
  if (crypt::IsSelfIssued(checked.back())) checked.pop_back();
  // The signature's own certificates are where the issuers are looked for.
  // Their distribution points come with the signature too, so they are
  // fetched in plain http only, never redirected, and all within one time.
  crypt::RevocationSources sources;
  sources.url_retrieval.plain_http = true;
  sources.accumulative_timeout = true;
  sources.stores.push_back(crypt::CertStore::OpenMemory());
  for (const Certificate& certificate : ACertificates) {
    sources.stores.front().AddCertificate(certificate, crypt::CERT_STORE_ADD_REPLACE_EXISTING);
  }
  crypt::RevocationStatus status;
  if (crypt::VerifyRevocation(checked, sources, std::nullopt, status)) return "";
  return RevocationMessage(static_cast<HRESULT>(GetLastError()));
}

std::string SignatureValueMessage(HRESULT ACode) {
  switch (ACode) {
    case NTE_BAD_SIGNATURE:
    case CRYPT_E_HASH_VALUE:
      return "ЭП не соответствует файлу.";
    case NTE_BAD_ALGID:
      return "Неизвестный алгоритм ЭП.";
    case CRYPT_E_UNEXPECTED_MSG_TYPE:
      return "Неожиданный тип сообщения";
    case CRYPT_E_ASN1_BADTAG:
      return "CRYPT_E_ASN1_BADTAG";
    default:
      return "Ошибка проверки подписи :" +
             platform::base::HexCode(static_cast<std::uint32_t>(ACode)) + ".";
  }
}

// Verifies signer 0 over the data file, read block by block; a read error
// of the file is raised, not answered.
std::string CheckSignatureValue(const crypt::SignedMessage& AMessage,
                                const std::string& AFilePath) {
  TFileStream data(AFilePath, FileMode::OpenRead, ShareMode::DenyWrite);
  std::int64_t left = data.Size();
  std::vector<std::uint8_t> block(static_cast<std::size_t>(
      std::min<std::int64_t>(std::max<std::int64_t>(left, 0), kDataBlock)));
  std::exception_ptr read_error;
  const crypt::ContentReader reader = [&]() -> std::optional<std::span<const std::uint8_t>> {
    try {
      const std::size_t size = static_cast<std::size_t>(std::min<std::int64_t>(left, kDataBlock));
      data.ReadBuffer(std::span(block.data(), size));
      left -= static_cast<std::int64_t>(size);
      return std::span<const std::uint8_t>(block.data(), size);
    } catch (...) {
      read_error = std::current_exception();
      SetLastError(ERROR_READ_FAULT);
      return std::nullopt;
    }
  };
  if (AMessage.VerifyDetachedSignature(0, reader)) return "";
  if (read_error) std::rethrow_exception(read_error);
  return SignatureValueMessage(static_cast<HRESULT>(GetLastError()));
}

}  // namespace

std::string TestSign(const std::string& AFilePath, const std::string& ASigFilePath,
                     const TSignatureChecks& AChecks) {
  const TSignatureBytes signature = ReadSignatureFile(ASigFilePath);
  crypt::SignedMessage message;
  if (!message.Update(signature, true)) return kBadSignatureFile + LastErrorDecimal();
  auto certificates = message.Certificates();
  if (!certificates) return kBadSignatureFile + LastErrorDecimal();
  if (certificates->size() > kMaxCertificates) {
    SetLastError(static_cast<DWORD>(CRYPT_E_MSG_ERROR));
    return kBadSignatureFile + LastErrorDecimal();
  }
  if (certificates->empty()) return kNoCertificates;
  std::vector<Certificate>& list = *certificates;

  std::string res = CheckValidity(list);
  if (!res.empty()) return res;

  std::optional<Certificate> signer;
  if (const auto info = message.Signer(0)) {
    if (const auto store = message.CertificateStore()) {
      signer = crypt::FindSignerCertificate(*store, *info);
    }
  }
  res = CheckChain(list, signer);
  if (!res.empty()) return res;

  res = AChecks.ATestRoot
            ? CheckRootTrust(list.back(), AChecks.tslFilePath, AChecks.crossCertsFilePath)
            : CheckRootPresence(list);
  if (!res.empty()) return res;

  if (!AChecks.aKeyUsageIds.empty() && !UsageFilterPasses(list.front(), AChecks.aKeyUsageIds)) {
    return kKeyUsage;
  }

  if (AChecks.ATestRevocations) {
    res = CheckRevocation(list);
    if (!res.empty()) return res;
  }
  return CheckSignatureValue(message, AFilePath);
}

}  // namespace varnock
