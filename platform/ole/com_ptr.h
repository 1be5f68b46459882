// ComPtr: the owner of one counted reference on an automation interface.
//
//   ComPtr<ITypeInfo> info;
//   OleCheck(library->GetTypeInfoOfGuid(clsid, info.Receive()));
//   info->GetTypeAttr(...);
//
// Copying adds a reference, destruction and Reset release it. Header-only,
// so hosts and the product share it without linking each other.
#pragma once

#include <utility>

#include "platform/ole/interfaces.h"

template <class Interface>
class ComPtr {
 public:
  ComPtr() = default;
  // Adopts a reference that the caller already holds.
  static ComPtr Adopt(Interface* pointer) {
    ComPtr result;
    result.m_pointer = pointer;
    return result;
  }
  // Takes a reference of its own on `pointer`.
  static ComPtr Share(Interface* pointer) {
    if (pointer != nullptr) pointer->AddRef();
    return Adopt(pointer);
  }

  ComPtr(const ComPtr& other) : m_pointer(other.m_pointer) {
    if (m_pointer != nullptr) m_pointer->AddRef();
  }
  ComPtr(ComPtr&& other) noexcept : m_pointer(std::exchange(other.m_pointer, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(m_pointer, other.m_pointer);
    return *this;
  }
  ~ComPtr() { Reset(); }

  void Reset() {
    if (Interface* old = std::exchange(m_pointer, nullptr)) old->Release();
  }
  // Releases the held reference and gives the out argument of a call that
  // returns a new one.
  Interface** Receive() {
    Reset();
    return &m_pointer;
  }
  // Gives up the reference to the caller.
  Interface* Detach() { return std::exchange(m_pointer, nullptr); }

  Interface* Get() const { return m_pointer; }
  Interface* operator->() const { return m_pointer; }
  explicit operator bool() const { return m_pointer != nullptr; }

 private:
  Interface* m_pointer = nullptr;
};

// The interface `Wanted` of `object`, or an empty pointer when it has none.
template <class Wanted>
ComPtr<Wanted> QueryInterfaceOf(IUnknown* object, const IID& iid) {
  ComPtr<Wanted> result;
  if (object != nullptr) {
    void* raw = nullptr;
    if (object->QueryInterface(iid, &raw) >= 0) {
      result = ComPtr<Wanted>::Adopt(static_cast<Wanted*>(raw));
    }
  }
  return result;
}
