/* The peer of the batch benchmark: one OpenSSL process signing COUNT files
 * of a folder with CMS_sign, detached, with the signer's certificate and its
 * issuer embedded and the signed attributes of a basic CAdES signature
 * (content type, message digest, signing time, signing certificate v2):
 *   cms_sign_loop CERT KEY ISSUER FOLDER COUNT
 * FOLDER/N.txt is signed into FOLDER/N.peer.sig, DER. The GOST engine comes
 * from OpenSSL's configuration (OPENSSL_CONF). */
#include <openssl/cms.h>
#include <openssl/conf.h>
#include <openssl/err.h>
#include <openssl/ess.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <stdio.h>
#include <stdlib.h>

static int fail(const char* what) {
  fprintf(stderr, "%s failed\n", what);
  ERR_print_errors_fp(stderr);
  return 1;
}

static void* read_pem(const char* path, int key) {
  FILE* file = fopen(path, "r");
  if (file == NULL) return NULL;
  void* object = key ? (void*)PEM_read_PrivateKey(file, NULL, NULL, NULL)
                     : (void*)PEM_read_X509(file, NULL, NULL, NULL);
  fclose(file);
  return object;
}

/* OpenSSL 3.0 has no CMS call for it: the attribute is added encoded. */
static int add_signing_cert_v2(CMS_SignerInfo* signer, X509* cert, const EVP_MD* md) {
  ESS_SIGNING_CERT_V2* value = OSSL_ESS_signing_cert_v2_new_init(md, cert, NULL, 1);
  unsigned char* der = NULL;
  const int length = value ? i2d_ESS_SIGNING_CERT_V2(value, &der) : -1;
  const int ok =
      length > 0 && CMS_signed_add1_attr_by_NID(signer, NID_id_smime_aa_signingCertificateV2,
                                                V_ASN1_SEQUENCE, der, length);
  OPENSSL_free(der);
  ESS_SIGNING_CERT_V2_free(value);
  return ok;
}

static int sign_one(X509* cert, EVP_PKEY* key, X509* issuer, const EVP_MD* md, const char* in_path,
                    const char* out_path) {
  const unsigned int flags = CMS_PARTIAL | CMS_DETACHED | CMS_BINARY;
  int ok = 0;
  BIO* in = BIO_new_file(in_path, "rb");
  BIO* out = NULL;
  CMS_ContentInfo* cms = CMS_sign(NULL, NULL, NULL, NULL, flags);
  CMS_SignerInfo* signer =
      cms ? CMS_add1_signer(cms, cert, key, md, CMS_BINARY | CMS_NOSMIMECAP) : NULL;
  if (in != NULL && signer != NULL && CMS_add1_cert(cms, issuer) &&
      add_signing_cert_v2(signer, cert, md) && CMS_final(cms, in, NULL, flags) &&
      (out = BIO_new_file(out_path, "wb")) != NULL && i2d_CMS_bio(out, cms)) {
    ok = 1;
  }
  CMS_ContentInfo_free(cms);
  BIO_free(out);
  BIO_free(in);
  return ok;
}

int main(int argc, char** argv) {
  if (argc != 6) {
    fprintf(stderr, "usage: cms_sign_loop CERT KEY ISSUER FOLDER COUNT\n");
    return 2;
  }
  if (!OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CONFIG, NULL)) return fail("OPENSSL_init_crypto");
  X509* cert = read_pem(argv[1], 0);
  EVP_PKEY* key = read_pem(argv[2], 1);
  X509* issuer = read_pem(argv[3], 0);
  if (cert == NULL || key == NULL || issuer == NULL)
    return fail("reading the certificates and key");
  const EVP_MD* md = EVP_get_digestbyname("md_gost12_256");
  if (md == NULL) return fail("the GOST R 34.11-2012 digest");
  const int count = atoi(argv[5]);
  char in_path[4096], out_path[4096];
  for (int number = 0; number < count; ++number) {
    snprintf(in_path, sizeof in_path, "%s/%d.txt", argv[4], number);
    snprintf(out_path, sizeof out_path, "%s/%d.peer.sig", argv[4], number);
    if (!sign_one(cert, key, issuer, md, in_path, out_path)) return fail(in_path);
  }
  X509_free(issuer);
  EVP_PKEY_free(key);
  X509_free(cert);
  return 0;
}
