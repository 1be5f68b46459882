// Hashing over OpenSSL message digests; GOST digests come from the engine.
#include "platform/crypt/hashing.h"

#include <openssl/objects.h>

#include "platform/crypt/crypt_error.h"
#include "platform/crypt/gost_engine.h"
#include "platform/crypt/internal/digest.h"
#include "platform/crypt/openssl_handles.h"

namespace platform::crypt {
namespace {

const EVP_MD* DigestFor(ALG_ID algorithm) {
  switch (algorithm) {
    case CALG_MD5:
      return EVP_md5();
    case CALG_SHA1:
      return EVP_sha1();
    case CALG_SHA_256:
      return EVP_sha256();
    case CALG_SHA_384:
      return EVP_sha384();
    case CALG_SHA_512:
      return EVP_sha512();
    case CALG_GR3411:
      return GostEngineLoaded() ? EVP_get_digestbynid(NID_id_GostR3411_94) : nullptr;
    case CALG_GR3411_2012_256:
      return GostEngineLoaded() ? EVP_get_digestbynid(NID_id_GostR3411_2012_256) : nullptr;
    case CALG_GR3411_2012_512:
      return GostEngineLoaded() ? EVP_get_digestbynid(NID_id_GostR3411_2012_512) : nullptr;
    default:
      return nullptr;
  }
}

}  // namespace

namespace internal {

Bytes Digest(const EVP_MD* algorithm, std::initializer_list<std::span<const std::uint8_t>> parts) {
  EvpMdCtxPtr context(Checked(EVP_MD_CTX_new(), "EVP_MD_CTX_new"));
  CheckedOne(EVP_DigestInit_ex(context.get(), algorithm, nullptr), "EVP_DigestInit_ex");
  for (const auto part : parts) {
    CheckedOne(EVP_DigestUpdate(context.get(), part.data(), part.size()), "EVP_DigestUpdate");
  }
  Bytes digest(static_cast<std::size_t>(EVP_MD_get_size(algorithm)));
  unsigned int length = 0;
  CheckedOne(EVP_DigestFinal_ex(context.get(), digest.data(), &length), "EVP_DigestFinal_ex");
  digest.resize(length);
  return digest;
}

}  // namespace internal

struct Hash::State {
  EvpMdCtxPtr context;
};

Hash::Hash(std::unique_ptr<State> state) : m_state(std::move(state)) {}
Hash::Hash(Hash&&) noexcept = default;
Hash& Hash::operator=(Hash&&) noexcept = default;
Hash::~Hash() = default;

std::optional<Hash> Hash::Create(ALG_ID algorithm) {
  return ReportingFailures(std::optional<Hash>(), [&]() -> std::optional<Hash> {
    const EVP_MD* digest = DigestFor(algorithm);
    if (digest == nullptr) throw CryptError(NTE_BAD_ALGID);
    auto state = std::make_unique<State>();
    state->context.reset(Checked(EVP_MD_CTX_new(), "EVP_MD_CTX_new"));
    CheckedOne(EVP_DigestInit_ex(state->context.get(), digest, nullptr), "EVP_DigestInit_ex",
               NTE_BAD_ALGID);
    return Hash(std::move(state));
  });
}

bool Hash::Update(std::span<const std::uint8_t> data) {
  return ReportingFailures(false, [&] {
    CheckedOne(EVP_DigestUpdate(m_state->context.get(), data.data(), data.size()),
               "EVP_DigestUpdate");
    return true;
  });
}

std::optional<Bytes> Hash::Finish() {
  return ReportingFailures(std::optional<Bytes>(), [&]() -> std::optional<Bytes> {
    Bytes digest(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    CheckedOne(EVP_DigestFinal_ex(m_state->context.get(), digest.data(), &length),
               "EVP_DigestFinal_ex");
    digest.resize(length);
    return digest;
  });
}

std::optional<Bytes> HashCertificate(ALG_ID algorithm, std::span<const std::uint8_t> data) {
  auto hash = Hash::Create(algorithm);
  if (!hash) return std::nullopt;
  if (!hash->Update(data)) return std::nullopt;
  return hash->Finish();
}

}  // namespace platform::crypt
