// packCertsInStorage: the first certificate of each file a mask selects,
// gathered into one serialized certificate store.
#pragma once

#include <string>

#include "platform/crypt/cert_store.h"

namespace varnock {

// A memory store with the first certificate of every file that `AFileMask`
// selects (a mask without a folder part is searched in the current folder),
// each certificate once. A file that is no certificate container, or holds
// none, is passed over.
platform::crypt::CertStore CollectFirstCertificates(const std::string& AFileMask);

}  // namespace varnock
