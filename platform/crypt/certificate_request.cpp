// Requests built and signed with OpenSSL over the key of a container.
#include "platform/crypt/certificate_request.h"

#include <openssl/err.h>

#include <algorithm>

#include "platform/crypt/crypt_error.h"
#include "platform/crypt/internal/key_files.h"
#include "platform/crypt/internal/openssl_text.h"
#include "platform/crypt/openssl_handles.h"

namespace platform::crypt {
namespace {

Asn1ObjectPtr ObjectOf(std::string_view oid) {
  Asn1ObjectPtr object(IsObjectIdentifier(oid) ? internal::ObjectFromDottedOid(std::string(oid))
                                               : nullptr);
  ERR_clear_error();
  if (!object) throw CryptError(E_INVALIDARG);
  return object;
}

}  // namespace

bool IsObjectIdentifier(std::string_view text) {
  // At least two arcs of digits, no empty arc.
  if (text.empty() || text.front() == '.' || text.back() == '.' ||
      text.find("..") != std::string_view::npos || text.find('.') == std::string_view::npos) {
    return false;
  }
  if (!std::ranges::all_of(text, [](char c) { return (c >= '0' && c <= '9') || c == '.'; })) {
    return false;
  }
  const Asn1ObjectPtr object(internal::ObjectFromDottedOid(std::string(text)));
  ERR_clear_error();
  return object != nullptr;
}

std::optional<Bytes> SignCertificateRequest(const KeyProvInfo& key,
                                            std::span<const std::uint8_t> subject,
                                            const std::vector<CertExtension>& extensions) {
  return ReportingFailures(std::optional<Bytes>(), [&]() -> std::optional<Bytes> {
    const unsigned char* cursor = subject.data();
    const X509NamePtr name(d2i_X509_NAME(nullptr, &cursor, static_cast<long>(subject.size())));
    ERR_clear_error();
    if (!name || cursor != subject.data() + subject.size()) throw CryptError(CRYPT_E_ASN1_BADTAG);

    X509ExtensionsPtr requested(Checked(sk_X509_EXTENSION_new_null(), "sk_X509_EXTENSION_new"));
    for (const CertExtension& extension : extensions) {
      const Asn1ObjectPtr object = ObjectOf(extension.oid);
      const Asn1OctetStringPtr value(Checked(ASN1_OCTET_STRING_new(), "ASN1_OCTET_STRING_new"));
      CheckedOne(ASN1_OCTET_STRING_set(value.get(), extension.value.data(),
                                       static_cast<int>(extension.value.size())),
                 "ASN1_OCTET_STRING_set");
      X509ExtensionPtr encoded(
          Checked(X509_EXTENSION_create_by_OBJ(nullptr, object.get(), extension.critical ? 1 : 0,
                                               value.get()),
                  "X509_EXTENSION_create_by_OBJ"));
      if (sk_X509_EXTENSION_push(requested.get(), encoded.get()) <= 0) {
        ThrowOpenSslFailure("sk_X509_EXTENSION_push", E_OUTOFMEMORY);
      }
      static_cast<void>(encoded.release());  // the stack owns it now
    }

    const Location location =
        key.flags & CRYPT_MACHINE_KEYSET ? Location::kLocalMachine : Location::kCurrentUser;
    const EvpPkeyPtr private_key = internal::LoadContainerKey(location, key.container);
    if (EVP_PKEY_get_base_id(private_key.get()) != EVP_PKEY_RSA) throw CryptError(NTE_BAD_ALGID);

    const X509ReqPtr request(Checked(X509_REQ_new(), "X509_REQ_new"));
    CheckedOne(X509_REQ_set_version(request.get(), 0), "X509_REQ_set_version");
    CheckedOne(X509_REQ_set_subject_name(request.get(), name.get()), "X509_REQ_set_subject_name");
    CheckedOne(X509_REQ_set_pubkey(request.get(), private_key.get()), "X509_REQ_set_pubkey");
    if (!extensions.empty()) {
      CheckedOne(X509_REQ_add_extensions(request.get(), requested.get()),
                 "X509_REQ_add_extensions");
    }
    if (X509_REQ_sign(request.get(), private_key.get(), EVP_sha256()) <= 0) {
      ThrowOpenSslFailure("X509_REQ_sign", NTE_FAIL);
    }
    unsigned char* der = nullptr;
    const int length = i2d_X509_REQ(request.get(), &der);
    if (length < 0) ThrowOpenSslFailure("i2d_X509_REQ", NTE_FAIL);
    const OpenSslBufferPtr owned(der);
    return Bytes(der, der + length);
  });
}

}  // namespace platform::crypt
