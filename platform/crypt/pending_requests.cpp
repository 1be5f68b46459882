// Pending requests as files of the profile, and the pairing of an issued
// certificate with the container of its request.
#include "platform/crypt/pending_requests.h"

#include <openssl/err.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>

#include "platform/crypt/cert_store.h"
#include "platform/crypt/crypt_error.h"
#include "platform/crypt/internal/certificate_data.h"
#include "platform/crypt/internal/key_files.h"
#include "platform/crypt/internal/profile_files.h"
#include "platform/crypt/internal/profile_folders.h"
#include "platform/crypt/key_generation.h"
#include "platform/crypt/key_provider.h"
#include "platform/crypt/openssl_handles.h"

namespace platform::crypt {
namespace {

std::string RequestsFolder(Location location) {
  return internal::ProfileFolder(location) + "/requests";
}

// Whether the remembered request at `path` holds the public key.
bool RequestHoldsKey(const std::string& path, const EVP_PKEY* public_key) {
  const auto octets = internal::ReadFileIfExists(path);
  if (!octets) return false;
  const unsigned char* cursor = octets->data();
  const X509ReqPtr request(d2i_X509_REQ(nullptr, &cursor, static_cast<long>(octets->size())));
  const EVP_PKEY* requested = request ? X509_REQ_get0_pubkey(request.get()) : nullptr;
  const bool same = requested != nullptr && EVP_PKEY_eq(requested, public_key) == 1;
  ERR_clear_error();
  return same;
}

// The container whose pending request holds the public key.
std::optional<std::string> ContainerOfKey(Location location, const EVP_PKEY* public_key) {
  const std::string folder = RequestsFolder(location);
  for (const std::string& name : internal::FolderFileNames(folder)) {
    if (RequestHoldsKey(folder + "/" + name, public_key)) return name;
  }
  return std::nullopt;
}

bool HoldsCertificate(const CertStore& store, const Certificate& certificate) {
  for (const Certificate& held : store.Certificates()) {
    if (held.HasSameEncoding(certificate)) return true;
  }
  return false;
}

[[noreturn]] void ThrowLastError() {
  throw CryptError(static_cast<HRESULT>(GetLastError()));
}

DWORD StoreLocation(Location location) {
  return location == Location::kLocalMachine ? CERT_SYSTEM_STORE_LOCAL_MACHINE
                                             : CERT_SYSTEM_STORE_CURRENT_USER;
}

}  // namespace

bool AddPendingRequest(Location location, std::string_view container,
                       std::span<const std::uint8_t> request) {
  return ReportingFailures(false, [&] {
    internal::CheckContainerName(container);
    const std::string folder = internal::CreatedProfileSubfolder(location, "requests", 0700);
    internal::WriteNewFile(folder + "/" + std::string(container), request, 0600);
    return true;
  });
}

std::optional<std::vector<std::string>> PendingRequestContainers(Location location) {
  return ReportingFailures(std::optional<std::vector<std::string>>(), [&] {
    return std::optional(internal::FolderFileNames(RequestsFolder(location)));
  });
}

bool RemovePendingRequest(Location location, std::string_view container) {
  return ReportingFailures(false, [&] {
    internal::CheckContainerName(container);
    const std::string path = RequestsFolder(location) + "/" + std::string(container);
    if (unlink(path.c_str()) != 0) {
      if (errno == ENOENT) throw CryptError(CRYPT_E_NOT_FOUND);
      ThrowErrnoFailure("unlink");
    }
    return true;
  });
}

std::optional<Certificate> InstallForPendingRequest(Location location,
                                                    const Certificate& certificate) {
  return ReportingFailures(std::optional<Certificate>(), [&]() -> std::optional<Certificate> {
    auto personal = CertStore::OpenSystem("MY", StoreLocation(location));
    if (!personal) ThrowLastError();
    if (HoldsCertificate(*personal, certificate)) throw CryptError(CRYPT_E_EXISTS);
    const EVP_PKEY* public_key = X509_get0_pubkey(internal::NativeCertificate(certificate));
    ERR_clear_error();
    const auto container = public_key ? ContainerOfKey(location, public_key) : std::nullopt;
    if (!container) throw CryptError(CRYPT_E_NOT_FOUND);

    Certificate bound = certificate.Copy();
    bound.SetProperty(CERT_KEY_PROV_INFO_PROP_ID,
                      EncodeKeyProvInfo(RsaKeyProvInfo(location, *container)));
    // The container must still hold the request's key before anything is kept.
    if (!KeyProvider::AcquireForCertificate(bound)) ThrowLastError();
    auto installed = personal->AddCertificate(bound, CERT_STORE_ADD_NEW);
    if (!installed) ThrowLastError();
    if (!RemovePendingRequest(location, *container)) ThrowLastError();
    return installed;
  });
}

}  // namespace platform::crypt
