// Certificate stores: memory stores, serialized stores and files of them,
// the system stores of the two profiles, and collections.
//
// A system store "MY", "ROOT", "CA", "TrustedPeople", "ADDRESSBOOK" (or any
// other name of letters, digits, "_" and "-", up to 63 characters; names
// compare without case) is the file stores/<NAME>.sst of its profile in the
// serialized-store format. Every change to a system store is written at
// once: under an exclusive lock the file is read again, changed, written to
// a temporary file and renamed over the old one, so changes made by several
// processes at once are all kept. The current user's "ROOT" also shows the
// local machine's roots; additions go to the current user's.
//
// Enumeration is in store order: file order, then order of addition.
// Failures return none or false and leave the Windows code in the thread's
// last error.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/crypt/certificate.h"
#include "platform/crypt/crl.h"
#include "platform/crypt/location.h"

namespace platform::crypt {

// Dispositions of CertAddCertificateContextToStore and CertAddCRLContextToStore.
// Certificates match when their encodings are equal, CRLs when they have
// the same scope (Crl::HasSameScope), so a store keeps an issuer's CRLs of
// other scopes, keys and its delta CRLs beside each other.
inline constexpr DWORD CERT_STORE_ADD_NEW = 1;
inline constexpr DWORD CERT_STORE_ADD_USE_EXISTING = 2;
inline constexpr DWORD CERT_STORE_ADD_REPLACE_EXISTING = 3;
inline constexpr DWORD CERT_STORE_ADD_ALWAYS = 4;
inline constexpr DWORD CERT_STORE_ADD_REPLACE_EXISTING_INHERIT_PROPERTIES = 5;
inline constexpr DWORD CERT_STORE_ADD_NEWER = 6;
inline constexpr DWORD CERT_STORE_ADD_NEWER_INHERIT_PROPERTIES = 7;

namespace internal {
class StoreBackend;
}  // namespace internal

// A counted reference to an open store (HCERTSTORE); the store closes with
// its last reference.
class CertStore {
 public:
  // CERT_STORE_PROV_MEMORY: a new empty store.
  static CertStore OpenMemory();
  // CERT_STORE_PROV_SERIALIZED: a memory store holding a serialized store's
  // contents; none, with CRYPT_E_FILE_ERROR, when the octets are not one.
  static std::optional<CertStore> OpenSerialized(std::span<const std::uint8_t> octets);
  // CERT_STORE_PROV_FILENAME, read-only: a memory store holding the
  // contents of a serialized-store file, or the certificate of a
  // certificate file, or the certificates of a PKCS #7 signed-data file in
  // message order; DER or base64 between armour lines. None with
  // ERROR_FILE_NOT_FOUND (or the code of another failure to read) or
  // CRYPT_E_FILE_ERROR for any other file.
  static std::optional<CertStore> OpenFile(std::string_view path);
  // CERT_STORE_PROV_SYSTEM: the named system store of the location
  // (CERT_SYSTEM_STORE_CURRENT_USER or CERT_SYSTEM_STORE_LOCAL_MACHINE). A
  // store whose file does not exist yet is empty. None with E_INVALIDARG for
  // a bad name or location, the code of the failure to read the file, or
  // CRYPT_E_FILE_ERROR when it is not a serialized store.
  static std::optional<CertStore> OpenSystem(std::string_view name, DWORD location_flags);
  // CERT_STORE_PROV_COLLECTION: a new empty collection.
  static CertStore OpenCollection();

  // CertAddStoreToCollection: enumeration shows the sibling's contents after
  // those of earlier siblings; additions go to the first sibling added with
  // `accepts_additions`. False (E_INVALIDARG) when this is no collection.
  bool AddStoreToCollection(const CertStore& sibling, bool accepts_additions);

  // The certificates and CRLs in store order, as contexts of the store.
  std::vector<Certificate> Certificates() const;
  std::vector<Crl> Crls() const;

  // CertAddCertificateContextToStore: adds a copy of the context (its
  // encoding and stored properties) under the disposition and returns the
  // store's context. None with CRYPT_E_EXISTS when the disposition refuses,
  // E_INVALIDARG for an unknown disposition, E_ACCESSDENIED for a collection
  // without a sibling for additions, or the code of a failed write.
  std::optional<Certificate> AddCertificate(const Certificate& certificate, DWORD disposition);
  // CertAddEncodedCertificateToStore.
  std::optional<Certificate> AddEncodedCertificate(std::span<const std::uint8_t> der,
                                                   DWORD disposition);
  // CertAddCRLContextToStore.
  std::optional<Crl> AddCrl(const Crl& crl, DWORD disposition);

  // CertDeleteCertificateFromStore: removes the first certificate with the
  // same encoding. False with CRYPT_E_NOT_FOUND when there is none.
  bool DeleteCertificate(const Certificate& certificate);

  // CertSaveStore(CERT_STORE_SAVE_AS_STORE) to memory: the serialized store.
  Bytes Serialize() const;
  // CertSaveStore(CERT_STORE_SAVE_AS_STORE) to a file, replaced whole by a
  // temporary file renamed over it. False with the code of the failure.
  bool SaveToFile(std::string_view path) const;

 private:
  explicit CertStore(std::shared_ptr<internal::StoreBackend> backend)
      : m_backend(std::move(backend)) {}
  std::shared_ptr<internal::StoreBackend> m_backend;
};

}  // namespace platform::crypt
