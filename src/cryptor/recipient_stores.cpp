// The six stores searched for recipients and exported certificates.
#include "cryptor/recipient_stores.h"

#include "certs/cert_lookup.h"

namespace varnock {

std::optional<platform::crypt::Certificate> FindInRecipientStores(std::string_view AId) {
  for (const std::string_view store : {"MY", "TrustedPeople", "ADDRESSBOOK"}) {
    for (const bool current_user : {true, false}) {
      if (auto found = FindCertById(store, AId, current_user)) return found;
    }
  }
  return std::nullopt;
}

}  // namespace varnock
