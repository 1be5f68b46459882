// What certificate and CRL contexts have in common: a counted reference to
// one context, which holds a decoded encoding (shared by every context of the
// same octets) and the context's own stored properties. `Context` is the
// class built on it, `Data` its context (`decoded` and `properties`); both
// kinds are instantiated in store_context.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "platform/base/windows_types.h"

namespace platform::crypt {

using Bytes = std::vector<std::uint8_t>;

template <typename Context, typename Data>
class StoreContext {
 public:
  // The encoding.
  std::span<const std::uint8_t> Der() const;
  // The issuer's encoded name (DER of the Name).
  std::span<const std::uint8_t> IssuerName() const;

  // Sets a stored property to a copy of `value`; every reference sees it.
  void SetProperty(DWORD id, std::span<const std::uint8_t> value);
  // The stored properties in ascending order of identifier.
  std::vector<std::pair<DWORD, Bytes>> StoredProperties() const;

  // True when both contexts hold the same encoding.
  bool HasSameEncoding(const Context& other) const;
  // A new context for the same encoding with a copy of the stored properties
  // (what a store keeps when the context is added to it).
  Context Copy() const;

 protected:
  explicit StoreContext(std::shared_ptr<Data> data) : m_data(std::move(data)) {}

  std::shared_ptr<Data> m_data;
};

}  // namespace platform::crypt
