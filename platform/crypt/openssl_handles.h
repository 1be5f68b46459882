// Move-only owners of OpenSSL handles: one type per handle, each releasing
// its object with the matching free function. Used by the cryptography
// services and by tests that build fixtures with OpenSSL directly.
#pragma once

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/ocsp.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace platform::crypt {

namespace internal {
template <auto FreeFunction>
struct Releaser {
  template <typename T>
  void operator()(T* handle) const {
    FreeFunction(handle);
  }
};
}  // namespace internal

// A unique owner that frees its handle with `FreeFunction`.
template <typename T, auto FreeFunction>
using OpenSslOwner = std::unique_ptr<T, internal::Releaser<FreeFunction>>;

using Asn1IntegerPtr = OpenSslOwner<ASN1_INTEGER, ASN1_INTEGER_free>;
using Asn1ObjectPtr = OpenSslOwner<ASN1_OBJECT, ASN1_OBJECT_free>;
using Asn1OctetStringPtr = OpenSslOwner<ASN1_OCTET_STRING, ASN1_OCTET_STRING_free>;
using Asn1TimePtr = OpenSslOwner<ASN1_TIME, ASN1_TIME_free>;
using BigNumPtr = OpenSslOwner<BIGNUM, BN_free>;
using BioPtr = OpenSslOwner<BIO, BIO_free_all>;
using CmsContentInfoPtr = OpenSslOwner<CMS_ContentInfo, CMS_ContentInfo_free>;
using EvpMdCtxPtr = OpenSslOwner<EVP_MD_CTX, EVP_MD_CTX_free>;
using EvpPkeyCtxPtr = OpenSslOwner<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;
using EvpPkeyPtr = OpenSslOwner<EVP_PKEY, EVP_PKEY_free>;
using ExtendedKeyUsagePtr = OpenSslOwner<EXTENDED_KEY_USAGE, EXTENDED_KEY_USAGE_free>;
using GeneralNamesPtr = OpenSslOwner<GENERAL_NAMES, GENERAL_NAMES_free>;
using LibraryContextPtr = OpenSslOwner<OSSL_LIB_CTX, OSSL_LIB_CTX_free>;
using Pkcs12Ptr = OpenSslOwner<PKCS12, PKCS12_free>;
using Pkcs8InfoPtr = OpenSslOwner<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free>;
using ProviderPtr = OpenSslOwner<OSSL_PROVIDER, OSSL_PROVIDER_unload>;
using RsaPssParamsPtr = OpenSslOwner<RSA_PSS_PARAMS, RSA_PSS_PARAMS_free>;
using X509AlgorPtr = OpenSslOwner<X509_ALGOR, X509_ALGOR_free>;
using X509CrlPtr = OpenSslOwner<X509_CRL, X509_CRL_free>;
using X509ExtensionPtr = OpenSslOwner<X509_EXTENSION, X509_EXTENSION_free>;
using X509NamePtr = OpenSslOwner<X509_NAME, X509_NAME_free>;
using X509Ptr = OpenSslOwner<X509, X509_free>;
using X509ReqPtr = OpenSslOwner<X509_REQ, X509_REQ_free>;
using X509RevokedPtr = OpenSslOwner<X509_REVOKED, X509_REVOKED_free>;
using DistPointsPtr = OpenSslOwner<CRL_DIST_POINTS, CRL_DIST_POINTS_free>;
using Asn1BitStringPtr = OpenSslOwner<ASN1_BIT_STRING, ASN1_BIT_STRING_free>;
using OcspBasicResponsePtr = OpenSslOwner<OCSP_BASICRESP, OCSP_BASICRESP_free>;
using OcspCertIdPtr = OpenSslOwner<OCSP_CERTID, OCSP_CERTID_free>;
using OcspRequestPtr = OpenSslOwner<OCSP_REQUEST, OCSP_REQUEST_free>;
using OcspResponsePtr = OpenSslOwner<OCSP_RESPONSE, OCSP_RESPONSE_free>;
// The strings of X509_get1_ocsp (X509_email_free frees such a stack).
using OpenSslStringStackPtr = OpenSslOwner<STACK_OF(OPENSSL_STRING), X509_email_free>;

// A stack of certificates that owns them (sk_X509_pop_free).
inline void FreeX509Stack(STACK_OF(X509) * stack) {
  sk_X509_pop_free(stack, X509_free);
}
using X509StackPtr = OpenSslOwner<STACK_OF(X509), FreeX509Stack>;

// PKCS #12 safe bags and PKCS #7 safes in stacks that own them.
inline void FreeSafeBagStack(STACK_OF(PKCS12_SAFEBAG) * bags) {
  sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
}
using SafeBagStackPtr = OpenSslOwner<STACK_OF(PKCS12_SAFEBAG), FreeSafeBagStack>;
inline void FreePkcs7Stack(STACK_OF(PKCS7) * safes) {
  sk_PKCS7_pop_free(safes, PKCS7_free);
}
using Pkcs7StackPtr = OpenSslOwner<STACK_OF(PKCS7), FreePkcs7Stack>;

// A decoded list of extensions that owns them.
inline void FreeX509Extensions(STACK_OF(X509_EXTENSION) * extensions) {
  sk_X509_EXTENSION_pop_free(extensions, X509_EXTENSION_free);
}
using X509ExtensionsPtr = OpenSslOwner<STACK_OF(X509_EXTENSION), FreeX509Extensions>;

// OpenSSL's own allocations (OPENSSL_malloc): buffers from i2d, text from
// OBJ and BN conversions.
inline void FreeOpenSslMemory(void* memory) {
  OPENSSL_free(memory);
}
using OpenSslBufferPtr = OpenSslOwner<unsigned char, FreeOpenSslMemory>;
using OpenSslTextPtr = OpenSslOwner<char, FreeOpenSslMemory>;

}  // namespace platform::crypt
