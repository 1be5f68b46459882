// The one owner of secret bytes: passwords, private keys and the files that
// hold them. Its memory is wiped before it is given back, when the owner
// dies, lets go or moves to a larger block, so no copy of the secret is left
// in freed memory.
//
//   SecretBytes password;
//   password.Append(typed);          // as it arrives
//   OpenWith(password.CString());    // a zero always follows the bytes
#pragma once

#include <string.h>  // explicit_bzero

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <utility>

// Overwrites `size` bytes with zeros in a way the compiler may not drop.
inline void WipeSecret(void* data, std::size_t size) {
  if (data != nullptr) explicit_bzero(data, size);
}

class SecretBytes {
 public:
  SecretBytes() = default;
  explicit SecretBytes(std::span<const std::uint8_t> octets) { Append(octets); }
  explicit SecretBytes(std::string_view text) { Append(text); }
  ~SecretBytes() { Clear(); }

  SecretBytes(SecretBytes&& other) noexcept
      : m_data(std::move(other.m_data)),
        m_size(std::exchange(other.m_size, 0)),
        m_capacity(std::exchange(other.m_capacity, 0)) {}
  SecretBytes& operator=(SecretBytes&& other) noexcept {
    if (this != &other) {
      Clear();
      m_data = std::move(other.m_data);
      m_size = std::exchange(other.m_size, 0);
      m_capacity = std::exchange(other.m_capacity, 0);
    }
    return *this;
  }
  // A copy would be one more place to wipe.
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;

  std::uint8_t* Data() { return m_data.get(); }
  const std::uint8_t* Data() const { return m_data.get(); }
  std::size_t Size() const { return m_size; }
  bool Empty() const { return m_size == 0; }
  std::span<const std::uint8_t> Bytes() const { return {m_data.get(), m_size}; }
  std::string_view Text() const {
    return m_size == 0 ? std::string_view() : std::string_view(CString(), m_size);
  }
  // The bytes followed by a zero, for the C functions that take a text.
  const char* CString() const { return m_data ? reinterpret_cast<const char*>(m_data.get()) : ""; }

  // Grows with zeros or shrinks, wiping what it drops.
  void Resize(std::size_t size) {
    if (size > m_capacity) MoveTo(std::max({size, 2 * m_capacity, std::size_t{32}}));
    if (size < m_size) {
      WipeSecret(m_data.get() + size, m_size - size);
    } else if (size > m_size) {
      std::fill(m_data.get() + m_size, m_data.get() + size, std::uint8_t{0});
    }
    m_size = size;
    if (m_data) m_data[m_size] = 0;
  }
  void Append(std::span<const std::uint8_t> octets) {
    const std::size_t start = m_size;
    Resize(m_size + octets.size());
    std::copy(octets.begin(), octets.end(), m_data.get() + start);
  }
  void Append(std::string_view text) {
    Append(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  }
  // Wipes and frees the bytes.
  void Clear() {
    WipeSecret(m_data.get(), m_capacity + 1);
    m_data.reset();
    m_size = 0;
    m_capacity = 0;
  }

 private:
  // A block of `capacity` bytes and the zero after them, the bytes moved in.
  void MoveTo(std::size_t capacity) {
    auto block = std::make_unique<std::uint8_t[]>(capacity + 1);
    if (m_data) std::copy(m_data.get(), m_data.get() + m_size, block.get());
    WipeSecret(m_data.get(), m_capacity + 1);
    m_data = std::move(block);
    m_capacity = capacity;
  }

  std::unique_ptr<std::uint8_t[]> m_data;
  std::size_t m_size = 0;
  std::size_t m_capacity = 0;  // the block holds one more byte, the zero
};
