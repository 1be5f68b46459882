// The builder of detached CAdES-BES signatures: a CMS signed-data message
// over the octets of one stream, with content type, message digest, signing
// time and signing-certificate-v2 as signed attributes, made by the
// platform's signed-message encoder.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "frame/streams.h"
#include "platform/crypt/certificate.h"
#include "platform/crypt/key_provider.h"

namespace varnock {

// The most certificates one signature carries.
inline constexpr std::size_t kMaxEmbeddedCertificates = 11;

struct TDetachedSignature {
  platform::crypt::Bytes Signature;  // DER; empty when Error is not
  std::string Error;                 // empty on success
};

// Signs the content from its position to its end with the key of
// `ACerts[0]`, embedding `ACerts` in their order. The content is read in
// chunks of 256 KiB, the last one shorter (empty when the content ends on a
// chunk's end), so memory stays flat whatever the size. The failures are
// answered, never raised: "Ошибка создания контекста подписи." (no digest
// for the key, a key the encoder refuses, no certificate or more than 11),
// "Ошибка формирования дайджеста сообщения.", "Ошибка формирования
// отсоединенной ЭП PKCS7.", "Ошибка выгрузки отсоединенной ЭП PKCS7.".
// Raises EReadError ("Stream read error") when the stream ends before its
// size says it does.
TDetachedSignature BuildDetachedSignature(TStream& AContent,
                                          const std::vector<platform::crypt::Certificate>& ACerts,
                                          const platform::crypt::KeyProvider& AKey);

// BuildDetachedSignature over the file at `APath`, read whole, closed again
// before the answer; none when the path names no file (nothing there, or a
// folder). Raises the stream errors of a file that cannot be opened or read.
std::optional<TDetachedSignature> BuildFileSignature(
    const std::string& APath, const std::vector<platform::crypt::Certificate>& ACerts,
    const platform::crypt::KeyProvider& AKey);

}  // namespace varnock
