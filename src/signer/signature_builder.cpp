// Streaming a document through the signed-message encoder.
#include "signer/signature_builder.h"

#include <memory>

#include "certs/hash_algorithms.h"
#include "platform/crypt/signed_message.h"
#include "signer/signing_certificate.h"
#include "signer/signing_time.h"

namespace varnock {

namespace {

constexpr std::size_t kFirstChunk = std::size_t{1} << 20;
constexpr std::size_t kLargestChunk = std::size_t{1} << 28;

constexpr char kContextError[] = "Ошибка создания контекста подписи.";
constexpr char kDigestError[] = "Ошибка формирования дайджеста сообщения.";
constexpr char kEncodeError[] = "Ошибка формирования отсоединенной ЭП PKCS7.";
constexpr char kExportError[] = "Ошибка выгрузки отсоединенной ЭП PKCS7.";

// Fills the buffer from the stream as far as the stream goes.
std::size_t ReadChunk(TStream& stream, std::uint8_t* buffer, std::size_t size) {
  std::size_t filled = 0;
  while (filled < size) {
    const std::size_t got = stream.Read(std::span(buffer + filled, size - filled));
    if (got == 0) break;
    filled += got;
  }
  return filled;
}

TDetachedSignature Failure(const char* message) {
  return {{}, message};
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
  if (auto signing_certificate = BuildSigningCertificateV2(signer_cert, false)) {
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
  std::size_t chunk_size = kFirstChunk;
  // Not zero-filled: every octet passed on was read first.
  auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(chunk_size);
  for (;;) {
    const std::size_t got = ReadChunk(AContent, buffer.get(), chunk_size);
    total += static_cast<std::int64_t>(got);
    const bool final = got < chunk_size;
    if (final && total < expected) throw EReadError("Stream read error");
    if (!encoder->Update(std::span(buffer.get(), got), final)) return Failure(kDigestError);
    if (final) break;
    if (chunk_size < kLargestChunk) {
      chunk_size *= 2;
      // The old buffer goes before the new one comes, to bound the memory held.
      buffer.reset();
      buffer = std::make_unique_for_overwrite<std::uint8_t[]>(chunk_size);
    }
  }

  if (!encoder->EncodedSize()) return Failure(kEncodeError);
  auto encoded = encoder->Encoded();
  if (!encoded) return Failure(kExportError);
  return {std::move(*encoded), {}};
}

}  // namespace varnock
