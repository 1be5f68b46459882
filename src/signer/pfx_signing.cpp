// The PFX certificate list, its chain completion and the signing of the
// files with it.
#include "signer/pfx_signing.h"

#include <optional>
#include <vector>

#include "frame/replacing_file.h"
#include "frame/streams.h"
#include "platform/base/error_codes.h"
#include "platform/crypt/cert_store.h"
#include "platform/crypt/issuers.h"
#include "platform/crypt/key_provider.h"
#include "platform/crypt/pfx_import.h"
#include "platform/crypt/trust_sources.h"
#include "platform/sys/final_path.h"
#include "platform/sys/last_error.h"
#include "signer/answer_text.h"
#include "signer/signature_builder.h"
#include "signer/signature_file.h"

namespace varnock {

namespace crypt = platform::crypt;
namespace sys = platform::sys;

namespace {

// The most certificates of a PFX and its completed chain.
constexpr std::size_t kMaxPfxCertificates = 101;
// The longest password passed to the import, in UTF-16 units.
constexpr std::size_t kMaxPasswordLength = 256;

// The longest start of UTF-8 text that is at most `units` UTF-16 units long
// (a surrogate pair is not split), without a copy of it.
std::string_view FirstUtf16Units(std::string_view text, std::size_t units) {
  std::size_t counted = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto octet = static_cast<unsigned char>(text[i]);
    if ((octet & 0xC0) == 0x80) continue;  // inside a character
    // A character beyond the basic plane takes a surrogate pair.
    counted += octet >= 0xF0 ? 2 : 1;
    if (counted > units) return text.substr(0, i);
  }
  return text;
}

// Appends issuers until a self-issued one ends the list; false when an
// issuer cannot be found, the list would grow beyond its places, or the
// issuers run into a cycle.
bool CompleteChain(std::vector<crypt::Certificate>& list) {
  const crypt::TrustSources sources = crypt::TrustSources::System();
  while (!crypt::IsSelfIssued(list.back())) {
    auto issuer = crypt::FindIssuer(sources, list.back());
    if (!issuer || list.size() >= kMaxPfxCertificates) return false;
    for (const crypt::Certificate& present : list) {
      if (present.HasSameEncoding(*issuer)) return false;
    }
    list.push_back(std::move(*issuer));
  }
  return true;
}

// A signature path that leads to the document or to the PFX would replace
// what the signing reads.
std::string SignOneFile(const std::string& file_path, const std::string& sig_path,
                        const std::string& pfx_path, const std::vector<crypt::Certificate>& list,
                        const crypt::KeyProvider& key) {
  if (sys::IsSameFile(sig_path, file_path) || sys::IsSameFile(sig_path, pfx_path)) {
    return SameFileAnswer();
  }
  const std::optional<TDetachedSignature> signature = BuildFileSignature(file_path, list, key);
  if (!signature) return "Файл не найден: \"" + file_path + "\".";
  if (!signature->Error.empty()) return signature->Error;
  WriteWholeFile(sig_path, signature->Signature);
  return {};
}

std::string SignWithList(const std::string& file_path, const std::string& sig_path,
                         const std::string& pfx_path, const std::vector<crypt::Certificate>& list,
                         const crypt::KeyProvider& key) {
  const bool extension =
      !sig_path.empty() && sig_path.front() == '.' && sig_path.find('\\') == std::string::npos;
  if (!extension) return SignOneFile(file_path, sig_path, pfx_path, list, key);
  std::string result;
  std::size_t start = 0;
  while (start <= file_path.size()) {
    const std::size_t end = std::min(file_path.find(';', start), file_path.size());
    const std::string item = file_path.substr(start, end - start);
    start = end + 1;
    if (item.empty()) continue;
    const std::string text = SignOneFile(item, item + sig_path, pfx_path, list, key);
    if (text.empty()) continue;
    if (!result.empty()) result += "\r\n";
    result += text;
  }
  return result;
}

}  // namespace

std::string SignFileWithPfx(const std::string& AFilePath, const std::string& ASigFilePath,
                            const std::string& APfxFilePath, std::string_view APfxPassword) {
  if (!FileExists(APfxFilePath)) return "Pfx file not found";
  if (!FileExists(AFilePath)) return "File not found: " + AFilePath;
  const std::vector<std::uint8_t> pfx = ReadWholeFile(APfxFilePath);
  if (!crypt::IsPfxBlob(pfx)) return "Неверный файл Pfx";

  // The key stays in memory for this call; nothing goes into the profile.
  const auto store =
      crypt::PfxImportCertStoreInMemory(pfx, FirstUtf16Units(APfxPassword, kMaxPasswordLength));
  if (!store) {
    const auto code = static_cast<HRESULT>(GetLastError());
    if (code == HresultFromWin32(ERROR_INVALID_PASSWORD)) return "Неверный пароль к файлу Pfx";
    // Contents this platform cannot read (an algorithm it does not know, a
    // bag that does not decode) make a PFX it cannot use.
    if (code == NTE_BAD_DATA || code == CRYPT_E_ASN1_BADTAG) return "Неверный файл Pfx";
    throw LastPlatformError(code);
  }

  std::vector<crypt::Certificate> list = store->Certificates();
  if (list.empty()) return "В Pfx файле не найдено сертификатов";
  if (list.size() > kMaxPfxCertificates) list.erase(list.begin() + kMaxPfxCertificates, list.end());
  std::swap(list.front(), list.back());
  if (!CompleteChain(list)) return "Нет возможности построить полную цепочку сертификатов.";

  const auto key = crypt::KeyProvider::AcquireForCertificate(list.front());
  if (!key) return "Не удалось получить доступ к контейнеру закрытого ключа подписанта.";
  return SignWithList(AFilePath, ASigFilePath, APfxFilePath, list, *key);
}

}  // namespace varnock
