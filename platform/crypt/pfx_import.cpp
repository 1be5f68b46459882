// PFX import over OpenSSL's PKCS #12 functions: the password is checked on
// the MAC first, then the bags are read and the key goes into a container
// named at random (or, for the profile command, the one that holds it
// already).
//
// OpenSSL 3 decrypts the bags of older PFX files (the SHA-1 PBEs with RC2,
// RC4 and DES, as Windows and OpenSSL 1.x export them) only with its legacy
// provider. That provider is loaded, beside the default one, into a library
// context that decodes PFX files and nothing else; what comes out of it is
// decoded again in the default context, so no legacy algorithm ever signs.
#include "platform/crypt/pfx_import.h"

#include <openssl/err.h>
#include <openssl/pkcs12.h>
#include <openssl/rand.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/base/secret_bytes.h"
#include "platform/crypt/crypt_error.h"
#include "platform/crypt/gost_engine.h"
#include "platform/crypt/internal/certificate_data.h"
#include "platform/crypt/internal/key_files.h"
#include "platform/crypt/key_container.h"
#include "platform/crypt/openssl_handles.h"

namespace platform::crypt {
namespace {

// The library context of PKCS #12 decoding, for the process's lifetime.
class Pkcs12Library {
 public:
  Pkcs12Library() {
    if (m_context) {
      m_default.reset(OSSL_PROVIDER_load(m_context.get(), "default"));
      m_legacy.reset(OSSL_PROVIDER_load(m_context.get(), "legacy"));
    }
    // Without the legacy module only the older PFX files stay unreadable.
    ERR_clear_error();
  }

  // The default context when this one could not have its default provider.
  OSSL_LIB_CTX* Context() const { return m_default ? m_context.get() : nullptr; }

 private:
  // Declared first, so that the providers are unloaded before it goes.
  LibraryContextPtr m_context{OSSL_LIB_CTX_new()};
  ProviderPtr m_default;
  ProviderPtr m_legacy;
};

OSSL_LIB_CTX* Pkcs12Context() {
  static const Pkcs12Library library;
  return library.Context();
}

// A PFX of the PKCS #12 context: its MAC is checked and its encrypted bags
// decrypted there.
Pkcs12Ptr DecodePfx(std::span<const std::uint8_t> pfx) {
  PKCS12* decoded = PKCS12_init_ex(NID_pkcs7_data, Pkcs12Context(), nullptr);
  if (decoded == nullptr) ThrowOpenSslFailure("PKCS12_init_ex", NTE_FAIL);
  const unsigned char* cursor = pfx.data();
  // d2i decodes into the given PFX, or frees it and leaves null.
  d2i_PKCS12(&decoded, &cursor, static_cast<long>(pfx.size()));
  Pkcs12Ptr owner(decoded);
  ERR_clear_error();
  if (!owner || cursor != pfx.data() + pfx.size()) return nullptr;
  return owner;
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

SecretBytes EncodedPkcs8(const PKCS8_PRIV_KEY_INFO* info) {
  unsigned char* der = nullptr;
  const int length = i2d_PKCS8_PRIV_KEY_INFO(info, &der);
  if (length <= 0) ThrowOpenSslFailure("i2d_PKCS8_PRIV_KEY_INFO", NTE_BAD_DATA);
  const OpenSslBufferPtr owner(der);
  SecretBytes pkcs8(std::span(der, static_cast<std::size_t>(length)));
  OPENSSL_cleanse(der, static_cast<std::size_t>(length));
  return pkcs8;
}

SecretBytes Pkcs8Of(EVP_PKEY* key) {
  const Pkcs8InfoPtr info(Checked(EVP_PKEY2PKCS8(key), "EVP_PKEY2PKCS8", NTE_BAD_DATA));
  return EncodedPkcs8(info.get());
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

// What the bags of a PFX hold, in the file's order: the first key, as
// PKCS #8, and every certificate.
struct PfxBags {
  std::optional<SecretBytes> key;
  std::vector<X509Ptr> certificates;
};

// Reads the bags, those in safe contents bags too; `unreadable` is the code
// of a bag that does not decrypt or decode. Shrouded keys are decrypted in
// the PKCS #12 context, which this OpenSSL's PKCS12_parse does not use for
// them: a key under RC2 or RC4 would not open.
void ReadBags(const STACK_OF(PKCS12_SAFEBAG) * bags, const char* password, HRESULT unreadable,
              PfxBags& contents) {
  for (int i = 0; i < sk_PKCS12_SAFEBAG_num(bags); ++i) {
    const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags, i);
    switch (PKCS12_SAFEBAG_get_nid(bag)) {
      case NID_keyBag:
        if (!contents.key) contents.key = EncodedPkcs8(PKCS12_SAFEBAG_get0_p8inf(bag));
        break;
      case NID_pkcs8ShroudedKeyBag:
        if (!contents.key) {
          const Pkcs8InfoPtr info(
              Checked(PKCS12_decrypt_skey_ex(bag, password, -1, Pkcs12Context(), nullptr),
                      "PKCS12_decrypt_skey_ex", unreadable));
          contents.key = EncodedPkcs8(info.get());
        }
        break;
      case NID_certBag:
        if (PKCS12_SAFEBAG_get_bag_nid(bag) == NID_x509Certificate) {
          contents.certificates.emplace_back(
              Checked(PKCS12_SAFEBAG_get1_cert(bag), "PKCS12_SAFEBAG_get1_cert", unreadable));
        }
        break;
      case NID_safeContentsBag:
        ReadBags(PKCS12_SAFEBAG_get0_safes(bag), password, unreadable, contents);
        break;
      default:
        break;  // CRLs and secrets: nothing a store of certificates holds
    }
  }
}

PfxBags ReadSafes(PKCS12* pfx, const char* password, HRESULT unreadable) {
  const Pkcs7StackPtr safes(
      Checked(PKCS12_unpack_authsafes(pfx), "PKCS12_unpack_authsafes", unreadable));
  PfxBags contents;
  for (int i = 0; i < sk_PKCS7_num(safes.get()); ++i) {
    PKCS7* safe = sk_PKCS7_value(safes.get(), i);
    SafeBagStackPtr bags;
    if (PKCS7_type_is_data(safe)) {
      bags.reset(Checked(PKCS12_unpack_p7data(safe), "PKCS12_unpack_p7data", unreadable));
    } else if (PKCS7_type_is_encrypted(safe)) {
      bags.reset(Checked(PKCS12_unpack_p7encdata(safe, password, -1), "PKCS12_unpack_p7encdata",
                         unreadable));
    } else {
      continue;  // a safe enveloped for a recipient's key, which PKCS12_parse skips too
    }
    ReadBags(bags.get(), password, unreadable, contents);
  }
  return contents;
}

// A PFX's contents: the key (decoded in the default context), the
// certificate that matches it, and the other certificates in the file's
// order, as PKCS12_parse pairs them.
struct ParsedPfx {
  EvpPkeyPtr key;
  std::optional<Certificate> certificate;
  std::vector<Certificate> others;
};

// Decodes the PFX and checks the password before anything is read.
ParsedPfx ParsePfx(std::span<const std::uint8_t> pfx, std::string_view password) {
  // GOST keys decode only through the engine.
  GostEngineLoaded();
  const Pkcs12Ptr decoded = DecodePfx(pfx);
  if (!decoded) throw CryptError(CRYPT_E_ASN1_BADTAG);
  const SecretBytes password_text(password);
  const char* checked = CheckedPassword(decoded.get(), password_text);
  // Without a MAC the password shows only when the contents decrypt.
  const HRESULT unreadable =
      PKCS12_mac_present(decoded.get()) ? NTE_BAD_DATA : HresultFromWin32(ERROR_INVALID_PASSWORD);
  const PfxBags bags = ReadSafes(decoded.get(), checked, unreadable);

  ParsedPfx contents;
  if (bags.key) contents.key = internal::DecodePrivateKey(bags.key->Bytes());
  for (const X509Ptr& x509 : bags.certificates) {
    ERR_set_mark();
    const bool matches = contents.key && !contents.certificate &&
                         X509_check_private_key(x509.get(), contents.key.get()) == 1;
    ERR_pop_to_mark();
    if (matches) {
      contents.certificate = ContextOf(x509.get());
    } else {
      contents.others.push_back(ContextOf(x509.get()));
    }
  }
  return contents;
}

// Adds the certificates that do not hold the key, in the file's order.
void AddOthers(CertStore& store, const ParsedPfx& parsed) {
  for (const Certificate& other : parsed.others) AddAlways(store, other);
}

// The PFX's certificates, the key's bound to a new container, or with
// `reuse` to the container that holds the key already if there is one.
PfxImport Import(const ParsedPfx& parsed, Location location, bool reuse) {
  // A key goes into a container only bound to its certificate.
  if (parsed.key && !parsed.certificate) throw CryptError(NTE_BAD_DATA);
  PfxImport imported{CertStore::OpenMemory()};
  std::optional<ContainerGuard> container;
  if (parsed.key) {
    Certificate bound = *parsed.certificate;
    std::optional<KeyProvInfo> info;
    if (const auto held =
            reuse ? internal::ContainerHoldingKey(location, parsed.key.get()) : std::nullopt) {
      info = internal::ContainerBinding(location, *held, parsed.key.get());
    } else {
      const std::string name = NewContainerName();
      info = CreateKeyContainer(location, name, Pkcs8Of(parsed.key.get()).Bytes());
      if (!info) throw CryptError(static_cast<HRESULT>(GetLastError()));
      container.emplace(location, name);
      imported.new_container = true;
    }
    bound.SetProperty(CERT_KEY_PROV_INFO_PROP_ID, EncodeKeyProvInfo(*info));
    AddAlways(imported.store, bound);
  }
  AddOthers(imported.store, parsed);
  if (container) container->Release();
  return imported;
}

}  // namespace

bool IsPfxBlob(std::span<const std::uint8_t> pfx) {
  return ReportingFailures(false, [&] { return DecodePfx(pfx) != nullptr; });
}

bool VerifyPfxPassword(std::span<const std::uint8_t> pfx, std::string_view password) {
  return ReportingFailures(false, [&] {
    ParsePfx(pfx, password);
    return true;
  });
}

std::optional<CertStore> PfxImportCertStore(std::span<const std::uint8_t> pfx,
                                            std::string_view password, Location location) {
  return ReportingFailures(std::optional<CertStore>(), [&] {
    return std::optional(Import(ParsePfx(pfx, password), location, false).store);
  });
}

std::optional<PfxImport> PfxImportReusingContainer(std::span<const std::uint8_t> pfx,
                                                   std::string_view password, Location location) {
  return ReportingFailures(std::optional<PfxImport>(), [&] {
    return std::optional(Import(ParsePfx(pfx, password), location, true));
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
    for (auto other = parsed.others.rbegin(); other != parsed.others.rend(); ++other) {
      AddAlways(store, *other);
    }
    // A key without its certificate has nothing to travel with and is dropped.
    if (parsed.key && parsed.certificate) {
      internal::DataOf(*parsed.certificate).memory_key.reset(parsed.key.release(), EVP_PKEY_free);
      AddAlways(store, *parsed.certificate);
    }
    return store;
  });
}

}  // namespace platform::crypt
