// A counted reference to an automation interface, released when it goes.
#pragma once

#include <utility>

namespace varnock::host {

// Holds one reference to an interface; move-only.
template <typename Interface>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ComPtr(ComPtr&& other) noexcept : m_pointer(std::exchange(other.m_pointer, nullptr)) {}
  ComPtr& operator=(ComPtr&& other) noexcept {
    std::swap(m_pointer, other.m_pointer);
    return *this;
  }
  ~ComPtr() { Reset(); }

  Interface* get() const { return m_pointer; }
  Interface* operator->() const { return m_pointer; }
  explicit operator bool() const { return m_pointer != nullptr; }

  // The slot for a call that hands out a new reference; drops the old one.
  Interface** out() {
    Reset();
    return &m_pointer;
  }
  // The same slot in the untyped form that QueryInterface-like calls take.
  void** out_void() { return reinterpret_cast<void**>(out()); }

 private:
  void Reset() {
    if (m_pointer != nullptr) std::exchange(m_pointer, nullptr)->Release();
  }

  Interface* m_pointer = nullptr;
};

}  // namespace varnock::host
