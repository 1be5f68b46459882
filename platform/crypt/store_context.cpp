// The members certificate and CRL contexts share, instantiated for both.
#include "platform/crypt/store_context.h"

#include <algorithm>

#include "platform/crypt/internal/certificate_data.h"
#include "platform/crypt/internal/crl_data.h"

namespace platform::crypt {

// Every method works through `m_data`, which must therefore not be null. Der and IssuerName return
// views into the decoded encoding, valid only while that encoding is alive.
template <typename Context, typename Data>
std::span<const std::uint8_t> StoreContext<Context, Data>::Der() const {
  return m_data->decoded->der;
}

template <typename Context, typename Data>
std::span<const std::uint8_t> StoreContext<Context, Data>::IssuerName() const {
  return m_data->decoded->issuer;
}

template <typename Context, typename Data>
void StoreContext<Context, Data>::SetProperty(DWORD id, std::span<const std::uint8_t> value) {
  m_data->properties.Set(id, value);
}

template <typename Context, typename Data>
std::vector<std::pair<DWORD, Bytes>> StoreContext<Context, Data>::StoredProperties() const {
  const auto all = m_data->properties.All();
  return {all.begin(), all.end()};
}

template <typename Context, typename Data>
bool StoreContext<Context, Data>::HasSameEncoding(const Context& other) const {
  // Contexts that share one decoded object match without comparing octets; equal encodings decoded
  // separately still match by content.
  return m_data->decoded == other.m_data->decoded ||
         std::ranges::equal(m_data->decoded->der, other.m_data->decoded->der);
}

template <typename Context, typename Data>
Context StoreContext<Context, Data>::Copy() const {
  // Copies the data instead of the pointer, so a property set later on one context does not show
  // in the other.
  return Context(std::make_shared<Data>(*m_data));
}

// The member bodies are visible only in this file, so a further kind of context needs its own line
// here to link.
template class StoreContext<Certificate, internal::CertificateData>;
template class StoreContext<Crl, internal::CrlData>;

}  // namespace platform::crypt
