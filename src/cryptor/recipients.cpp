// Recipient lists read token by token.
#include "cryptor/recipients.h"

#include <string>
#include <unordered_set>

#include "cryptor/recipient_file.h"
#include "cryptor/recipient_stores.h"

namespace varnock {
namespace {

// The recipients so far, each certificate (by its encoding) once: a
// certificate named again would only repeat its key transport.
class RecipientList {
 public:
  bool Full() const { return m_recipients.size() == kMaxRecipients; }

  void Add(const platform::crypt::Certificate& certificate) {
    const auto der = certificate.Der();
    const std::string_view encoding(reinterpret_cast<const char*>(der.data()), der.size());
    if (m_encodings.insert(encoding).second) m_recipients.push_back(certificate);
  }

  std::vector<platform::crypt::Certificate> Take() { return std::move(m_recipients); }

 private:
  std::vector<platform::crypt::Certificate> m_recipients;
  // Views of the encodings the certificates above keep alive.
  std::unordered_set<std::string_view> m_encodings;
};

}  // namespace

std::vector<platform::crypt::Certificate> ResolveRecipients(std::string_view ACertIds,
                                                            std::string& ARecipientErrors) {
  RecipientList recipients;
  std::string_view rest = ACertIds;
  while (!rest.empty() && !recipients.Full()) {
    const std::size_t end = rest.find(';');
    const std::string_view token = rest.substr(0, end);
    if (token.empty()) break;
    if (token.front() == '@') {
      if (const auto store = ReadRecipientFile(std::string(token.substr(1)), ARecipientErrors)) {
        for (const platform::crypt::Certificate& certificate : store->Certificates()) {
          if (recipients.Full()) break;
          recipients.Add(certificate);
        }
      }
    } else if (const auto found = FindInRecipientStores(token)) {
      recipients.Add(*found);
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return recipients.Take();
}

}  // namespace varnock
