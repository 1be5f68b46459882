// The time-stamp request, its exchange and the response's outline, and
// the token added to a signature.
#include "signer/time_stamp_client.h"

#include <algorithm>

#include "certs/hash_algorithms.h"
#include "frame/replacing_file.h"
#include "net/http_stream.h"
#include "net/uri.h"
#include "platform/crypt/der_reader.h"
#include "platform/crypt/der_writer.h"
#include "platform/crypt/hashing.h"
#include "platform/crypt/random.h"
#include "platform/crypt/signed_message.h"
#include "platform/crypt/time_stamp.h"
#include "platform/sys/diagnostic_log.h"
#include "platform/sys/final_path.h"
#include "signer/answer_text.h"
#include "signer/signature_file.h"

namespace varnock {
namespace {

namespace crypt = platform::crypt;
using TBytes = platform::crypt::Bytes;

constexpr std::string_view kTimeStampTokenAttribute = "1.2.840.113549.1.9.16.2.14";
constexpr std::string_view kSignedDataOid = "1.2.840.113549.1.7.2";
constexpr std::size_t kNonceLength = 8;
constexpr std::size_t kResponseRead = 32768;
constexpr std::size_t kMinimumLength = 32;

using crypt::kTagBoolean;
using crypt::kTagInteger;
using crypt::kTagOctetString;
using crypt::kTagOid;
using crypt::kTagSequence;

// Eight octets, each from 0 to 254, drawn again while they would read as
// an INTEGER with a redundant leading zero, which servers refuse.
std::optional<TBytes> DrawNonce() {
  TBytes nonce(kNonceLength);
  do {
    for (std::uint8_t& octet : nonce) {
      do {
        if (!crypt::GenRandom(std::span(&octet, 1))) return std::nullopt;
      } while (octet == 0xFF);
    }
  } while (nonce[0] == 0x00 && nonce[1] < 0x80);
  return nonce;
}

// TimeStampReq: version 1, the imprint with the digest OID alone, the
// nonce as it came, certReq with the content octet 0x01.
std::optional<TBytes> TimeStampRequest(const std::string& ADigestOid, const TBytes& ADigest,
                                       const TBytes& ANonce) {
  const auto oid = crypt::DerOid(ADigestOid);
  if (!oid) return std::nullopt;
  const TBytes algorithm = crypt::DerElementOf(kTagSequence, *oid);
  const TBytes imprint = crypt::DerElementOf(
      kTagSequence, std::vector<TBytes>{algorithm, crypt::DerElementOf(kTagOctetString, ADigest)});
  return crypt::DerElementOf(
      kTagSequence,
      std::vector<TBytes>{crypt::DerElementOf(kTagInteger, crypt::DerIntegerContent(1)), imprint,
                          crypt::DerElementOf(kTagInteger, ANonce),
                          crypt::DerElementOf(kTagBoolean, TBytes{0x01})});
}

// Says in the diagnostic log why `AUrl` gave no token: every failure comes
// to the caller as the same false.
void LogNoToken(const std::string& AUrl, const std::string& ACause) {
  if (!platform::sys::DiagnosticLogOn()) return;
  platform::sys::WriteDiagnosticLine("time-stamp \"" + AUrl + "\" failed: " + ACause);
}

// Posts the request and gives what one read of the response brings;
// nothing, with the cause in the log, when the exchange fails.
std::optional<TBytes> Exchange(const std::string& AUrl, const TBytes& ARequest) {
  try {
    TURI uri;
    ParseURI(AUrl, uri);
    THTTPStream stream(uri,
                       {"content-Type:application/timestamp-query",
                        "content-Length:" + std::to_string(ARequest.size())},
                       "POST");
    stream.Write(ARequest);
    TBytes response(kResponseRead);
    response.resize(stream.Read(response));
    return response;
  } catch (const Exception& error) {
    LogNoToken(AUrl, error.Message());
    return std::nullopt;
  }
}

// The content of a PKIStatusInfo whose status is granted (0) or granted
// with modifications (1), the two that come with a token: a server that
// refused must not have whatever follows its refusal taken as a token.
bool IsGranted(std::span<const std::uint8_t> status_info) {
  const auto status = crypt::DerReader(status_info).Next(kTagInteger);
  return status && status->whole.size() == 3 && status->content.size() == 1 &&
         status->content[0] <= 0x01;
}

// The token after the response's status information, when the outline is
// that of a granted response carrying signed data: the element that starts
// there, up to its own end. The outer length is not held to the read (a
// server's may be indefinite or count what one read did not bring); the
// status and the token must each lie whole within the read. What follows
// the token (a CR LF, padding) is no part of it.
std::optional<TBytes> TokenOf(std::span<const std::uint8_t> response) {
  if (response.size() < kMinimumLength) return std::nullopt;
  const auto outline = crypt::DerReader(response).NextOpenEnded(kTagSequence);
  if (!outline) return std::nullopt;
  crypt::DerReader fields(outline->content);
  const auto status = fields.Next(kTagSequence);
  if (!status || !IsGranted(status->content)) return std::nullopt;
  const auto token = fields.Next(kTagSequence);
  if (!token || token->whole.size() < kMinimumLength) return std::nullopt;
  const auto content_type = crypt::DerReader(token->content).Next(kTagOid);
  if (!content_type || !std::ranges::equal(content_type->whole, *crypt::DerOid(kSignedDataOid))) {
    return std::nullopt;
  }
  return TBytes(token->whole.begin(), token->whole.end());
}

// The token was made for this request: its imprint is the digest sent, its
// nonce the nonce sent, and its signature verifies with the certificate it
// carries.
bool TokenAnswers(const TBytes& AToken, const std::string& ADigestOid, const TBytes& ADigest,
                  const TBytes& ANonce) {
  const auto info = crypt::VerifyTimeStampSignature(AToken);
  return info && info->hash_algorithm.oid == ADigestOid && info->hashed_message == ADigest &&
         info->nonce == ANonce;
}

}  // namespace

std::optional<TBytes> TimeStampTokenOf(std::span<const std::uint8_t> AResponse,
                                       const std::string& ADigestOid, const TBytes& ADigest,
                                       const TBytes& ANonce) {
  auto token = TokenOf(AResponse);
  if (!token || !TokenAnswers(*token, ADigestOid, ADigest, ANonce)) return std::nullopt;
  return token;
}

bool RequestTimeStampToken(const std::string& AUrl, const std::string& ADigestOid,
                           const TBytes& ADigest, TBytes& AToken) {
  const auto nonce = DrawNonce();
  if (!nonce) return false;
  const auto request = TimeStampRequest(ADigestOid, ADigest, *nonce);
  if (!request) return false;
  const auto response = Exchange(AUrl, *request);
  if (!response) return false;
  auto token = TimeStampTokenOf(*response, ADigestOid, ADigest, *nonce);
  if (!token) {
    LogNoToken(AUrl, "the response (" + std::to_string(response->size()) +
                         " octets) is no granted one with a token for this request");
    return false;
  }
  AToken = std::move(*token);
  return true;
}

bool AddTimeStamp(TBytes& ASignature, const std::string& AUrl, bool ASecondary) {
  crypt::SignedMessage message;
  if (!message.Update(ASignature, true)) return false;
  const auto signer = message.Signer(0);
  if (!signer) return false;
  const bool stamped = std::any_of(
      signer->unauthenticated_attributes.begin(), signer->unauthenticated_attributes.end(),
      [](const crypt::CryptAttribute& a) { return a.oid == kTimeStampTokenAttribute; });
  if (stamped && !ASecondary) return true;
  const std::string& digest_oid = signer->hash_algorithm.oid;
  const THashAlg algorithm = ResolveHashOid(digest_oid);
  if (algorithm.AlgId == 0) return false;
  const auto digest = crypt::HashCertificate(algorithm.AlgId, signer->encrypted_hash);
  if (!digest) return false;
  TBytes token;
  if (!RequestTimeStampToken(AUrl, digest_oid, *digest, token)) return false;
  crypt::SignedMessage decoded_token;
  if (!decoded_token.Update(token, true) || decoded_token.Type() != crypt::CMSG_SIGNED ||
      decoded_token.InnerContentType() != crypt::szOID_TIMESTAMP_TOKEN) {
    return false;
  }
  const auto encoded_token = decoded_token.Encoded();
  if (!encoded_token ||
      !message.AddUnsignedAttribute(
          0, crypt::CryptAttribute{std::string(kTimeStampTokenAttribute), {*encoded_token}})) {
    return false;
  }
  auto stamped_signature = message.Encoded();
  if (!stamped_signature) return false;
  ASignature = std::move(*stamped_signature);
  return true;
}

std::string PutTimeStamp(const std::string& ASignFile, const std::string& ATSS_URL, bool ASecondary,
                         const std::string& ADestSignFile) {
  if (Trimmed(ATSS_URL).empty()) return "Не задан URL сервера штампов времени.";
  if (!FileExists(ASignFile)) return "Файл подписи не найден: " + Quoted(ASignFile) + ".";
  const std::string failed = "Ошибка получения штампа времени: " + Quoted(ATSS_URL) + ".";
  if (!ADestSignFile.empty() && !platform::sys::IsSameFile(ASignFile, ADestSignFile)) {
    TBytes signature = ReadWholeFile(ASignFile);
    if (!AddTimeStamp(signature, ATSS_URL, ASecondary)) return failed;
    WriteWholeFile(ADestSignFile, signature);
    return {};
  }
  // In place, the signature is held from before it is read until the
  // stamped one stands in its place: a concurrent writer is refused as
  // "being used by another process" instead of one token replacing another.
  const std::string& target = ADestSignFile.empty() ? ASignFile : ADestSignFile;
  TFileStream held(target, FileMode::OpenReadWrite, ShareMode::Exclusive);
  TBytes signature = ReadWholeFile(held);
  if (!AddTimeStamp(signature, ATSS_URL, ASecondary)) return failed;
  RewriteWholeFile(target, std::move(held), signature);
  return {};
}

}  // namespace varnock
