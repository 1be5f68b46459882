// The chain engine over OpenSSL's X509_verify_cert: OpenSSL builds the
// path and judges it, CRLs included; its verify callback records each
// problem as trust status bits (or a revocation result) of the certificate
// at that depth and lets the verification go on. Time nesting and cycles
// are judged here afterwards.
#include "platform/crypt/chain_engine.h"

#include <openssl/err.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <algorithm>

#include "platform/crypt/crypt_error.h"
#include "platform/crypt/gost_engine.h"
#include "platform/crypt/internal/certificate_data.h"
#include "platform/crypt/internal/chain_verdicts.h"
#include "platform/crypt/internal/crl_check_memo.h"
#include "platform/crypt/internal/crl_data.h"
#include "platform/crypt/internal/distribution_point_crls.h"
#include "platform/crypt/internal/file_time.h"
#include "platform/crypt/issuers.h"

namespace platform::crypt {
namespace {

constexpr DWORD kKnownConfigFlags = CERT_CHAIN_CACHE_END_CERT;
constexpr DWORD kRevocationFlags = CERT_CHAIN_REVOCATION_CHECK_END_CERT |
                                   CERT_CHAIN_REVOCATION_CHECK_CHAIN |
                                   CERT_CHAIN_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT;

using X509StoreCtxPtr = OpenSslOwner<X509_STORE_CTX, X509_STORE_CTX_free>;
using X509StorePtr = OpenSslOwner<X509_STORE, X509_STORE_free>;
// Stacks that borrow their certificates and CRLs from the contexts of the call.
inline void FreeBorrowingStack(STACK_OF(X509) * stack) {
  sk_X509_free(stack);
}
using BorrowingStackPtr = OpenSslOwner<STACK_OF(X509), FreeBorrowingStack>;
inline void FreeBorrowingCrlStack(STACK_OF(X509_CRL) * stack) {
  sk_X509_CRL_free(stack);
}
using BorrowingCrlStackPtr = OpenSslOwner<STACK_OF(X509_CRL), FreeBorrowingCrlStack>;

// What OpenSSL said of one certificate of the path.
struct Findings {
  DWORD status = 0;
  HRESULT revocation = S_OK;
  bool crl_failed = false;  // a CRL of this certificate did not count
  bool passed = false;      // OpenSSL's signature and time checks reached it
  bool signature_refused = false;
};

int RevocationRank(HRESULT result) {
  if (result == CRYPT_E_REVOKED) return 3;
  if (result == CRYPT_E_REVOCATION_OFFLINE) return 2;
  return result == S_OK ? 0 : 1;
}

// One verification's findings and distribution-point CRLs, reached from
// OpenSSL's callbacks through the application data of its X509_STORE
// (which the verification of a CRL issuer's path shares).
class PathJudgement {
 public:
  PathJudgement(DWORD flags, std::time_t time, const UrlRetrievalPolicy& url_retrieval,
                std::optional<std::chrono::steady_clock::time_point> deadline)
      : m_flags(flags), m_points(time, url_retrieval, deadline) {}

  // Whether the request asks for the revocation of the certificate at
  // `depth` of a path of `length` whose top is self-issued or not.
  // The root excluded is the root even where it is the end certificate (a
  // self-signed certificate alone).
  bool Checks(std::size_t depth, std::size_t length, bool top_self_issued) const {
    if (m_flags & CERT_CHAIN_REVOCATION_CHECK_CHAIN) return true;
    if (depth == 0 && (m_flags & CERT_CHAIN_REVOCATION_CHECK_END_CERT)) return true;
    if (!(m_flags & CERT_CHAIN_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT)) return false;
    return depth + 1 < length || !top_self_issued;
  }

  void Record(std::size_t depth, int error, X509* certificate, bool during_crl_check) {
    const internal::ChainVerdict verdict =
        internal::VerdictOf(error, certificate, during_crl_check);
    Findings& findings = At(depth);
    findings.status |= verdict.status;
    if (error == X509_V_ERR_CERT_SIGNATURE_FAILURE ||
        error == X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY) {
      findings.signature_refused = true;
    }
    HRESULT result = verdict.revocation;
    if (result == S_OK) return;
    if (const std::optional<HRESULT> answer = m_points.AnsweredFor(certificate)) {
      result = *answer;  // a responder's answer that counts decides
    } else if (result == CRYPT_E_REVOKED) {
      // A CRL that failed its own checks proves nothing, not even a listing.
      if (findings.crl_failed) result = CRYPT_E_NO_REVOCATION_CHECK;
    } else if (during_crl_check) {
      findings.crl_failed = true;
    } else if (error == X509_V_ERR_UNABLE_TO_GET_CRL && m_points.FailedFor(certificate)) {
      result = CRYPT_E_REVOCATION_OFFLINE;
    }
    if (RevocationRank(result) > RevocationRank(findings.revocation)) {
      findings.revocation = result;
    }
  }

  // Problems OpenSSL placed above the top of a path of `length` belong to
  // its top.
  void FoldAbove(std::size_t length) {
    while (m_findings.size() > length) {
      const Findings above = m_findings.back();
      m_findings.pop_back();
      Findings& top = At(length - 1);
      top.status |= above.status;
      top.signature_refused = top.signature_refused || above.signature_refused;
      if (RevocationRank(above.revocation) > RevocationRank(top.revocation)) {
        top.revocation = above.revocation;
      }
    }
  }

  Findings& At(std::size_t depth) {
    if (m_findings.size() <= depth) m_findings.resize(depth + 1);
    return m_findings[depth];
  }
  internal::DistributionPointCrls& Points() { return m_points; }

 private:
  DWORD m_flags;
  internal::DistributionPointCrls m_points;
  std::vector<Findings> m_findings;
};

constexpr int kJudgementIndex = 0;

PathJudgement& JudgementOf(const X509_STORE_CTX* context) {
  return *static_cast<PathJudgement*>(
      X509_STORE_get_ex_data(X509_STORE_CTX_get0_store(context), kJudgementIndex));
}

int CollectProblem(int ok, X509_STORE_CTX* context) {
  // A CRL issuer's own path must be sound for its CRL to count.
  if (X509_STORE_CTX_get0_parent_ctx(context) != nullptr) return ok;
  const int depth = std::max(X509_STORE_CTX_get_error_depth(context), 0);
  PathJudgement& judgement = JudgementOf(context);
  // OpenSSL signals each depth its last check passed, whatever it found there.
  if (ok == 1) {
    judgement.At(static_cast<std::size_t>(depth)).passed = true;
    return 1;
  }
  judgement.Record(static_cast<std::size_t>(depth), X509_STORE_CTX_get_error(context),
                   X509_STORE_CTX_get_current_cert(context),
                   X509_STORE_CTX_get0_current_crl(context) != nullptr);
  return 1;
}

// The certificates whose keys may sign a CRL issued under `name` for the
// certificate at `depth` of the path: for the name it was issued under, its
// issuer on the path only; for another CRL issuer its point names, the
// certificates of that name on the path, among the untrusted ones and in the
// trusted store.
std::vector<X509*> CrlSignersOf(const X509_STORE_CTX* context, int depth, const X509_NAME* name) {
  const STACK_OF(X509)* path = X509_STORE_CTX_get0_chain(context);
  X509* certificate = sk_X509_value(path, depth);
  if (X509_NAME_cmp(name, X509_get_issuer_name(certificate)) == 0) {
    if (depth + 1 < sk_X509_num(path)) return {sk_X509_value(path, depth + 1)};
    if (internal::IsSelfIssued(certificate)) return {certificate};
    return {};
  }
  std::vector<X509*> signers;
  const auto take = [&](X509* candidate) {
    if (candidate != nullptr && X509_NAME_cmp(X509_get_subject_name(candidate), name) == 0 &&
        std::ranges::find(signers, candidate) == signers.end()) {
      signers.push_back(candidate);
    }
  };
  for (int i = 0; i < sk_X509_num(path); ++i) take(sk_X509_value(path, i));
  const STACK_OF(X509)* untrusted = X509_STORE_CTX_get0_untrusted(context);
  for (int i = 0; i < sk_X509_num(untrusted); ++i) take(sk_X509_value(untrusted, i));
  const STACK_OF(X509_OBJECT)* trusted =
      X509_STORE_get0_objects(X509_STORE_CTX_get0_store(context));
  for (int i = 0; i < sk_X509_OBJECT_num(trusted); ++i) {
    take(X509_OBJECT_get0_X509(sk_X509_OBJECT_value(trusted, i)));
  }
  return signers;
}

// OpenSSL asks for more CRLs when the stores' give none that counts: those
// of the certificate's distribution points, for the certificates the
// request checks.
STACK_OF(X509_CRL) * LookUpCrls(const X509_STORE_CTX* context, const X509_NAME*) {
  if (X509_STORE_CTX_get0_parent_ctx(context) != nullptr) return nullptr;
  PathJudgement& judgement = JudgementOf(context);
  const STACK_OF(X509)* path = X509_STORE_CTX_get0_chain(context);
  X509* certificate = X509_STORE_CTX_get_current_cert(context);
  const int depth = X509_STORE_CTX_get_error_depth(context);
  const int length = sk_X509_num(path);
  if (certificate == nullptr || depth < 0 || length <= 0 ||
      !judgement.Checks(static_cast<std::size_t>(depth), static_cast<std::size_t>(length),
                        internal::IsSelfIssued(sk_X509_value(path, length - 1)))) {
    return nullptr;
  }
  const std::vector<Crl>& crls = judgement.Points().For(
      certificate, [&](const X509_NAME* name) { return CrlSignersOf(context, depth, name); });
  if (crls.empty()) return nullptr;
  STACK_OF(X509_CRL)* found = sk_X509_CRL_new_null();
  for (const Crl& crl : crls) {
    X509_CRL* native = nullptr;
    try {
      native = internal::NativeCrl(crl);
    } catch (const CryptError&) {
      continue;  // nothing may be thrown through OpenSSL's verifier
    }
    if (found == nullptr || !X509_CRL_up_ref(native)) break;
    if (sk_X509_CRL_push(found, native) <= 0) X509_CRL_free(native);
  }
  return found;
}

template <typename Context>
void Append(std::vector<Context>& to, const std::vector<Context>& more) {
  to.insert(to.end(), more.begin(), more.end());
}

bool Decodes(const Certificate& certificate) {
  try {
    internal::NativeCertificate(certificate);
    return true;
  } catch (const CryptError&) {
    return false;
  }
}

bool Decodes(const Crl& crl) {
  try {
    internal::NativeCrl(crl);
    return true;
  } catch (const CryptError&) {
    return false;
  }
}

// A store's certificate or CRL that OpenSSL cannot decode (its store file
// was changed by hand) is no issuer and no CRL: left out, so that it does
// not keep every chain from being built.
template <typename Context>
std::vector<Context> Decodable(std::vector<Context> contexts) {
  std::erase_if(contexts, [](const Context& context) { return !Decodes(context); });
  return contexts;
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
  BorrowingCrlStackPtr crls;
  X509StoreCtxPtr context;
};

class ChainBuilder {
 public:
  ChainBuilder(const TrustSources& sources, const UrlRetrievalPolicy& url_retrieval,
               const ChainRequest& request)
      : m_sources(sources),
        m_request(request),
        m_judgement(request.flags, internal::UnixTimeOf(request.time.value_or(CurrentFileTime())),
                    url_retrieval, request.url_retrieval_deadline) {}

  ChainContext Build(const Certificate& certificate) {
    GostEngineLoaded();
    std::vector<CertStore> request_stores;
    if (m_request.additional_store) request_stores.push_back(*m_request.additional_store);
    std::vector<Certificate> roots;
    for (const CertStore& store : m_sources.roots) Append(roots, Decodable(store.Certificates()));
    std::vector<Certificate> issuers;
    for (const CertStore& store : m_sources.authorities) {
      Append(issuers, Decodable(store.Certificates()));
    }
    for (const CertStore& store : request_stores) Append(issuers, Decodable(store.Certificates()));
    std::vector<Crl> crls;
    if (m_request.flags & kRevocationFlags) {
      for (const CertStore& store : SearchOrder(m_sources, request_stores)) {
        Append(crls, Decodable(store.Crls()));
      }
    }

    const Verification verification = Verify(certificate, roots, issuers, crls);
    const STACK_OF(X509)* path = X509_STORE_CTX_get0_chain(verification.context.get());
    if (path == nullptr || sk_X509_num(path) == 0) throw CryptError(NTE_FAIL);
    std::vector<Certificate> candidates{certificate};
    Append(candidates, roots);
    Append(candidates, issuers);
    ChainContext chain;
    const auto length = static_cast<std::size_t>(sk_X509_num(path));
    X509* top = sk_X509_value(path, sk_X509_num(path) - 1);
    const bool top_self_issued = internal::IsSelfIssued(top);
    m_judgement.FoldAbove(length);
    // With X509_V_FLAG_CHECK_SS_SIGNATURE, OpenSSL checks the signature of
    // a self-signed top before it passes it; that check need not run twice.
    const Findings& top_findings = m_judgement.At(length - 1);
    const bool top_signature_verified = top_findings.passed && !top_findings.signature_refused &&
                                        (X509_get_extension_flags(top) & EXFLAG_SS) != 0;
    for (std::size_t depth = 0; depth < length; ++depth) {
      ChainElement element{
          ContextOf(sk_X509_value(path, static_cast<int>(depth)), candidates), {}, {}};
      const Findings& findings = m_judgement.At(depth);
      element.trust_status.error_status = findings.status;
      if (m_judgement.Checks(depth, length, top_self_issued)) {
        element.revocation_result = findings.revocation;
        element.trust_status.error_status |= internal::RevocationStatusBits(findings.revocation);
      }
      chain.elements.push_back(std::move(element));
    }
    JudgeNestingAndSelfSigning(chain, top_signature_verified);
    JudgeCycle(chain);
    for (const ChainElement& element : chain.elements) {
      chain.trust_status.error_status |= element.trust_status.error_status;
      chain.trust_status.info_status |= element.trust_status.info_status;
    }
    return chain;
  }

 private:
  // OpenSSL's path building and verification at the request's time, with
  // CRL checking when the request asks for revocation; the context holds
  // the path.
  Verification Verify(const Certificate& certificate, const std::vector<Certificate>& roots,
                      const std::vector<Certificate>& issuers, const std::vector<Crl>& crls) {
    Verification verification{
        X509StorePtr(Checked(X509_STORE_new(), "X509_STORE_new")),
        BorrowingStackPtr(Checked(sk_X509_new_null(), "sk_X509_new_null")),
        BorrowingCrlStackPtr(Checked(sk_X509_CRL_new_null(), "sk_X509_CRL_new_null")),
        X509StoreCtxPtr(Checked(X509_STORE_CTX_new(), "X509_STORE_CTX_new"))};
    X509_STORE* trusted = verification.trusted.get();
    for (const Certificate& root : roots) {
      CheckedOne(X509_STORE_add_cert(trusted, internal::NativeCertificate(root)),
                 "X509_STORE_add_cert");
    }
    CheckedOne(X509_STORE_set_ex_data(trusted, kJudgementIndex, &m_judgement),
               "X509_STORE_set_ex_data");
    X509_STORE_set_lookup_crls(trusted, LookUpCrls);
    internal::UseCrlCheckMemo(trusted);
    for (const Certificate& issuer : issuers) {
      if (sk_X509_push(verification.untrusted.get(), internal::NativeCertificate(issuer)) <= 0) {
        ThrowOpenSslFailure("sk_X509_push", E_OUTOFMEMORY);
      }
    }
    for (const Crl& crl : crls) {
      if (sk_X509_CRL_push(verification.crls.get(), internal::NativeCrl(crl)) <= 0) {
        ThrowOpenSslFailure("sk_X509_CRL_push", E_OUTOFMEMORY);
      }
    }
    X509_STORE_CTX* context = verification.context.get();
    CheckedOne(X509_STORE_CTX_init(context, trusted, internal::NativeCertificate(certificate),
                                   verification.untrusted.get()),
               "X509_STORE_CTX_init");
    X509_STORE_CTX_set0_crls(context, verification.crls.get());
    X509_VERIFY_PARAM* parameters = X509_STORE_CTX_get0_param(context);
    X509_VERIFY_PARAM_set_time(parameters,
                               internal::UnixTimeOf(m_request.time.value_or(CurrentFileTime())));
    unsigned long flags = X509_V_FLAG_CHECK_SS_SIGNATURE;
    if (m_request.flags & kRevocationFlags) {
      // The whole path, whatever the request asks for: the path of a CRL
      // issuer off it is verified with these flags, and only with them is
      // that issuer's own revocation checked; a CRL signed by a revoked
      // certificate must not count. The outcomes of certificates the
      // request does not ask for are dropped, and nothing is fetched for them.
      flags |= X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL |
               X509_V_FLAG_EXTENDED_CRL_SUPPORT | X509_V_FLAG_USE_DELTAS;
    }
    X509_VERIFY_PARAM_set_flags(parameters, flags);
    X509_STORE_CTX_set_verify_cb(context, CollectProblem);
    // The outcome is in the findings: the callback accepts every problem.
    X509_verify_cert(context);
    ERR_clear_error();
    return verification;
  }

  static void JudgeNestingAndSelfSigning(ChainContext& chain, bool top_signature_verified) {
    for (std::size_t i = 0; i < chain.elements.size(); ++i) {
      ChainElement& element = chain.elements[i];
      const bool is_top = i + 1 == chain.elements.size();
      if (!is_top && !IsNested(element.certificate, chain.elements[i + 1].certificate)) {
        element.trust_status.error_status |= CERT_TRUST_IS_NOT_TIME_NESTED;
      }
      if (crypt::IsSelfIssued(element.certificate) &&
          ((is_top && top_signature_verified) ||
           VerifyCertificateSignature(element.certificate, element.certificate))) {
        element.trust_status.info_status |= CERT_TRUST_IS_SELF_SIGNED;
      }
    }
  }

  // OpenSSL stops where the only issuer left is already in the path; that
  // is a cycle of cross-certificates, not merely a missing issuer.
  static void JudgeCycle(ChainContext& chain) {
    ChainElement& top = chain.elements.back();
    if (crypt::IsSelfIssued(top.certificate) ||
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

  const TrustSources& m_sources;
  const ChainRequest& m_request;
  PathJudgement m_judgement;
};

}  // namespace

std::optional<ChainEngine> ChainEngine::Create(ChainEngineConfig config) {
  if (config.flags & ~kKnownConfigFlags) {
    SetLastError(static_cast<DWORD>(E_INVALIDARG));
    return std::nullopt;
  }
  TrustSources sources =
      config.trust_sources ? std::move(*config.trust_sources) : TrustSources::System();
  return ChainEngine(std::move(sources), config.url_retrieval);
}

std::optional<ChainContext> ChainEngine::GetChain(const Certificate& certificate,
                                                  const ChainRequest& request) const {
  return ReportingFailures(std::optional<ChainContext>(), [&]() -> std::optional<ChainContext> {
    if (request.flags & ~kRevocationFlags) throw CryptError(E_INVALIDARG);
    return ChainBuilder(m_sources, m_url_retrieval, request).Build(certificate);
  });
}

}  // namespace platform::crypt
