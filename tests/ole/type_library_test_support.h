// What the type library tests share: an owner for interface pointers, BSTR
// to text, and loading the fixture library.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/ole/automation.h"
#include "platform/sys/error_codes.h"

namespace type_library_test {

// Releases the interface it holds.
template <typename T>
class Ref {
 public:
  Ref() = default;
  ~Ref() { Reset(); }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;

  T** Out() {
    Reset();
    return &m_pointer;
  }
  T* operator->() const { return m_pointer; }
  T* Get() const { return m_pointer; }
  void Reset() {
    if (m_pointer != nullptr) m_pointer->Release();
    m_pointer = nullptr;
  }

 private:
  T* m_pointer = nullptr;
};

// The text of `text`, which is freed.
inline std::u16string Take(BSTR text) {
  std::u16string copy(text == nullptr ? u"" : text, SysStringLen(text));
  SysFreeString(text);
  return copy;
}

inline std::u16string Wide(std::string_view text) {
  return {text.begin(), text.end()};
}

// The path of the fixture shared object, as LoadTypeLib takes it.
inline std::u16string FixturePath() {
  return Wide(VARNOCK_TEST_TYPE_LIBRARY);
}

inline void LoadFixture(Ref<ITypeLib>& library) {
  ASSERT_EQ(LoadTypeLib(FixturePath().c_str(), library.Out()), S_OK);
  ASSERT_NE(library.Get(), nullptr);
}

}  // namespace type_library_test
