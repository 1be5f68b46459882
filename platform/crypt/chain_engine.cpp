// The chain engine over OpenSSL's X509_STORE_CTX: OpenSSL builds the path;
// its verify callback records each problem as trust status bits of the
// certificate at that depth and lets the verification go on; time nesting,
// cycles and revocation are judged here afterwards.
#include "platform/crypt/chain_engine.h"

#include <openssl/err.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include "platform/crypt/crypt_error.h"
#include "platform/crypt/gost_engine.h"
#include "platform/crypt/internal/certificate_data.h"
#include "platform/crypt/internal/file_time.h"
#include "platform/crypt/issuers.h"
#include "platform/crypt/revocation.h"

namespace platform::crypt {
namespace {

constexpr DWORD kKnownConfigFlags = CERT_CHAIN_CACHE_END_CERT;
constexpr DWORD kRevocationFlags = CERT_CHAIN_REVOCATION_CHECK_END_CERT |
                                   CERT_CHAIN_REVOCATION_CHECK_CHAIN |
                                   CERT_CHAIN_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT;

using X509StoreCtxPtr = OpenSslOwner<X509_STORE_CTX, X509_STORE_CTX_free>;
using X509StorePtr = OpenSslOwner<X509_STORE, X509_STORE_free>;
// A stack that borrows its certificates from the contexts of the call.
inline void FreeBorrowingStack(STACK_OF(X509) * stack) {
  sk_X509_free(stack);
}
using BorrowingStackPtr = OpenSslOwner<STACK_OF(X509), FreeBorrowingStack>;

// The trust status bit of an OpenSSL verification error about `certificate`.
DWORD StatusOfError(int error, X509* certificate) {
  switch (error) {
    case X509_V_ERR_CERT_NOT_YET_VALID:
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD:
    case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD:
      return CERT_TRUST_IS_NOT_TIME_VALID;
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
    case X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE:
    case X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY:
      return CERT_TRUST_IS_NOT_SIGNATURE_VALID;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED:
      return CERT_TRUST_IS_UNTRUSTED_ROOT;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
      return CERT_TRUST_IS_PARTIAL_CHAIN;
    case X509_V_ERR_INVALID_CA:
      // OpenSSL says so of an authority whose key usage lacks keyCertSign
      // too; that is a usage, not its basic constraints.
      return certificate != nullptr && (X509_get_extension_flags(certificate) & EXFLAG_CA)
                 ? CERT_TRUST_IS_NOT_VALID_FOR_USAGE
                 : CERT_TRUST_INVALID_BASIC_CONSTRAINTS;
    case X509_V_ERR_PATH_LENGTH_EXCEEDED:
      return CERT_TRUST_INVALID_BASIC_CONSTRAINTS;
    case X509_V_ERR_INVALID_EXTENSION:
      return CERT_TRUST_INVALID_EXTENSION;
    case X509_V_ERR_UNHANDLED_CRITICAL_EXTENSION:
      return CERT_TRUST_HAS_NOT_SUPPORTED_CRITICAL_EXT;
    case X509_V_ERR_INVALID_POLICY_EXTENSION:
      return CERT_TRUST_INVALID_POLICY_CONSTRAINTS;
    case X509_V_ERR_NO_EXPLICIT_POLICY:
      return CERT_TRUST_NO_ISSUANCE_CHAIN_POLICY;
    case X509_V_ERR_PERMITTED_VIOLATION:
      return CERT_TRUST_HAS_NOT_PERMITTED_NAME_CONSTRAINT;
    case X509_V_ERR_EXCLUDED_VIOLATION:
      return CERT_TRUST_HAS_EXCLUDED_NAME_CONSTRAINT;
    case X509_V_ERR_SUBTREE_MINMAX:
    case X509_V_ERR_UNSUPPORTED_CONSTRAINT_TYPE:
    case X509_V_ERR_UNSUPPORTED_CONSTRAINT_SYNTAX:
    case X509_V_ERR_UNSUPPORTED_NAME_SYNTAX:
      return CERT_TRUST_HAS_NOT_SUPPORTED_NAME_CONSTRAINT;
    default:
      // Key usage, purpose, weak keys or digests and anything newer: the
      // certificate cannot serve, so it is never passed over as sound.
      return CERT_TRUST_IS_NOT_VALID_FOR_USAGE;
  }
}

struct Problem {
  int depth;
  DWORD status;
};

int CollectProblem(int ok, X509_STORE_CTX* context) {
  if (ok == 1) return 1;
  auto* problems = static_cast<std::vector<Problem>*>(X509_STORE_CTX_get_app_data(context));
  problems->push_back(
      {X509_STORE_CTX_get_error_depth(context),
       StatusOfError(X509_STORE_CTX_get_error(context), X509_STORE_CTX_get_current_cert(context))});
  return 1;
}

std::vector<Certificate> CertificatesOf(const char* name, DWORD location) {
  const auto store = CertStore::OpenSystem(name, location);
  return store ? store->Certificates() : std::vector<Certificate>{};
}

void Append(std::vector<Certificate>& to, const std::vector<Certificate>& more) {
  to.insert(to.end(), more.begin(), more.end());
}

// The context of the call that OpenSSL put into the chain.
const Certificate& ContextOf(X509* x509, const std::vector<Certificate>& candidates) {
  for (const Certificate& candidate : candidates) {
    if (internal::NativeCertificate(candidate) == x509) return candidate;
  }
  for (const Certificate& candidate : candidates) {
    if (X509_cmp(internal::NativeCertificate(candidate), x509) == 0) return candidate;
  }
  throw CryptError(NTE_FAIL);
}

bool IsNested(const Certificate& subject, const Certificate& issuer) {
  return subject.NotBefore() >= issuer.NotBefore() && subject.NotAfter() <= issuer.NotAfter();
}

// A verification's OpenSSL objects; the context, which refers to the
// others, goes first.
struct Verification {
  X509StorePtr trusted;
  BorrowingStackPtr untrusted;
  X509StoreCtxPtr context;
};

class ChainBuilder {
 public:
  ChainBuilder(const ChainEngineConfig& config, const ChainRequest& request)
      : m_config(config), m_request(request) {}

  ChainContext Build(const Certificate& certificate) {
    GostEngineLoaded();
    const std::vector<Certificate> roots = CertificatesOf("ROOT", CERT_SYSTEM_STORE_CURRENT_USER);
    std::vector<Certificate> issuers;
    Append(issuers, CertificatesOf("CA", CERT_SYSTEM_STORE_CURRENT_USER));
    Append(issuers, CertificatesOf("CA", CERT_SYSTEM_STORE_LOCAL_MACHINE));
    for (const CertStore& store : m_config.additional_stores) Append(issuers, store.Certificates());
    if (m_request.additional_store) Append(issuers, m_request.additional_store->Certificates());

    std::vector<Problem> problems;
    const Verification verification = Verify(certificate, roots, issuers, problems);
    const STACK_OF(X509)* path = X509_STORE_CTX_get0_chain(verification.context.get());
    if (path == nullptr || sk_X509_num(path) == 0) throw CryptError(NTE_FAIL);
    std::vector<Certificate> candidates{certificate};
    Append(candidates, roots);
    Append(candidates, issuers);
    ChainContext chain;
    for (int i = 0; i < sk_X509_num(path); ++i) {
      chain.elements.push_back({ContextOf(sk_X509_value(path, i), candidates), {}});
    }
    for (const Problem& problem : problems) {
      const auto depth = static_cast<std::size_t>(std::max(problem.depth, 0));
      chain.elements[std::min(depth, chain.elements.size() - 1)].trust_status.error_status |=
          problem.status;
    }
    JudgeNestingAndSelfSigning(chain);
    JudgeCycle(chain);
    JudgeRevocation(chain);
    for (const ChainElement& element : chain.elements) {
      chain.trust_status.error_status |= element.trust_status.error_status;
      chain.trust_status.info_status |= element.trust_status.info_status;
    }
    return chain;
  }

 private:
  // OpenSSL's path building and verification at the request's time, with
  // every problem collected into `problems`; the context holds the path.
  Verification Verify(const Certificate& certificate, const std::vector<Certificate>& roots,
                      const std::vector<Certificate>& issuers,
                      std::vector<Problem>& problems) const {
    X509StorePtr trusted(Checked(X509_STORE_new(), "X509_STORE_new"));
    for (const Certificate& root : roots) {
      CheckedOne(X509_STORE_add_cert(trusted.get(), internal::NativeCertificate(root)),
                 "X509_STORE_add_cert");
    }
    BorrowingStackPtr untrusted(Checked(sk_X509_new_null(), "sk_X509_new_null"));
    for (const Certificate& issuer : issuers) {
      if (sk_X509_push(untrusted.get(), internal::NativeCertificate(issuer)) <= 0) {
        ThrowOpenSslFailure("sk_X509_push", E_OUTOFMEMORY);
      }
    }
    X509StoreCtxPtr context(Checked(X509_STORE_CTX_new(), "X509_STORE_CTX_new"));
    CheckedOne(X509_STORE_CTX_init(context.get(), trusted.get(),
                                   internal::NativeCertificate(certificate), untrusted.get()),
               "X509_STORE_CTX_init");
    X509_VERIFY_PARAM* parameters = X509_STORE_CTX_get0_param(context.get());
    X509_VERIFY_PARAM_set_time(parameters,
                               internal::UnixTimeOf(m_request.time.value_or(CurrentFileTime())));
    X509_VERIFY_PARAM_set_flags(parameters, X509_V_FLAG_CHECK_SS_SIGNATURE);
    X509_STORE_CTX_set_app_data(context.get(), &problems);
    X509_STORE_CTX_set_verify_cb(context.get(), CollectProblem);
    // The outcome is in the problems: the callback accepts every one.
    X509_verify_cert(context.get());
    ERR_clear_error();
    return {std::move(trusted), std::move(untrusted), std::move(context)};
  }

  static void JudgeNestingAndSelfSigning(ChainContext& chain) {
    for (std::size_t i = 0; i < chain.elements.size(); ++i) {
      ChainElement& element = chain.elements[i];
      if (i + 1 < chain.elements.size() &&
          !IsNested(element.certificate, chain.elements[i + 1].certificate)) {
        element.trust_status.error_status |= CERT_TRUST_IS_NOT_TIME_NESTED;
      }
      if (IsSelfIssued(element.certificate) &&
          VerifyCertificateSignature(element.certificate, element.certificate)) {
        element.trust_status.info_status |= CERT_TRUST_IS_SELF_SIGNED;
      }
    }
  }

  // OpenSSL stops where the only issuer left is already in the path; that
  // is a cycle of cross-certificates, not merely a missing issuer.
  static void JudgeCycle(ChainContext& chain) {
    ChainElement& top = chain.elements.back();
    if (IsSelfIssued(top.certificate) ||
        !(top.trust_status.error_status & CERT_TRUST_IS_PARTIAL_CHAIN)) {
      return;
    }
    for (std::size_t i = 0; i + 1 < chain.elements.size(); ++i) {
      const Certificate& earlier = chain.elements[i].certificate;
      if (CompareCertificateName(earlier.SubjectName(), top.certificate.IssuerName()) &&
          VerifyCertificateSignature(top.certificate, earlier)) {
        top.trust_status.error_status |= CERT_TRUST_IS_CYCLIC;
        return;
      }
    }
  }

  void JudgeRevocation(ChainContext& chain) const {
    const DWORD flags = m_request.flags;
    if (!(flags & kRevocationFlags)) return;
    std::size_t count = chain.elements.size();
    if (!(flags &
          (CERT_CHAIN_REVOCATION_CHECK_CHAIN | CERT_CHAIN_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT))) {
      count = 1;
    } else if (!(flags & CERT_CHAIN_REVOCATION_CHECK_CHAIN) &&
               IsSelfIssued(chain.elements.back().certificate)) {
      --count;
    }
    RevocationSources sources;
    sources.stores = m_config.additional_stores;
    if (m_request.additional_store) sources.stores.push_back(*m_request.additional_store);
    sources.time = m_request.time;
    sources.url_retrieval_timeout_ms = m_config.url_retrieval_timeout_ms;
    for (std::size_t i = 0; i < count; ++i) {
      ChainElement& element = chain.elements[i];
      const Certificate* issuer = nullptr;
      if (i + 1 < chain.elements.size()) {
        issuer = &chain.elements[i + 1].certificate;
      } else if (IsSelfIssued(element.certificate)) {
        issuer = &element.certificate;
      }
      const HRESULT outcome = issuer ? CheckRevocation(element.certificate, *issuer, sources)
                                     : CRYPT_E_NO_REVOCATION_CHECK;
      DWORD& status = element.trust_status.error_status;
      // Unknown for want of a CRL, whether none could be fetched or none was
      // there to fetch: either way no list was checked on-line.
      if (outcome == CRYPT_E_REVOKED) {
        status |= CERT_TRUST_IS_REVOKED;
      } else if (outcome != S_OK) {
        status |= CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION;
      }
    }
  }

  const ChainEngineConfig& m_config;
  const ChainRequest& m_request;
};

}  // namespace

std::optional<ChainEngine> ChainEngine::Create(ChainEngineConfig config) {
  if (config.flags & ~kKnownConfigFlags) {
    SetLastError(static_cast<DWORD>(E_INVALIDARG));
    return std::nullopt;
  }
  return ChainEngine(std::move(config));
}

std::optional<ChainContext> ChainEngine::GetChain(const Certificate& certificate,
                                                  const ChainRequest& request) const {
  return ReportingFailures(std::optional<ChainContext>(), [&]() -> std::optional<ChainContext> {
    if (request.flags & ~kRevocationFlags) throw CryptError(E_INVALIDARG);
    return ChainBuilder(m_config, request).Build(certificate);
  });
}

}  // namespace platform::crypt
