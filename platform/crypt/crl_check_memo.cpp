// OpenSSL's CRL check verifies the CRL's signature each time; for a CRL of
// many entries that hashing outweighs the rest of a chain check. A pass is
// remembered only when OpenSSL reported nothing during it, under everything
// the check reads that does not change with the moment: the CRL's, the
// certificate's and the issuer's encodings and the verification flags. Only
// a base CRL whose issuer is on the certificate's own path is remembered, so
// no nested path validation and no delta rule is skipped; its times are
// judged again at each use, and any doubt goes to OpenSSL's check.
#include "platform/crypt/internal/crl_check_memo.h"

#include <openssl/x509v3.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace platform::crypt::internal {
namespace {

using Octets = std::vector<std::uint8_t>;

// Long CRLs are kept whole as keys; a few issuers' worth is enough.
constexpr std::size_t kRemembered = 16;

struct Pass {
  Octets crl;
  Octets certificate;
  Octets issuer;
  unsigned long flags = 0;

  bool operator==(const Pass&) const = default;
};

template <typename T, int (*Encode)(const T*, unsigned char**)>
Octets Encoding(const T* object) {
  unsigned char* der = nullptr;
  const int length = Encode(object, &der);
  if (length <= 0) return {};
  Octets octets(der, der + length);
  OPENSSL_free(der);
  return octets;
}

class Memo {
 public:
  bool Holds(const Pass& pass) {
    const std::lock_guard lock(m_mutex);
    return std::find(m_passes.begin(), m_passes.end(), pass) != m_passes.end();
  }
  void Add(Pass pass) {
    const std::lock_guard lock(m_mutex);
    if (std::find(m_passes.begin(), m_passes.end(), pass) != m_passes.end()) return;
    if (m_passes.size() == kRemembered) m_passes.pop_front();
    m_passes.push_back(std::move(pass));
  }

 private:
  std::mutex m_mutex;
  std::deque<Pass> m_passes;
};

Memo& TheMemo() {
  static Memo memo;
  return memo;
}

// OpenSSL's own check, as a context without a store of its own gets it.
X509_STORE_CTX_check_crl_fn OpenSslCheck() {
  static const X509_STORE_CTX_check_crl_fn check = [] {
    X509_STORE_CTX_check_crl_fn found = nullptr;
    X509_STORE_CTX* scratch = X509_STORE_CTX_new();
    if (scratch == nullptr) return found;
    if (X509_STORE_CTX_init(scratch, nullptr, nullptr, nullptr) == 1) {
      found = X509_STORE_CTX_get_check_crl(scratch);
    }
    X509_STORE_CTX_free(scratch);
    return found;
  }();
  return check;
}

// The issuer OpenSSL chose for the CRL when it sits above the certificate
// on the certificate's own path; otherwise none.
X509* IssuerOnPath(X509_STORE_CTX* context) {
  X509* issuer = X509_STORE_CTX_get0_current_issuer(context);
  const STACK_OF(X509)* path = X509_STORE_CTX_get0_chain(context);
  const int depth = X509_STORE_CTX_get_error_depth(context);
  if (issuer == nullptr || path == nullptr || depth < 0) return nullptr;
  for (int i = depth + 1; i < sk_X509_num(path); ++i) {
    if (sk_X509_value(path, i) == issuer) return issuer;
  }
  return nullptr;
}

// True when the CRL is current at the verification's time; an
// undecidable or failing time is left to OpenSSL, which reports it.
bool IsCurrent(X509_STORE_CTX* context, const X509_CRL* crl) {
  const X509_VERIFY_PARAM* parameters = X509_STORE_CTX_get0_param(context);
  const unsigned long flags = X509_VERIFY_PARAM_get_flags(parameters);
  if ((flags & X509_V_FLAG_USE_CHECK_TIME) == 0 && (flags & X509_V_FLAG_NO_CHECK_TIME) != 0) {
    return true;
  }
  time_t moment = X509_VERIFY_PARAM_get_time(parameters);
  time_t* at = (flags & X509_V_FLAG_USE_CHECK_TIME) != 0 ? &moment : nullptr;
  if (X509_cmp_time(X509_CRL_get0_lastUpdate(crl), at) >= 0) return false;
  const ASN1_TIME* next = X509_CRL_get0_nextUpdate(crl);
  return next == nullptr || X509_cmp_time(next, at) > 0;
}

int CheckCrl(X509_STORE_CTX* context, X509_CRL* crl) {
  const X509_STORE_CTX_check_crl_fn openssl_check = OpenSslCheck();
  X509* certificate = X509_STORE_CTX_get_current_cert(context);
  X509* issuer = IssuerOnPath(context);
  // A CRL issuer's own path, checked inside another, is not remembered.
  if (X509_STORE_CTX_get0_parent_ctx(context) != nullptr || certificate == nullptr ||
      issuer == nullptr || X509_CRL_get_ext_by_NID(crl, NID_delta_crl, -1) >= 0) {
    return openssl_check(context, crl);
  }
  Pass pass{Encoding<X509_CRL, i2d_X509_CRL>(crl), Encoding<X509, i2d_X509>(certificate),
            Encoding<X509, i2d_X509>(issuer),
            X509_VERIFY_PARAM_get_flags(X509_STORE_CTX_get0_param(context))};
  if (pass.crl.empty() || pass.certificate.empty() || pass.issuer.empty()) {
    return openssl_check(context, crl);
  }
  if (IsCurrent(context, crl) && TheMemo().Holds(pass)) return 1;

  // A problem OpenSSL reports goes through the verify callback, which may
  // let the verification go on; the error it leaves shows there was one.
  const int earlier_error = X509_STORE_CTX_get_error(context);
  X509_STORE_CTX_set_error(context, X509_V_OK);
  const int result = openssl_check(context, crl);
  if (X509_STORE_CTX_get_error(context) != X509_V_OK) return result;
  X509_STORE_CTX_set_error(context, earlier_error);
  if (result == 1) TheMemo().Add(std::move(pass));
  return result;
}

}  // namespace

void UseCrlCheckMemo(X509_STORE* store) {
  if (OpenSslCheck() != nullptr) X509_STORE_set_check_crl(store, CheckCrl);
}

}  // namespace platform::crypt::internal
