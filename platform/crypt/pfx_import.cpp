// PFX import over OpenSSL's PKCS #12 parser: the password is checked on the
// MAC first, then the key goes into a container named at random.
#include "platform/crypt/pfx_import.h"

#include <openssl/err.h>
#include <openssl/pkcs12.h>
#include <openssl/rand.h>

#include <string>

#include "platform/base/secret_bytes.h"
#include "platform/crypt/crypt_error.h"
#include "platform/crypt/gost_engine.h"
#include "platform/crypt/internal/certificate_data.h"
#include "platform/crypt/key_container.h"
#include "platform/crypt/openssl_handles.h"

namespace platform::crypt {
namespace {

Pkcs12Ptr DecodePfx(std::span<const std::uint8_t> pfx) {
  const unsigned char* cursor = pfx.data();
  Pkcs12Ptr decoded(d2i_PKCS12(nullptr, &cursor, static_cast<long>(pfx.size())));
  ERR_clear_error();
  if (!decoded || cursor != pfx.data() + pfx.size()) return nullptr;
  return decoded;
}

// The password as OpenSSL takes it. An empty password may have been written
// as no password or as an empty one; the MAC tells which.
const char* CheckedPassword(PKCS12* pfx, const SecretBytes& password) {
  if (!PKCS12_mac_present(pfx)) return password.CString();
  if (PKCS12_verify_mac(pfx, password.CString(), -1) == 1) return password.CString();
  if (password.Empty() && PKCS12_verify_mac(pfx, nullptr, 0) == 1) return nullptr;
  ERR_clear_error();
  // A MAC that does not match queues no error; the reason is the one
  // PKCS12_parse gives for it.
  constexpr unsigned long kMacVerifyFailure =
      ERR_PACK(ERR_LIB_PKCS12, 0, PKCS12_R_MAC_VERIFY_FAILURE);
  const char* reason = ERR_reason_error_string(kMacVerifyFailure);
  throw CryptError(HresultFromWin32(ERROR_INVALID_PASSWORD), "PKCS12_verify_mac", kMacVerifyFailure,
                   reason != nullptr ? reason : "");
}

Bytes DerOf(X509* x509) {
  unsigned char* der = nullptr;
  const int length = i2d_X509(x509, &der);
  if (length <= 0) ThrowOpenSslFailure("i2d_X509", NTE_BAD_DATA);
  const OpenSslBufferPtr owner(der);
  return Bytes(der, der + length);
}

SecretBytes Pkcs8Of(EVP_PKEY* key) {
  const Pkcs8InfoPtr info(Checked(EVP_PKEY2PKCS8(key), "EVP_PKEY2PKCS8", NTE_BAD_DATA));
  unsigned char* der = nullptr;
  const int length = i2d_PKCS8_PRIV_KEY_INFO(info.get(), &der);
  if (length <= 0) ThrowOpenSslFailure("i2d_PKCS8_PRIV_KEY_INFO", NTE_BAD_DATA);
  const OpenSslBufferPtr owner(der);
  SecretBytes pkcs8(std::span(der, static_cast<std::size_t>(length)));
  OPENSSL_cleanse(der, static_cast<std::size_t>(length));
  return pkcs8;
}

// A container name no other import has taken: "pfx-" and 16 random octets.
std::string NewContainerName() {
  unsigned char random[16];
  CheckedOne(RAND_bytes(random, sizeof random), "RAND_bytes");
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string name = "pfx-";
  for (const unsigned char octet : random) {
    name += kDigits[octet >> 4];
    name += kDigits[octet & 0x0F];
  }
  return name;
}

// Removes the container unless released: the import failed after creating it.
class ContainerGuard {
 public:
  ContainerGuard(Location location, std::string name)
      : m_location(location), m_name(std::move(name)) {}
  ContainerGuard(const ContainerGuard&) = delete;
  ContainerGuard& operator=(const ContainerGuard&) = delete;
  ~ContainerGuard() {
    if (!m_name.empty()) DeleteKeyContainer(m_location, m_name);
  }
  void Release() { m_name.clear(); }

 private:
  Location m_location;
  std::string m_name;
};

Certificate ContextOf(X509* x509) {
  const Bytes der = DerOf(x509);
  std::optional<Certificate> context = Certificate::FromDer(der);
  if (!context) throw CryptError(CRYPT_E_ASN1_BADTAG);
  return *context;
}

void AddAlways(CertStore& store, const Certificate& certificate) {
  if (!store.AddCertificate(certificate, CERT_STORE_ADD_ALWAYS)) {
    throw CryptError(static_cast<HRESULT>(GetLastError()));
  }
}

// A PFX's contents as PKCS12_parse gives them: the key, the certificate
// that matches it, and the other certificates in the file's order.
struct ParsedPfx {
  EvpPkeyPtr key;
  X509Ptr certificate;
  X509StackPtr others;
};

// Decodes the PFX and checks the password before anything is parsed.
ParsedPfx ParsePfx(std::span<const std::uint8_t> pfx, std::string_view password) {
  // GOST keys decode only through the engine.
  GostEngineLoaded();
  const Pkcs12Ptr decoded = DecodePfx(pfx);
  if (!decoded) throw CryptError(CRYPT_E_ASN1_BADTAG);
  const SecretBytes password_text(password);
  const char* checked = CheckedPassword(decoded.get(), password_text);

  EVP_PKEY* key_out = nullptr;
  X509* certificate_out = nullptr;
  STACK_OF(X509)* others_out = nullptr;
  const int parsed = PKCS12_parse(decoded.get(), checked, &key_out, &certificate_out, &others_out);
  ParsedPfx contents{EvpPkeyPtr(key_out), X509Ptr(certificate_out), X509StackPtr(others_out)};
  if (parsed != 1) {
    // Without a MAC the password shows only when the contents decrypt.
    ThrowOpenSslFailure("PKCS12_parse", PKCS12_mac_present(decoded.get())
                                            ? NTE_BAD_DATA
                                            : HresultFromWin32(ERROR_INVALID_PASSWORD));
  }
  return contents;
}

// Adds the certificates that do not hold the key, in the file's order.
void AddOthers(CertStore& store, const ParsedPfx& parsed) {
  for (int i = 0; parsed.others && i < sk_X509_num(parsed.others.get()); ++i) {
    AddAlways(store, ContextOf(sk_X509_value(parsed.others.get(), i)));
  }
}

}  // namespace

bool IsPfxBlob(std::span<const std::uint8_t> pfx) {
  return DecodePfx(pfx) != nullptr;
}

bool VerifyPfxPassword(std::span<const std::uint8_t> pfx, std::string_view password) {
  return ReportingFailures(false, [&] {
    ParsePfx(pfx, password);
    return true;
  });
}

std::optional<CertStore> PfxImportCertStore(std::span<const std::uint8_t> pfx,
                                            std::string_view password, Location location) {
  return ReportingFailures(std::optional<CertStore>(), [&]() -> std::optional<CertStore> {
    const ParsedPfx parsed = ParsePfx(pfx, password);
    // A key goes into a container only bound to its certificate.
    if (parsed.key && !parsed.certificate) throw CryptError(NTE_BAD_DATA);
    CertStore store = CertStore::OpenMemory();
    std::optional<ContainerGuard> container;
    if (parsed.key) {
      Certificate bound = ContextOf(parsed.certificate.get());
      const std::string name = NewContainerName();
      const std::optional<KeyProvInfo> info =
          CreateKeyContainer(location, name, Pkcs8Of(parsed.key.get()).Bytes());
      if (!info) throw CryptError(static_cast<HRESULT>(GetLastError()));
      container.emplace(location, name);
      bound.SetProperty(CERT_KEY_PROV_INFO_PROP_ID, EncodeKeyProvInfo(*info));
      AddAlways(store, bound);
    }
    AddOthers(store, parsed);
    if (container) container->Release();
    return store;
  });
}

std::optional<CertStore> PfxImportCertStoreInMemory(std::span<const std::uint8_t> pfx,
                                                    std::string_view password) {
  return ReportingFailures(std::optional<CertStore>(), [&]() -> std::optional<CertStore> {
    ParsedPfx parsed = ParsePfx(pfx, password);
    CertStore store = CertStore::OpenMemory();
    // The platform's import enumerates a PFX written end entity first (as
    // Windows and `openssl pkcs12 -export` write them) from its last
    // certificate back, so the end entity comes last: callers rely on that.
    for (int i = parsed.others ? sk_X509_num(parsed.others.get()) : 0; i-- > 0;) {
      AddAlways(store, ContextOf(sk_X509_value(parsed.others.get(), i)));
    }
    // A key without its certificate has nothing to travel with and is dropped.
    if (parsed.key && parsed.certificate) {
      const Certificate bound = ContextOf(parsed.certificate.get());
      internal::DataOf(bound).memory_key.reset(parsed.key.release(), EVP_PKEY_free);
      AddAlways(store, bound);
    }
    return store;
  });
}

}  // namespace platform::crypt
