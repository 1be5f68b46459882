// A process-wide cache of what files parse to, keyed by path and checked
// against the file's identity on every use, so a large file (a store
// holding a long CRL) is parsed once while it stays the same.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "platform/crypt/internal/profile_files.h"

namespace platform::crypt::internal {

template <typename Value>
class ParsedFileCache {
 public:
  // What `parse` makes of the file's octets: the value kept from before
  // while the file has the same identity, else parsed anew and kept. None
  // when the file does not exist. Throws what the read or `parse` throws.
  template <typename Parse>
  std::optional<Value> Get(const std::string& path, Parse parse) {
    std::optional<FileIdentity> known;
    std::optional<Value> kept;
    {
      std::lock_guard lock(m_mutex);
      if (const auto found = m_entries.find(path); found != m_entries.end()) {
        known = found->second.first;
        kept = found->second.second;
      }
    }
    const std::optional<FileVersion> version = ReadFileUnlessKnown(path, known);
    if (!version) {
      std::lock_guard lock(m_mutex);
      m_entries.erase(path);
      return std::nullopt;
    }
    if (!version->octets) return kept;
    Value value = parse(std::span<const std::uint8_t>(*version->octets));
    std::lock_guard lock(m_mutex);
    m_entries.insert_or_assign(path, std::make_pair(version->identity, value));
    return value;
  }

 private:
  std::mutex m_mutex;
  std::map<std::string, std::pair<FileIdentity, Value>> m_entries;
};

}  // namespace platform::crypt::internal
