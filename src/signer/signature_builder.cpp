// Streaming a document through the signed-message encoder.
#include "signer/signature_builder.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "certs/hash_algorithms.h"
#include "platform/crypt/signed_message.h"
#include "signer/signing_certificate.h"
#include "signer/signing_time.h"

namespace varnock {

namespace {

// Small enough to stay in the cache between the read and the digest, large
// enough that the calls cost nothing beside the digest itself.
constexpr std::size_t kChunk = std::size_t{256} << 10;

constexpr char kContextError[] = "Ошибка создания контекста подписи.";
constexpr char kDigestError[] = "Ошибка формирования дайджеста сообщения.";
constexpr char kEncodeError[] = "Ошибка формирования отсоединенной ЭП PKCS7.";
constexpr char kExportError[] = "Ошибка выгрузки отсоединенной ЭП PKCS7.";

TDetachedSignature Failure(const char* message) {
  return {{}, message};
}

// The signing-certificate value of the last signer the process signed with:
// a batch signs every file with one certificate, whose digest need not be
// taken again for each. Kept by the certificate's whole encoding, from which
// it follows. (Not thread_local: the library may be unloaded before the
// thread ends.)
std::optional<platform::crypt::Bytes> SigningCertificateValue(
    const platform::crypt::Certificate& ACert) {
  static std::mutex lock;
  static platform::crypt::Bytes last_der;
  static std::optional<platform::crypt::Bytes> last_value;
  const auto der = ACert.Der();
  {
    const std::lock_guard<std::mutex> held(lock);
    if (std::ranges::equal(der, last_der)) return last_value;
  }
  auto value = BuildSigningCertificateV2(ACert, false);
  const std::lock_guard<std::mutex> held(lock);
  last_der.assign(der.begin(), der.end());
  last_value = value;
  return value;
}

}  // namespace

TDetachedSignature BuildDetachedSignature(TStream& AContent,
                                          const std::vector<platform::crypt::Certificate>& ACerts,
                                          const platform::crypt::KeyProvider& AKey) {
  namespace crypt = platform::crypt;
  if (ACerts.empty() || ACerts.size() > kMaxEmbeddedCertificates) return Failure(kContextError);
  const crypt::Certificate& signer_cert = ACerts.front();
  const THashAlg hash_alg = HashAlgForCert(signer_cert);

  crypt::SignerEncodeInfo signer{signer_cert, &AKey, hash_alg.Oid, {}, {}};
  if (auto signing_certificate = SigningCertificateValue(signer_cert)) {
    signer.authenticated_attributes = {
        {std::string(crypt::szOID_RSA_signingTime), {SigningTimeValue()}},
        {kSigningCertificateV2Oid, {std::move(*signing_certificate)}}};
  }
  if (hash_alg.AlgId == 0) return Failure(kContextError);
  auto encoder = crypt::SignedMessageEncoder::OpenDetached(signer, ACerts);
  if (!encoder) return Failure(kContextError);

  // A stream that gives fewer octets than it holds failed to read: its
  // signature would be that of a shorter document.
  const std::int64_t expected = AContent.Size() - AContent.Position();
  std::int64_t total = 0;
  // A document shorter than a chunk is read into one octet more than it
  // holds: its one read still comes back short, as the last, and a small
  // buffer costs the allocator nothing.
  const std::size_t chunk = expected >= 0 && static_cast<std::uint64_t>(expected) < kChunk
                                ? static_cast<std::size_t>(expected) + 1
                                : kChunk;
  // Not zero-filled: every octet passed on was read first.
  const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(chunk);
  for (;;) {
    // A stream reads as much as it has: a short chunk is its last.
    const std::size_t got = AContent.Read(std::span(buffer.get(), chunk));
    total += static_cast<std::int64_t>(got);
    const bool final = got < chunk;
    if (final && total < expected) throw EReadError("Stream read error");
    if (!encoder->Update(std::span(buffer.get(), got), final)) return Failure(kDigestError);
    if (final) break;
  }

  if (!encoder->EncodedSize()) return Failure(kEncodeError);
  auto encoded = encoder->Encoded();
  if (!encoded) return Failure(kExportError);
  return {std::move(*encoded), {}};
}

std::optional<TDetachedSignature> BuildFileSignature(
    const std::string& APath, const std::vector<platform::crypt::Certificate>& ACerts,
    const platform::crypt::KeyProvider& AKey) {
  // No look for the file before the open that finds it anyway.
  std::optional<TFileStream> document = TFileStream::ReadExisting(APath, ShareMode::DenyWrite);
  if (!document) return std::nullopt;
  return BuildDetachedSignature(*document, ACerts, AKey);
}

}  // namespace varnock
