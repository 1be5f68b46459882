// Recipient lists read token by token.
#include "cryptor/recipients.h"

#include "cryptor/recipient_file.h"
#include "cryptor/recipient_stores.h"

namespace varnock {

std::vector<platform::crypt::Certificate> ResolveRecipients(std::string_view ACertIds,
                                                            std::string& ARecipientErrors) {
  std::vector<platform::crypt::Certificate> recipients;
  std::string_view rest = ACertIds;
  while (!rest.empty() && recipients.size() < kMaxRecipients) {
    const std::size_t end = rest.find(';');
    const std::string_view token = rest.substr(0, end);
    if (token.empty()) break;
    if (token.front() == '@') {
      if (const auto store = ReadRecipientFile(std::string(token.substr(1)), ARecipientErrors)) {
        for (const platform::crypt::Certificate& certificate : store->Certificates()) {
          if (recipients.size() == kMaxRecipients) break;
          recipients.push_back(certificate);
        }
      }
    } else if (auto found = FindInRecipientStores(token)) {
      recipients.push_back(std::move(*found));
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return recipients;
}

}  // namespace varnock
