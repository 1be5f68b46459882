// Cross-certificates, trusted roots and trusted lists.
//
// An anchor found by name counts only when its key verifies the certificate
// it anchors, and a cross-certificate only when it certifies the candidate's
// very key: names and key identifiers are claims anyone can copy.
#include "checker/trust_anchors.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "checker/trusted_list_date.h"
#include "frame/ole_object.h"
#include "frame/streams.h"
#include "platform/base/error_codes.h"
#include "platform/base/hex_code.h"
#include "platform/crypt/cert_find.h"
#include "platform/crypt/cert_store.h"
#include "platform/crypt/issuers.h"
#include "platform/crypt/location.h"
#include "platform/crypt/string_encoding.h"
#include "platform/sys/last_error.h"
#include "platform/sys/ui.h"

namespace varnock {
namespace {

namespace crypt = platform::crypt;
using crypt::Certificate;
using crypt::CertStore;

constexpr const char* kNoKeyIdentifier =
    "Не удалось получить идентификатор открытого ключа для корневого сертификата УД, "
    "представленного в составе подписи";
constexpr const char* kNoCrossFile =
    "Внутренняя ошибка: Не найден файл, содержащий список кросс-сертификатов ";
constexpr const char* kBadCrossFile =
    "Внутренняя ошибка: Неверный формат файла содержащего список кросс-сертификатов ";
constexpr const char* kNoCrossCertificate =
    "Для представленного в электронной подписи корневого сертификата отсутствует "
    "кросс-сертификат, выданный ГУЦ";
constexpr const char* kCrossNotVerified =
    "Для представленного в электронной подписи корневого сертификата не удалось проверить "
    "действительность кросс-сертификата, выданного ГУЦ";
constexpr const char* kNotInRoot =
    "Корневой сертификат, использованный в подписи, не найден в списке доверенных корневых "
    "сертификатов компьютера.";
constexpr const char* kNotInList =
    "Использованный в подписи корневой сертификат отсутствует в файле доверенных УЦ, а также в "
    "списке доверенных корневых сертификатов компьютера.";

constexpr const char* kIssueDatePath =
    "tsl:TrustStatusList/tsl:SchemeInformation/tsl:ListIssueDateTime";
constexpr const char* kNextUpdatePath = "tsl:TrustStatusList/tsl:SchemeInformation/tsl:NextUpdate";
constexpr const char* kCertificatesPath = "//tsl:X509Certificate";
// The decoding buffer of a listed certificate; longer ones are skipped.
constexpr std::size_t kMaxListedCertificate = 64000;

std::string TrustedListMessage(const std::string& ATslFilePath, const char* ATail) {
  return " Файл доверенных УЦ \"" + ATslFilePath + "\" " + ATail;
}

// The certificate itself, or one of the same name as its issuer whose key
// verifies it.
bool HoldsAnchorOf(const CertStore& AStore, const Certificate& ACandidate) {
  return crypt::FindExistingCertificate(AStore, ACandidate) ||
         crypt::FindIssuerInStore(AStore, ACandidate, /*check_signature=*/true);
}

bool IsTimeValid(const Certificate& ACertificate) {
  return crypt::VerifyTimeValidity(ACertificate) == 0;
}

// The cross-certificate of the candidate's key: a certificate of the file
// with the candidate's key identifier and its very public key.
std::optional<Certificate> FindCrossCertificate(const CertStore& AStore, const Certificate& ARoot,
                                                const crypt::Bytes& AKeyIdentifier) {
  for (const Certificate& candidate : AStore.Certificates()) {
    if (candidate.Property(crypt::CERT_KEY_IDENTIFIER_PROP_ID) == AKeyIdentifier &&
        std::ranges::equal(candidate.PublicKeyInfo(), ARoot.PublicKeyInfo())) {
      return candidate;
    }
  }
  return std::nullopt;
}

// True when the walk from the cross-certificate up its issuers, each link
// verified by the issuer's key and every certificate in its validity period,
// reaches a self-issued certificate without coming back to one it passed.
bool CrossCertificateLeadsToRoot(const CertStore& AStore, const Certificate& ACross) {
  if (!IsTimeValid(ACross)) return false;
  CertStore valid = CertStore::OpenMemory();
  for (const Certificate& certificate : AStore.Certificates()) {
    if (IsTimeValid(certificate)) valid.AddCertificate(certificate, crypt::CERT_STORE_ADD_ALWAYS);
  }
  std::vector<Certificate> passed{ACross};
  Certificate current = ACross;
  for (;;) {
    auto issuer = crypt::FindIssuerInStore(valid, current, /*check_signature=*/true);
    if (!issuer) return false;
    if (crypt::IsSelfIssued(*issuer)) return true;
    if (std::ranges::any_of(
            passed, [&](const Certificate& seen) { return seen.HasSameEncoding(*issuer); })) {
      return false;
    }
    passed.push_back(*issuer);
    current = std::move(*issuer);
  }
}

std::string CheckCrossCertificate(const Certificate& ARoot, const std::string& APath) {
  if (!crypt::IsSelfIssued(ARoot)) return kNoRoot;
  const auto key_identifier = ARoot.Property(crypt::CERT_KEY_IDENTIFIER_PROP_ID);
  if (!key_identifier) return kNoKeyIdentifier;
  if (!FileExists(APath)) return kNoCrossFile + APath;
  const auto store = CertStore::OpenFile(APath);
  if (!store) return kBadCrossFile + APath;
  const auto cross = FindCrossCertificate(*store, ARoot, *key_identifier);
  if (!cross) return kNoCrossCertificate;
  return CrossCertificateLeadsToRoot(*store, *cross) ? "" : kCrossNotVerified;
}

// The text of the node the query selects; raises when there is none.
std::string NodeText(const TOleObject& ADocument, const std::string& ATslFilePath,
                     const char* APath) {
  const ComPtr<IDispatch> node = VariantObject(ADocument.Call("selectSingleNode", {APath}).Get());
  if (!node) {
    throw Exception("В файле доверенных УЦ \"" + ATslFilePath + "\" отсутствует элемент " + APath +
                    ".");
  }
  return VariantText(TOleObject(node).Get("text").Get());
}

std::string CheckTrustedList(const Certificate& ARoot, const std::string& ATslFilePath) {
  const TOleObject document(CreateOleObject("Microsoft.XMLDOM"));
  document.Put("async", false);
  if (!VariantBool(document.Call("load", {ATslFilePath}).Get())) {
    return TrustedListMessage(ATslFilePath, "не может быть загружен.");
  }
  const TLocalDateTime issued =
      ParseTrustedListDateTime(NodeText(document, ATslFilePath, kIssueDatePath));
  if (LocalNow() < issued) {
    return TrustedListMessage(ATslFilePath, "имеет дату выпуска большую чем текущая.");
  }
  const TLocalDateTime next_update =
      ParseTrustedListDateTime(NodeText(document, ATslFilePath, kNextUpdatePath));
  if (LocalNow() > next_update) {
    return TrustedListMessage(ATslFilePath, "устарел. Требуется установить новый файл.");
  }
  CertStore listed = CertStore::OpenMemory();
  const TOleObject nodes(VariantObject(document.Call("selectNodes", {kCertificatesPath}).Get()));
  const std::int32_t count = VariantInt(nodes.Get("length").Get());
  bool told = false;
  for (std::int32_t i = 0; i < count; ++i) {
    const std::string text =
        VariantText(TOleObject(VariantObject(nodes.Call("item", {i}).Get())).Get("text").Get());
    const auto der = crypt::StringToBinary(text, crypt::CRYPT_STRING_BASE64, kMaxListedCertificate);
    if (!der) continue;
    if (!listed.AddEncodedCertificate(*der, crypt::CERT_STORE_ADD_REPLACE_EXISTING) && !told) {
      // One box per call, however many certificates the list spoils.
      told = true;
      platform::sys::MessageBox(platform::base::HexCode(GetLastError()), "", platform::sys::MB_OK);
    }
  }
  return HoldsAnchorOf(listed, ARoot) ? "" : kNotInList;
}

// Trusted-list failures are the answer; one without a text must still not
// read as trusted.
std::string TrustedListFailure(const std::string& ATslFilePath, const std::string& AMessage,
                               HRESULT ACode) {
  if (!AMessage.empty()) return AMessage;
  return TrustedListMessage(ATslFilePath, "не может быть обработан. Код ошибки: ") +
         platform::base::HexCode(static_cast<std::uint32_t>(ACode)) + ".";
}

std::string CheckTrustedRoots(const Certificate& ARoot, const std::string& ATslFilePath) {
  const auto roots = CertStore::OpenSystem("ROOT", crypt::CERT_SYSTEM_STORE_CURRENT_USER);
  if (roots && HoldsAnchorOf(*roots, ARoot)) return "";
  if (ATslFilePath.empty()) return kNotInRoot;
  if (!FileExists(ATslFilePath)) return TrustedListMessage(ATslFilePath, "не найден.");
  try {
    return CheckTrustedList(ARoot, ATslFilePath);
  } catch (const EOleSysError& error) {
    return TrustedListFailure(ATslFilePath, error.Message(), error.ErrorCode());
  } catch (const Exception& error) {
    return TrustedListFailure(ATslFilePath, error.Message(), E_UNEXPECTED);
  } catch (const std::exception& error) {
    return TrustedListFailure(ATslFilePath, error.what(), E_UNEXPECTED);
  }
}

}  // namespace

std::string CheckRootTrust(const Certificate& ARoot, const std::string& ATslFilePath,
                           const std::string& ACrossCertsFilePath) {
  if (!ACrossCertsFilePath.empty()) return CheckCrossCertificate(ARoot, ACrossCertsFilePath);
  return CheckTrustedRoots(ARoot, ATslFilePath);
}

}  // namespace varnock
