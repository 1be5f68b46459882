// OCSP requests and the judgement of their responses.
#include "platform/crypt/internal/ocsp_revocation.h"

#include <openssl/err.h>
#include <openssl/ocsp.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/crypt/internal/ocsp_cache.h"
#include "platform/crypt/internal/url_retrieval.h"
#include "platform/crypt/openssl_handles.h"

namespace platform::crypt::internal {
namespace {

// How far the responder's clock may be from ours.
constexpr long kClockSkewSeconds = 300;

struct Judged {
  OcspAnswer answer = OcspAnswer::kNone;
  bool cacheable = false;  // good, with a nextUpdate to keep it until
};

std::vector<std::string> RespondersOf(X509* certificate, const UrlRetrievalPolicy& policy) {
  const OpenSslStringStackPtr urls(X509_get1_ocsp(certificate));
  std::vector<std::string> found;
  for (int i = 0; i < sk_OPENSSL_STRING_num(urls.get()); ++i) {
    std::string url = sk_OPENSSL_STRING_value(urls.get(), i);
    if (IsRetrievable(url, policy)) found.push_back(std::move(url));
  }
  return found;
}

template <typename Object, int (*Encode)(const Object*, unsigned char**)>
Bytes DerOf(const Object* object) {
  const int length = Encode(object, nullptr);
  if (length <= 0) return {};
  Bytes der(static_cast<std::size_t>(length));
  unsigned char* cursor = der.data();
  Encode(object, &cursor);
  return der;
}

// ASN1_TIME_cmp_time_t gives -2 for a time that does not parse: it is
// neither.
bool IsNotAfter(const ASN1_TIME* at, std::time_t time) {
  const int order = ASN1_TIME_cmp_time_t(at, time);
  return order == -1 || order == 0;
}
bool IsNotBefore(const ASN1_TIME* at, std::time_t time) {
  const int order = ASN1_TIME_cmp_time_t(at, time);
  return order == 0 || order == 1;
}

// Whether `signer` may answer for the certificates of `issuer` at `time`:
// it has the issuer's key, or the issuer issued it for OCSP signing and it
// is valid then (RFC 6960 4.2.2.2).
bool IsAuthorised(X509* signer, X509* issuer, std::time_t time) {
  EVP_PKEY* issuer_key = X509_get0_pubkey(issuer);
  const EVP_PKEY* signer_key = X509_get0_pubkey(signer);
  if (issuer_key == nullptr || signer_key == nullptr) return false;
  if (EVP_PKEY_eq(signer_key, issuer_key) == 1) return true;
  return (X509_get_extension_flags(signer) & EXFLAG_XKUSAGE) != 0 &&
         (X509_get_extended_key_usage(signer) & XKU_OCSP_SIGN) != 0 &&
         X509_check_issued(issuer, signer) == X509_V_OK && X509_verify(signer, issuer_key) == 1 &&
         IsNotAfter(X509_get0_notBefore(signer), time) &&
         IsNotBefore(X509_get0_notAfter(signer), time);
}

// Whether `candidate` is the responder the response names and its key
// signed the response; who it is is judged apart.
bool IsSignedBy(OCSP_BASICRESP* response, X509* candidate) {
  X509StackPtr only(sk_X509_new_null());
  if (!only || X509_up_ref(candidate) != 1) return false;
  if (sk_X509_push(only.get(), candidate) <= 0) {
    X509_free(candidate);
    return false;
  }
  return OCSP_basic_verify(response, only.get(), nullptr,
                           OCSP_NOINTERN | OCSP_NOVERIFY | OCSP_NOCHECKS) == 1;
}

// A cached response's signature found to verify with a signer's key.
struct VerifiedSignature {
  std::weak_ptr<OCSP_BASICRESP> response;
  Bytes signer;
};

// IsSignedBy for a cached response, remembered for the last 16: the cache
// gives the same object while its file stays the same, so a cached
// response is verified once per signer and version of its file.
bool IsRememberedAsSignedBy(const std::shared_ptr<OCSP_BASICRESP>& response, X509* candidate) {
  static constexpr std::size_t kRemembered = 16;
  // Never destroyed, like the cache whose objects it names.
  static auto* const mutex = new std::mutex();
  static auto* const remembered = new std::deque<VerifiedSignature>();
  const Bytes signer = DerOf<X509, i2d_X509>(candidate);
  {
    std::lock_guard lock(*mutex);
    for (const VerifiedSignature& entry : *remembered) {
      if (entry.response.lock() == response && entry.signer == signer) return true;
    }
  }
  if (!IsSignedBy(response.get(), candidate)) return false;
  std::lock_guard lock(*mutex);
  remembered->push_back({response, signer});
  if (remembered->size() > kRemembered) remembered->pop_front();
  return true;
}

// Whether a signer the issuer authorised signed the response, as
// `signed_by` judges a candidate's signature.
bool IsSignedForIssuer(OCSP_BASICRESP* response, X509* issuer, std::time_t time,
                       const std::function<bool(X509*)>& signed_by) {
  std::vector<X509*> candidates{issuer};
  const STACK_OF(X509)* carried = OCSP_resp_get0_certs(response);
  for (int i = 0; i < sk_X509_num(carried); ++i) candidates.push_back(sk_X509_value(carried, i));
  return std::ranges::any_of(candidates, [&](X509* candidate) {
    return IsAuthorised(candidate, issuer, time) && signed_by(candidate);
  });
}

bool IsCurrent(const ASN1_GENERALIZEDTIME* this_update, const ASN1_GENERALIZEDTIME* next_update,
               std::time_t time) {
  // Without a nextUpdate the responder has newer news at any time: only a
  // fresh answer counts.
  const ASN1_TIME* last = next_update != nullptr ? next_update : this_update;
  return IsNotAfter(this_update, time + kClockSkewSeconds) &&
         IsNotBefore(last, time - kClockSkewSeconds);
}

// The answer of a basic response for `id`; `request` is the request it
// answers (its nonce), none for a cached response. `signed_by` judges a
// candidate signer's signature.
Judged Judge(OCSP_BASICRESP* response, OCSP_CERTID* id, X509* issuer, std::time_t time,
             OCSP_REQUEST* request, const std::function<bool(X509*)>& signed_by) {
  if (request != nullptr) {
    const int nonce = OCSP_check_nonce(request, response);
    if (nonce != 1 && nonce != -1) return {};
  }
  int status = -1;
  int reason = -1;
  ASN1_GENERALIZEDTIME* revoked_at = nullptr;
  ASN1_GENERALIZEDTIME* this_update = nullptr;
  ASN1_GENERALIZEDTIME* next_update = nullptr;
  if (OCSP_resp_find_status(response, id, &status, &reason, &revoked_at, &this_update,
                            &next_update) != 1 ||
      !IsCurrent(this_update, next_update, time) ||
      !IsSignedForIssuer(response, issuer, time, signed_by)) {
    return {};
  }
  if (status == V_OCSP_CERTSTATUS_GOOD) return {OcspAnswer::kGood, next_update != nullptr};
  if (status == V_OCSP_CERTSTATUS_REVOKED) return {OcspAnswer::kRevoked, false};
  return {};
}

// One exchange with a responder: the answer, with the response's DER.
Judged Ask(const std::string& url, OCSP_CERTID* id, X509* issuer, std::time_t time,
           const UrlRetrievalPolicy& policy, unsigned long timeout_ms, Bytes& response_der) {
  const OcspRequestPtr request(OCSP_REQUEST_new());
  if (!request) return {};
  OCSP_CERTID* asked = OCSP_CERTID_dup(id);
  if (asked == nullptr || OCSP_request_add0_id(request.get(), asked) == nullptr) {
    OCSP_CERTID_free(asked);
    return {};
  }
  if (OCSP_request_add1_nonce(request.get(), nullptr, -1) != 1) return {};
  const Bytes request_der = DerOf<OCSP_REQUEST, i2d_OCSP_REQUEST>(request.get());
  auto fetched = PostToUrl(url, policy, timeout_ms, "application/ocsp-request", request_der);
  if (!fetched) return {};
  const unsigned char* cursor = fetched->data();
  const OcspResponsePtr response(
      d2i_OCSP_RESPONSE(nullptr, &cursor, static_cast<long>(fetched->size())));
  if (!response || OCSP_response_status(response.get()) != OCSP_RESPONSE_STATUS_SUCCESSFUL) {
    return {};
  }
  const OcspBasicResponsePtr basic(OCSP_response_get1_basic(response.get()));
  if (!basic) return {};
  response_der = DerOf<OCSP_RESPONSE, i2d_OCSP_RESPONSE>(response.get());
  return Judge(basic.get(), id, issuer, time, request.get(),
               [&](X509* candidate) { return IsSignedBy(basic.get(), candidate); });
}

OcspAnswer AskUnchecked(X509* certificate, X509* issuer, std::time_t time,
                        const UrlRetrievalPolicy& policy,
                        const std::function<unsigned long()>& time_left) {
  const std::vector<std::string> responders = RespondersOf(certificate, policy);
  if (responders.empty()) return OcspAnswer::kNotAsked;
  const OcspCertIdPtr id(OCSP_cert_to_id(EVP_sha1(), certificate, issuer));
  if (!id) return OcspAnswer::kNone;
  const Bytes id_der = DerOf<OCSP_CERTID, i2d_OCSP_CERTID>(id.get());
  if (const auto cached = CachedOcspResponse(id_der);
      cached && Judge(cached.get(), id.get(), issuer, time, nullptr, [&](X509* candidate) {
                  return IsRememberedAsSignedBy(cached, candidate);
                }).answer == OcspAnswer::kGood) {
    return OcspAnswer::kGood;
  }
  for (const std::string& url : responders) {
    const unsigned long timeout_ms = time_left();
    if (timeout_ms == 0) break;
    Bytes response_der;
    const Judged judged = Ask(url, id.get(), issuer, time, policy, timeout_ms, response_der);
    if (judged.cacheable) CacheOcspResponse(id_der, response_der);
    if (judged.answer != OcspAnswer::kNone) return judged.answer;
  }
  return OcspAnswer::kNone;
}

}  // namespace

OcspAnswer AskOcspResponders(X509* certificate, X509* issuer, std::time_t time,
                             const UrlRetrievalPolicy& policy,
                             const std::function<unsigned long()>& time_left) {
  const OcspAnswer answer = AskUnchecked(certificate, issuer, time, policy, time_left);
  // OpenSSL's queue must not carry this work's failures into the verifier.
  ERR_clear_error();
  return answer;
}

}  // namespace platform::crypt::internal
