// Certificates of files gathered through the file search of path masks.
#include "helper/certificate_packing.h"

#include <vector>

#include "frame/path_mask_search.h"

namespace varnock {

namespace crypt = platform::crypt;

crypt::CertStore CollectFirstCertificates(const std::string& AFileMask) {
  std::vector<TFoundFile> files;
  FindFilesByPathMask(AFileMask, "", files);
  crypt::CertStore store = crypt::CertStore::OpenMemory();
  for (const TFoundFile& file : files) {
    const auto file_store = crypt::CertStore::OpenFile(file.path);
    if (!file_store) continue;
    const std::vector<crypt::Certificate> certificates = file_store->Certificates();
    // An equal certificate replaces the one there, so each is kept once.
    if (!certificates.empty()) {
      store.AddCertificate(certificates.front(), crypt::CERT_STORE_ADD_REPLACE_EXISTING);
    }
  }
  return store;
}

}  // namespace varnock
