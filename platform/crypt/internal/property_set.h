// The stored properties of one context, shared by its references.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "platform/crypt/certificate.h"

namespace platform::crypt::internal {

class PropertySet {
 public:
  PropertySet() = default;
  PropertySet(const PropertySet& other) : m_values(other.All()) {}
  PropertySet& operator=(const PropertySet&) = delete;

  std::optional<Bytes> Get(DWORD id) const {
    std::lock_guard lock(m_mutex);
    const auto found = m_values.find(id);
    if (found == m_values.end()) return std::nullopt;
    return found->second;
  }
  void Set(DWORD id, std::span<const std::uint8_t> value) {
    std::lock_guard lock(m_mutex);
    m_values[id].assign(value.begin(), value.end());
  }
  void Erase(DWORD id) {
    std::lock_guard lock(m_mutex);
    m_values.erase(id);
  }
  std::map<DWORD, Bytes> All() const {
    std::lock_guard lock(m_mutex);
    return m_values;
  }

 private:
  mutable std::mutex m_mutex;
  std::map<DWORD, Bytes> m_values;
};

}  // namespace platform::crypt::internal
